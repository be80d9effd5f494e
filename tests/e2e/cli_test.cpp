// End to end: the real LAS_Vordix on command lines and list files that it must
// refuse, each with the exact text it prints on standard output and exit
// status 255, and one line on standard error that begins "error:". The banner
// always comes first; no case leaves a file behind or changes one.
#include <KELDARO_LiDAR.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/option_table.h"
#include "e2e_support.h"
#include "settings/command_line.h"
#include "settings/vordix_options.h"

namespace {

namespace fs = std::filesystem;
using e2e::quote;
using e2e::TempDir;

// Standard output and standard error of one run, apart.
struct RunResult {
  int status = -1;
  std::string output;
  std::string errors;
};

const std::string kTool = KELDARO_LAS_VORDIX;

const std::string kBanner =
    "\nKELDARO LiDAR Utilities"
    "\n\nDeveloped and maintained by the KELDARO LiDAR engineering team"
    "\nKELDARO Geospatial Laboratory"
    "\n100 Survey Street, Suite 4, Northfield"
    "\n\n** No warranty regarding script behavior is given or implied **"
    "\n** Acknowledging the author's efforts ensures script updates and availability **\n";

// The usage as the option table gives it (its exact text is pinned by the
// unit test of the command line).
const std::string kUsage = usageText();

const std::string kCountMessage = "\nMissing or excessive number of arguments\n\n";

// A LAS 1.2 file with `records` records of the given format and length,
// coordinates and GPS times all zero.
std::string lasFile(uint8_t format, uint16_t length, uint32_t records) {
  LAS12Header h{};
  std::memcpy(h.LASF, "LASF", 4);
  h.VersionMajor = 1;
  h.VersionMinor = 2;
  h.HeaderSize = LAS_HEADER_SIZE;
  h.OffsetToData = LAS_HEADER_SIZE;
  h.PointDataFormatID = format;
  h.PointDataRecordLength = length;
  h.NumberOfPointReturns = records;
  h.XScaleFactor = h.YScaleFactor = h.ZScaleFactor = 0.01;
  h.MaxX = h.MaxY = h.MaxZ = 1;
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  bytes.resize(bytes.size() + size_t{records} * length, '\0');
  return bytes;
}

std::string names(const std::string& name, size_t count) {
  std::string list;
  for (size_t k = 0; k < count; ++k) list += name + "\n";
  return list;
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << file;
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    out.insert(e.path().lexically_relative(dir).string() + ":" +
               std::to_string(e.is_regular_file() ? e.file_size() : 0));
  }
  return out;
}

// One folder of inputs shared by all cases; no case may write into it.
class Cli : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const fs::path& d = dir_->path();
    const std::string good = lasFile(1, 28, 3);
    write(d / "good.las", good);
    write(d / "a.las", good);
    write(d / "a_NormI.las", good);
    write(d / "f0.las", lasFile(0, 20, 3));
    write(d / "short50.las", good.substr(0, 50));
    write(d / "short150.las", good.substr(0, 150));
    write(d / "bad.las", "LASX" + good.substr(4));
    write(d / "traj.txt", "0 0 1000 100\n100 50 1100 200\n");
    write(d / "list_good.txt", "good.las\n");
    write(d / "list_empty.txt", "");
    write(d / "list_blank.txt", "  \n\t\n \r\n");
    write(d / "list_missing.txt", "missing.las\n");
    write(d / "list_f0.txt", "good.las\nf0.las\nmissing.las\n");
    write(d / "list_short50.txt", "short50.las\n");
    write(d / "list_short150.txt", "short150.las\n");
    write(d / "list_bad.txt", "bad.las\n");
    write(d / "list_twice.txt", "good.las a.las good.las\n");
    write(d / "list_twice_path.txt", "good.las\n./good.las\n");
    write(d / "list_norm.txt", "a.las\na_NormI.las\n");
    write(d / "list_65535.txt", names("x.las", 65535));
    write(d / "list_65536.txt", names("x.las", 65536));
    // LAZ written under a .las name: the format byte has bit 7 set.
    std::string laz = good;
    laz[offsetof(LAS12Header, PointDataFormatID)] = static_cast<char>(0x81);
    write(d / "laz.las", laz);
    write(d / "list_laz.txt", "laz.las\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static RunResult run(const std::vector<std::string>& args) {
    std::string line = quote(kTool);
    for (const std::string& a : args) line += " " + quote(a);
    const std::set<std::string> before = listing(dir_->path());
    const e2e::SplitRun r = e2e::run_split(dir_->path(), line);
    EXPECT_EQ(listing(dir_->path()), before) << "the run left files behind or changed them";
    return {r.status, r.out, r.err};
  }

  static TempDir* dir_;
};

TempDir* Cli::dir_ = nullptr;

std::vector<std::string> with_qc(const std::string& path) {
  return {"list_good.txt", "traj.txt", "1", "1", "10", "3600", "-qc", path};
}

// args followed by options.
std::vector<std::string> withOptions(std::vector<std::string> args,
                                     std::initializer_list<const char*> options) {
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

// A positional argument list: list file, trajectory and the four numbers.
std::vector<std::string> line(const std::string& list, const std::string& d = "1",
                              const std::string& r = "1", const std::string& tmin = "10",
                              const std::string& tmax = "3600") {
  return {list, "traj.txt", d, r, tmin, tmax};
}

// Standard error holds exactly one line, the error line, which holds part.
void expectErrorLine(const RunResult& r, const std::string& part = "") {
  EXPECT_EQ(r.errors.rfind("error: ", 0), 0u) << r.errors;
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
  EXPECT_NE(r.errors.find(part), std::string::npos) << part << "\n" << r.errors;
}

TEST_F(Cli, NoArgumentsPrintBannerAndUsage) {
  const RunResult r = run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, kBanner + kUsage);
  expectErrorLine(r, "no arguments given");
}

TEST_F(Cli, HelpAndVersionAnswerAloneWithStatusZero) {
  for (const char* word : {"--help", "-h"}) {
    const RunResult r = run({word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.output, kUsage) << word;
    EXPECT_EQ(r.errors, "") << word;
  }
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "LAS_Vordix " KELDARO_VERSION "\n");
  EXPECT_EQ(version.errors, "");
  const e2e::SplitRun simulator =
      e2e::run_split(dir_->path(), quote(KELDARO_SIMULATE_SURVEY) + " --version");
  EXPECT_EQ(simulator.status, 0);
  EXPECT_EQ(simulator.out, "simulate_survey " KELDARO_VERSION "\n");
}

TEST_F(Cli, HelpListsTheTableOptionsAndAnUnknownOptionNamesThemAll) {
  const RunResult help = run({"--help"});
  std::vector<std::string> listed;
  std::istringstream lines(help.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("           -", 0) == 0)
      listed.push_back(line.substr(11, line.find(' ', 11) - 11));
  }
  std::vector<std::string> table;
  for (const VordixOptionRow& row : vordixOptionTable()) table.emplace_back(row.text.word);
  EXPECT_EQ(listed, table);

  const RunResult unknown = run({"list_good.txt", "traj.txt", "1", "1", "10", "3600", "-x"});
  for (const VordixOptionRow& row : vordixOptionTable()) {
    EXPECT_NE(unknown.errors.find(std::string(" ").append(namedOption(row.text))),
              std::string::npos)
        << row.text.word << "\n"
        << unknown.errors;
  }
}

TEST_F(Cli, WrongArgumentCountsPrintTheCountMessageAndUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"list_good.txt", "traj.txt", "1", "1", "10"},
      {"list_good.txt", "traj.txt", "1", "1", "10", "3600", "extra"},
      {"list_good.txt", "traj.txt", "1", "1", "10", "3600", "-n", "-N"},
      {"list_good.txt", "traj.txt", "1", "1", "10", "3600", "-gains", "-e"},
      {"list_good.txt", "traj.txt", "1", "1", "10", "3600", "-qc"},
      {"list_good.txt", "traj.txt", "1", "1", "10", "3600", "-n", "-html"},
      {"list_good.txt", "traj.txt", "1", "1", "10", "3600", "--tr"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, kBanner + kCountMessage + kUsage);
    expectErrorLine(r);
  }
}

TEST_F(Cli, TheErrorLineNamesTheMistake) {
  const std::vector<std::string> good = line("list_good.txt");
  const auto with = [&good](std::vector<std::string> more, bool before = false) {
    std::vector<std::string> args = good;
    args.insert(before ? args.begin() : args.end(), more.begin(), more.end());
    return args;
  };
  const struct {
    std::vector<std::string> args;
    std::string output;  // after the banner
    std::string error;
  } cases[] = {
      {with({"-x"}), kCountMessage + kUsage, "error: unknown option -x: the options are"},
      {with({"--qc=q.json"}), kCountMessage + kUsage,
       "error: unknown option --qc=q.json: an option and its value are two words"},
      {with({"-qc"}), kCountMessage + kUsage, "error: -qc needs a value (FILE)"},
      {with({"--version"}), kCountMessage + kUsage, "--version is a call of its own"},
      {{"list_good.txt", "traj.txt", "1", "1", "10"},
       kCountMessage + kUsage,
       "error: 5 arguments where six are needed"},
      // Accepted by the count, refused later as the positions say; the error
      // line tells the option that stands among the positional arguments.
      {with({"-n"}, true), "\nInvalid argument value (traj.txt)\n",
       "error: Invalid argument value (traj.txt): MAXDIST (argument 3) must be a number such as "
       "1, 0.5 or 3600 (the option -n stands at position 1, where LIST belongs: options go after "
       "the six positional arguments)"},
      {with({"-e", "x", "-gains"}), "\nInvalid argument value (x)\n",
       "error: Invalid argument value (x): -e takes a number from 0 to 6"},
      // An option's value that is an option of the tool is refused.
      {with({"-qc", "-n"}), "\nOption -qc takes a value, but the word after it is the option -n\n",
       "error: Option -qc takes a value, but the word after it is the option -n"},
      {with({"-e", "-gains"}),
       "\nOption -e takes a value, but the word after it is the option -gains\n", "-e"},
      {with({"-qc", ""}), "\nOption -qc needs a value, not an empty word\n", "-qc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, kBanner + c.output);
    expectErrorLine(r, c.error);
  }
}

TEST_F(Cli, AQcPathNamingAFileOfTheRunIsRefusedBeforeThePairing) {
  // Compared as resolved paths: another spelling or a link is the same file.
  fs::create_symlink("good.las", dir_->path() / "link.las");
  const struct {
    std::string path;
    std::string what;
  } cases[] = {
      {"good.las", "the listed input good.las"},
      {"./sub/../good.las", "the listed input good.las"},
      {"link.las", "the listed input good.las"},
      {"list_good.txt", "the list file"},
      {"traj.txt", "the trajectory"},
      {"good_NormI.las", "the output good_NormI.las"},
      {"tmp_RAI_good.dat", "the temporary file tmp_RAI_good.dat"},
  };
  fs::create_directory(dir_->path() / "sub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const RunResult r = run(with_qc(c.path));
    EXPECT_EQ(r.status, 255);
    const std::string message =
        "\nThe file of -qc (" + c.path + ") is " + c.what + " of this run: choose another name\n";
    EXPECT_TRUE(r.output.ends_with(message)) << r.output;
    EXPECT_EQ(r.output.find("Found"), std::string::npos) << "refused after the pairing";
    expectErrorLine(r, "is " + c.what);
  }
  const RunResult missing = run(with_qc("nofolder/q.json"));
  EXPECT_TRUE(missing.output.ends_with(
      "\nCannot write QC file nofolder/q.json: its folder nofolder cannot be reached (No such "
      "file or directory)\n"))
      << missing.output;
  expectErrorLine(missing, "nofolder");
  fs::remove(dir_->path() / "link.las");
  fs::remove(dir_->path() / "sub");
}

struct Refusal {
  std::vector<std::string> args;
  std::string message;  // everything printed after the banner
};

void expectRefusals(const std::vector<Refusal>& cases,
                    RunResult (*run)(const std::vector<std::string>&)) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, kBanner + c.message);
    // The error line repeats the message's words, in plain characters.
    expectErrorLine(r);
    const std::string words = c.message.substr(c.message.find_first_not_of('\n'), 12);
    EXPECT_NE(r.errors.find(words), std::string::npos) << words << "\n" << r.errors;
  }
}

TEST_F(Cli, MalformedAndOutOfRangeNumbersAreRefusedInArgumentOrder) {
  const auto invalid = [](const std::string& text) {
    return "\nInvalid argument value (" + text + ")\n";
  };
  expectRefusals(
      {
          // An option first shifts the trajectory name into the first number.
          {{"-n", "list_good.txt", "traj.txt", "1", "1", "10", "3600"}, invalid("traj.txt")},
          {line("list_good.txt", "1,5"), invalid("1,5")},
          {line("list_good.txt", "1", "1e3"), invalid("1e3")},
          {line("list_good.txt", "1", "1", "+5"), invalid("+5")},
          {line("list_good.txt", "1", "1", "10", " 5"), invalid(" 5")},
          {line("list_good.txt", "1.2.3"), invalid("1.2.3")},
          {line("list_good.txt", "1", "--5"), invalid("--5")},
          {line("list_good.txt", "1", "1", "."), invalid(".")},
          {line("list_good.txt", "1", "1", "10", "-"), invalid("-")},
          {line("list_good.txt", "1", "1", "10", "abc"), invalid("abc")},
          // The first malformed argument is the one reported.
          {line("list_good.txt", "1", "x", "y", "z"), invalid("x")},
          // Well-formed numbers out of range, tested in order.
          {line("list_good.txt", "0"),
           "\nMax distance between a return pair returns should be positive. You specified 0\n"},
          {line("list_good.txt", "1", "-5"),
           "\nRadius used in search for return pairs should be positive. You specified -5\n"},
          {line("list_good.txt", "1", "0.99"),
           "\nRadius used in search for return pairs should at least equal the max distance "
           "between returns\n"},
          {line("list_good.txt", "1", "1", ""),
           "\nSpecified minimum GPS time difference between swaths () should be positive\n"},
          {line("list_good.txt", "1", "1", "10", "5-"),
           "\nSpecified maximum GPS time between swaths (5-) should be greater than minimum time "
           "(10)\n"},
          {line("list_good.txt", "1", "1", "10", "10."),
           "\nSpecified maximum GPS time between swaths (10.) should be greater than minimum "
           "time (10)\n"},
          // The gain model's range exponent, after the four numbers.
          {withOptions(line("list_good.txt"), {"-gains", "-e", "7"}),
           "\nRange exponent of the gain model (-e) should lie between 0 and 6. You specified "
           "7\n"},
          {withOptions(line("list_good.txt"), {"-e", "2,5", "-gains"}), invalid("2,5")},
          // The gain model's other options and their values.
          {withOptions(line("list_good.txt"), {"-gains", "-incidence", "cosine"}),
           "\nIncidence term of the gain model (-incidence) should be curve or cos. You "
           "specified cosine\n"},
          {withOptions(line("list_good.txt"), {"-gains", "-knots", "0.5"}),
           "\nKnot spacing of the angle curve (-knots) should lie between 1 and 45 degrees. You "
           "specified 0.5\n"},
          {withOptions(line("list_good.txt"), {"-gains", "-knots", "5deg"}), invalid("5deg")},
          {withOptions(line("list_good.txt"), {"-gains", "-robust", "bisquare"}),
           "\nWeights of the gain model (-robust) should be tukey, huber or none. You specified "
           "bisquare\n"},
          // The folder of the temporary files must exist, checked after the numbers.
          {withOptions(line("list_good.txt"), {"-tmp", "no_such_folder"}),
           "\nFolder for temporary files (-tmp) no_such_folder is not an existing folder\n"},
          {withOptions(line("list_good.txt"), {"-tmp", "list_good.txt"}),
           "\nFolder for temporary files (-tmp) list_good.txt is not an existing folder\n"},
      },
      run);
}

TEST_F(Cli, BrokenListsAndListedFilesAreRefusedWithTheirMessage) {
  expectRefusals(
      {
          {line("list_empty.txt"), "\nInvalid contents in list_empty.txt\n"},
          {line("list_blank.txt"), "\nInvalid contents in list_blank.txt\n"},
          {line("nolist.txt"), "\nCannot open input ASCII file nolist.txt for reading\n"},
          {line("list_missing.txt"),
           "Unable to open file missing.las in file_access()\n\nFile missing.las does NOT "
           "exist\n"},
          {line("list_short50.txt"), "\nFile short50.las ends before its LAS header is complete\n"},
          {line("list_bad.txt"), "\nbad.las is not a valid .las file\n\n"},
          // The file without GPS time stops the run; the missing one after it
          // is never examined.
          {line("list_f0.txt"), "File f0.las does not contain GPS information [required]\n"},
          {line("list_twice.txt"), "\nSame file name (good.las) has been specified twice\n"},
          {line("list_twice_path.txt"), "\nSame file name (./good.las) has been specified twice\n"},
          // Refused before the trajectory is read, so before any pairing.
          {line("list_norm.txt"),
           "\nOutput file a_NormI.las of a.las would overwrite a listed input file\n"},
          {line("list_65536.txt"), "\nList file list_65536.txt names more than 65535 LAS files\n"},
          // 65,535 names are counted; the first of them does not exist.
          {line("list_65535.txt"),
           "Unable to open file x.las in file_access()\n\nFile x.las does NOT exist\n"},
          {{"list_good.txt", "notraj.txt", "1", "1", "10", "3600"},
           "\nCannot open ASCII file with reference data notraj.txt for reading\n"},
      },
      run);
}

TEST_F(Cli, ACompressedLas12FileIsExplainedInPlainWordsOnStandardError) {
  // Standard output keeps the library's message with the raw format byte.
  const RunResult r = run(line("list_laz.txt"));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output,
            kBanner + "\nPointDataFormatID in laz.las is \xB1. Only 0, 1, 2, or 3 is accepted\n");
  expectErrorLine(r,
                  "error: laz.las: point format byte is 129: its points are compressed (LAZ). "
                  "Decompress the file to LAS first\n");
}

TEST_F(Cli, AnInputAndItsOwnOutputNameAreAcceptedWithoutOutput) {
  // With -n nothing is written, so the pair passes the name checks (and the
  // run then stops later for want of pairs in these tiny files).
  const RunResult r = run({"list_norm.txt", "traj.txt", "1", "1", "10", "3600", "-n"});
  EXPECT_EQ(r.output.find("would overwrite"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Loading reference data"), std::string::npos) << r.output;
}

TEST_F(Cli, AFileShorterThanItsHeaderPassesValidationButNotTheHeaderRead) {
  // 150 bytes hold every field validation reads, but not the whole header.
  const RunResult r = run(line("list_short150.txt"));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output.rfind(kBanner, 0), 0u) << r.output;
  const std::string message = "\nFile short150.las ends before its LAS header is complete\n";
  ASSERT_GE(r.output.size(), message.size());
  EXPECT_EQ(r.output.substr(r.output.size() - message.size()), message) << r.output;
}

}  // namespace
