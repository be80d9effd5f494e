// End to end: LAS_Vordix_mpi on 1, 2, 3 and more ranks than files gives what
// LAS_Vordix gives on the same survey, with every option: the console text (progress lines and
// the elapsed time set aside), the exit status and the outputs, byte for
// byte, with the pairs in memory or on disk; and a survey whose last file
// is broken stops every rank with one message and nothing left behind; the
// same of a survey delivered as LAZ.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "signal_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::quote;
using e2e::run_in;
using e2e::TempDir;

const std::string kTool = KELDARO_LAS_VORDIX;
const std::string kMpiTool = KELDARO_LAS_VORDIX_MPI;
const std::string kMpirun = KELDARO_MPIEXEC;
const std::string kSimulator = KELDARO_SIMULATE_SURVEY;
const std::string kConverter = KELDARO_LAS_VORDIX_LAZ;
const std::string kArgs = " list.txt traj.txt 1 1 10 3600";

// Every file of a folder with its bytes.
using Folder = std::map<std::string, std::vector<uint8_t>>;
Folder contents(const fs::path& dir) {
  Folder files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    files[name] = e.is_regular_file() ? e2e::read_bytes(e.path()) : std::vector<uint8_t>{};
  }
  return files;
}

// The folder as the single process leaves it: the -qc record and the QC
// page name the program that ran, first word of its command line, and the
// page the date it was written.
Folder asSingleProcess(Folder files) {
  for (const char* name : {"qc.json", "page.html"}) {
    const auto file = files.find(name);
    if (file == files.end()) continue;
    std::string text(file->second.begin(), file->second.end());
    const size_t at = text.find(kMpiTool);
    if (at != std::string::npos) text.replace(at, kMpiTool.size(), kTool);
    file->second.assign(text.begin(), text.end());
  }
  return files;
}

// The QC page without its date, which differs from run to run.
Folder withoutDate(Folder files) {
  const auto page = files.find("page.html");
  if (page != files.end()) {
    std::string text(page->second.begin(), page->second.end());
    text = std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)"), "DATE");
    page->second.assign(text.begin(), text.end());
  }
  return files;
}

// The console text as pieces between line ends and carriage returns,
// without the progress lines ("  ..."), blank pieces and the elapsed time.
std::vector<std::string> lasting(const std::string& text) {
  std::vector<std::string> pieces;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", from), text.size());
    const std::string piece = text.substr(from, end - from);
    if (piece.find_first_not_of(' ') != std::string::npos && piece.rfind("  ...", 0) != 0 &&
        piece.rfind("Elapsed CPU time", 0) != 0) {
      pieces.push_back(piece);
    }
    from = end + 1;
  }
  return pieces;
}

struct Outcome {
  int status;
  std::string console;                // standard output
  std::vector<std::string> warnings;  // the lines of standard error that begin "warning:"
};

// Runs the command in dir; of standard error (MPI's notes among it) only the
// warnings are kept.
Outcome runIn(const fs::path& dir, const std::string& command) {
  const e2e::RunResult r = run_in(dir, "{ " + command + " 2>stderr.log; }");
  Outcome outcome{r.status, r.output, {}};
  std::istringstream errors(e2e::read_text(dir / "stderr.log"));
  for (std::string line; std::getline(errors, line);) {
    if (line.rfind("warning:", 0) == 0) outcome.warnings.push_back(line);
  }
  fs::remove(dir / "stderr.log");
  return outcome;
}

// env: assignments of environment variables before the command.
Outcome single(const fs::path& dir, const std::string& options, const std::string& env = "") {
  return runIn(dir, env + quote(kTool) + kArgs + options);
}

Outcome distributed(const fs::path& dir, int ranks, const std::string& options,
                    const std::string& env = "") {
  // Open MPI keeps some of its allocations to the end of the process; a
  // build with the leak checker would report them as leaks of the tool.
  return runIn(dir, env +
                        "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "
                        "ASAN_OPTIONS=detect_leaks=0 " +
                        quote(kMpirun) + " --oversubscribe -n " + std::to_string(ranks) + " " +
                        quote(kMpiTool) + kArgs + options);
}

// Tiles of one survey share their flight lines: the simulator's lines 1 to
// 3, 4 to 6 and 7 to 9 of its three blocks become lines 1 to 3 of every
// file, each file rotated by one, so that the gain model links lines across
// files and meets its line pairs in an order that depends on the list order.
// Calls change(record) on every point record of the LAS 1.2 file and writes
// the file back.
void changeRecords(const fs::path& file, const std::function<void(uint8_t*)>& change) {
  std::vector<uint8_t> bytes = e2e::read_bytes(file);
  uint32_t offset = 0, count = 0;
  uint16_t length = 0;
  std::memcpy(&offset, &bytes[96], sizeof offset);
  std::memcpy(&length, &bytes[105], sizeof length);
  std::memcpy(&count, &bytes[107], sizeof count);
  for (uint32_t k = 0; k < count; ++k) change(&bytes[offset + size_t{k} * length]);
  e2e::write_bytes(file, bytes);
}

void shareLinesAcrossFiles(const fs::path& dir) {
  for (int f = 1; f <= 3; ++f) {
    changeRecords(dir / ("survey_0" + std::to_string(f) + ".las"), [f](uint8_t* record) {
      uint8_t* id = record + 18;  // PointSourceID
      uint16_t line = 0;
      std::memcpy(&line, id, sizeof line);
      line = static_cast<uint16_t>((line - 1 + f) % 3 + 1);
      std::memcpy(id, &line, sizeof line);
    });
  }
}

class Distributed : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    survey_ = new TempDir;
    const e2e::RunResult r =
        run_in(survey_->path(), quote(kSimulator) +
                                    " --out . --files 3 --points 6000 --seed 7 "
                                    "--noise 0.1 --exponent 1.3 --line-gains 1,0.6,1.4");
    ASSERT_EQ(r.status, 0) << r.output;
    shareLinesAcrossFiles(survey_->path());
  }
  static void TearDownTestSuite() {
    delete survey_;
    survey_ = nullptr;
  }
  void SetUp() override {
    if (::access(kMpirun.c_str(), X_OK) != 0) GTEST_SKIP() << "mpirun is not installed";
  }
  // A fresh copy of the survey; change may break it.
  static void lay(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(survey_->path())) {
      fs::copy_file(e.path(), dir / e.path().filename());
    }
  }
  static TempDir* survey_;
};
TempDir* Distributed::survey_ = nullptr;

// Files whose returns all lie outside the trajectory's time span yield no
// pairs. With two of them, on whichever ranks they lie, the run names the
// first listed one, as the single process does.
TEST_F(Distributed, TheFirstListedFileWithoutPairsIsNamed) {
  const char* const lists[] = {"survey_01.las survey_02.las survey_03.las\n",
                               "survey_01.las survey_03.las survey_02.las\n",
                               "survey_03.las survey_02.las survey_01.las\n"};
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    TempDir one;
    lay(one.path());
    e2e::write_text(one / "list.txt", list);
    for (const char* name : {"survey_02.las", "survey_03.las"}) {
      changeRecords(one / name, [](uint8_t* record) {
        double t = 0;  // GPS time, format 1
        std::memcpy(&t, record + 20, sizeof t);
        t += 1e7;
        std::memcpy(record + 20, &t, sizeof t);
      });
    }
    const Outcome expected = single(one.path(), "");
    ASSERT_EQ(expected.status, 255);
    const std::string text = list;
    const std::string first =
        text.substr(std::min(text.find("survey_02"), text.find("survey_03")), 9);
    ASSERT_NE(expected.console.find("\nFailed to open binary file tmp_RAI_" + first +
                                    ".dat for reading\n"),
              std::string::npos)
        << expected.console;
    for (const int ranks : {2, 3}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks");
      TempDir dir;
      for (const auto& e : fs::directory_iterator(one.path())) {
        fs::copy_file(e.path(), dir / e.path().filename());
      }
      const Outcome got = distributed(dir.path(), ranks, "");
      EXPECT_EQ(got.status, 255);
      EXPECT_EQ(lasting(got.console), lasting(expected.console)) << got.console;
    }
  }
}

TEST_F(Distributed, AnyNumberOfRanksGivesTheSingleProcessRun) {
  // The gain model and the QC file rest on every pair in list order: the
  // report's gain section, the fit's warnings, the JSON and the outputs are
  // the single process's bits. With a pair memory of 1 byte the exponent
  // search re-reads the RAI files and the gain model's pairs go to a file in
  // the smallest blocks, so that every pass over them crosses many blocks:
  // still the bits of the single process in memory, in one process (0 ranks
  // below) and on any number.
  struct Case {
    const char* env;
    const char* options;
  };
  const char* const spill = "LAS_VORDIX_PAIR_MEMORY=1 ";
  const Case cases[] = {
      {"", ""},
      {"", " -n"},
      {"", " -tr"},
      {"", " -gains -qc qc.json"},
      {"", " -gains -e 1.5 -tr"},
      {"", " -n -qc qc.json"},
      {"", " -gains -incidence cos -robust huber -knots 3 -qc qc.json"},
      {"", " -html page.html"},
      {"", " -n -html page.html"},
      {"", " -gains -qc qc.json -html page.html"},
      {"", " -q -gains -qc qc.json"},
      {spill, " -gains -qc qc.json"},
      {spill, " -gains -incidence cos -robust huber -knots 3 -qc qc.json"},
      {spill, " -n -qc qc.json -html page.html"},
      {spill, " -gains -tr -html page.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env) + "options:" + c.options);
    TempDir one;
    lay(one.path());
    const Outcome expected = single(one.path(), c.options);
    ASSERT_EQ(expected.status, 0) << expected.console;
    // 5 ranks: two of them hold no file.
    for (const int ranks : {0, 1, 2, 3, 5}) {
      if (ranks == 0 && c.env[0] == '\0') continue;  // the run above
      SCOPED_TRACE(std::to_string(ranks) + " ranks");
      TempDir dir;
      lay(dir.path());
      const Outcome got = ranks == 0 ? single(dir.path(), c.options, c.env)
                                     : distributed(dir.path(), ranks, c.options, c.env);
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(lasting(got.console), lasting(expected.console)) << got.console;
      EXPECT_EQ(got.warnings, expected.warnings);
      EXPECT_EQ(withoutDate(asSingleProcess(contents(dir.path()))),
                withoutDate(contents(one.path())));
    }
  }
}

// A survey delivered as strips or as tiles, paired across its files
// (-across): every rank pairs its files with the files listed after them,
// wherever those are held (a strip's returns span a few seconds of the
// trajectory, those of the strips it meets other seconds); the report, the
// gain model, the record, the page and the outputs are the single process's.
TEST(DistributedAcross, StripsAndTilesPairedAcrossFilesGiveTheSingleProcessRun) {
  if (::access(kMpirun.c_str(), X_OK) != 0) GTEST_SKIP() << "mpirun is not installed";
  struct Case {
    const char* layout;
    const char* options;
  };
  const Case cases[] = {
      {"--layout strips", " -across -gains -qc qc.json -html page.html"},
      {"--layout tiles --tile 30", " -across -gains -qc qc.json -html page.html"},
      {"--layout tiles --tile 30", " -across -tr"},
      {"--layout tiles --tile 30", " -across -q -odir out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + c.options);
    TempDir survey;
    const e2e::RunResult r =
        run_in(survey.path(), quote(kSimulator) +
                                  " --out . --files 2 --points 6000 --seed 7 --noise 0.1 "
                                  "--exponent 1.3 --line-gains 1,0.6,1.4 " +
                                  c.layout);
    ASSERT_EQ(r.status, 0) << r.output;
    const auto lay = [&survey](const fs::path& dir) {
      for (const auto& e : fs::directory_iterator(survey.path())) {
        fs::copy_file(e.path(), dir / e.path().filename());
      }
    };
    TempDir one;
    lay(one.path());
    const Outcome expected = single(one.path(), c.options);
    ASSERT_EQ(expected.status, 0) << expected.console;
    for (const int ranks : {2, 3}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks");
      TempDir dir;
      lay(dir.path());
      const Outcome got = distributed(dir.path(), ranks, c.options);
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(lasting(got.console), lasting(expected.console)) << got.console;
      EXPECT_EQ(got.warnings, expected.warnings);
      EXPECT_EQ(withoutDate(asSingleProcess(contents(dir.path()))),
                withoutDate(contents(one.path())));
    }
  }
}

// Warnings of files held by other ranks reach the -qc record in list order,
// as the single process keeps them: a trajectory with a hole in the middle
// of the second and third files' returns warns about them.
TEST_F(Distributed, WarningsOfEveryRankReachTheQcRecordInListOrder) {
  auto holed = [](const fs::path& dir) {
    std::vector<double> middles;
    for (const char* name : {"survey_02.las", "survey_03.las"}) {
      const std::vector<uint8_t> las = e2e::read_bytes(dir / name);
      uint32_t offset = 0, count = 0;
      uint16_t length = 0;
      std::memcpy(&offset, &las[96], sizeof offset);
      std::memcpy(&length, &las[105], sizeof length);
      std::memcpy(&count, &las[107], sizeof count);
      std::vector<double> times(count);
      for (uint32_t k = 0; k < count; ++k) {
        std::memcpy(&times[k], &las[offset + size_t{k} * length + 20], sizeof(double));
      }
      std::nth_element(times.begin(), times.begin() + count / 2, times.end());
      middles.push_back(times[count / 2]);
    }
    std::istringstream in(e2e::read_text(dir / "traj.txt"));
    std::string kept;
    for (std::string line; std::getline(in, line);) {
      double x = 0, y = 0, z = 0, t = 0;
      std::istringstream(line) >> x >> y >> z >> t;
      if (std::fabs(t - middles[0]) > 3 && std::fabs(t - middles[1]) > 3) kept += line + "\n";
    }
    e2e::write_text(dir / "traj.txt", kept);
  };
  TempDir one;
  lay(one.path());
  holed(one.path());
  const Outcome expected = single(one.path(), " -n -qc qc.json");
  ASSERT_EQ(expected.status, 0) << expected.console;
  ASSERT_FALSE(expected.warnings.empty());
  for (const int ranks : {2, 3}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    TempDir dir;
    lay(dir.path());
    holed(dir.path());
    const Outcome got = distributed(dir.path(), ranks, " -n -qc qc.json");
    EXPECT_EQ(got.warnings, expected.warnings);
    EXPECT_EQ(asSingleProcess(contents(dir.path())), contents(one.path()));
  }
}

// LAZ inputs on 2 and 3 ranks: the single process's console text and
// outputs (NAME_NormI.laz), and with -olas the LAS outputs of the LAS survey.
TEST_F(Distributed, LazInputsGiveTheSingleProcessRun) {
  if (::access(kConverter.c_str(), X_OK) != 0) FAIL() << "LAS_Vordix_laz not built: " << kConverter;
  const auto compressed = [](const fs::path& dir) {
    lay(dir);
    std::string list;
    for (const char* base : {"survey_01", "survey_02", "survey_03"}) {
      const e2e::RunResult r = run_in(dir, quote(kConverter) + " compress " + base + ".las " +
                                               base + ".laz");
      ASSERT_EQ(r.status, 0) << r.output;
      fs::remove(dir / (std::string(base) + ".las"));
      list += std::string(base) + ".laz\n";
    }
    e2e::write_text(dir / "list.txt", list);
  };
  for (const char* options : {" -gains -qc qc.json", " -olas"}) {
    SCOPED_TRACE(options);
    TempDir one;
    ASSERT_NO_FATAL_FAILURE(compressed(one.path()));
    const Outcome expected = single(one.path(), options);
    ASSERT_EQ(expected.status, 0) << expected.console;
    for (const int ranks : {2, 3}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks");
      TempDir dir;
      ASSERT_NO_FATAL_FAILURE(compressed(dir.path()));
      const Outcome got = distributed(dir.path(), ranks, options);
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(lasting(got.console), lasting(expected.console)) << got.console;
      EXPECT_EQ(got.warnings, expected.warnings);
      EXPECT_EQ(asSingleProcess(contents(dir.path())), contents(one.path()));
    }
  }
}

TEST_F(Distributed, BrokenLastFileStopsEveryRankWithOneMessage) {
  struct Case {
    const char* what;
    void (*breakIt)(const fs::path& dir);
    const char* message;
    size_t warnings;  // the single-process run's
  };
  // The blocked output stops the run at the start, before the pairing.
  const Case cases[] = {
      {"records missing: pairing fails",
       [](const fs::path& dir) { fs::resize_file(dir / "survey_03.las", 5000); },
       "\nFile survey_03.las holds 170 whole point records after byte 227, but its header "
       "announces 6000\n",
       0},
      {"output blocked by a folder: writing fails",
       [](const fs::path& dir) { fs::create_directory(dir / "survey_03_NormI.las"); },
       "\nCannot open output file survey_03_NormI.las for writing intensity normalized data\n", 0},
      // Warnings of the last file's pairing, then its designed stop in the
      // model with a warning of its own: all of them reach rank 0.
      {"trajectory ending before the last file's passes: no pairs",
       [](const fs::path& dir) {
         std::istringstream lines(e2e::read_text(dir / "traj.txt"));
         std::vector<std::string> kept;
         for (std::string line; std::getline(lines, line);) kept.push_back(line);
         std::ofstream out(dir / "traj.txt", std::ios::trunc);
         for (size_t k = 0; k < kept.size() * 2 / 3; ++k) out << kept[k] << '\n';
       },
       "\nFailed to open binary file tmp_RAI_survey_03.dat for reading\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir one;
    lay(one.path());
    c.breakIt(one.path());
    const Outcome expected = single(one.path(), "");
    ASSERT_EQ(expected.status, 255);
    ASSERT_NE(expected.console.find(c.message), std::string::npos) << expected.console;
    ASSERT_EQ(expected.warnings.size(), c.warnings);
    for (const int ranks : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks");
      TempDir dir;
      lay(dir.path());
      c.breakIt(dir.path());
      const Folder before = contents(dir.path());
      const Outcome got = distributed(dir.path(), ranks, "");
      EXPECT_EQ(got.status, 255);
      EXPECT_EQ(lasting(got.console), lasting(expected.console)) << got.console;
      EXPECT_EQ(got.warnings, expected.warnings);
      const size_t at = got.console.find(c.message);
      EXPECT_NE(at, std::string::npos);
      EXPECT_EQ(got.console.find(c.message, at + 1), std::string::npos) << "printed twice";
      // No output, no RAI file, no incomplete file; the inputs as they were.
      EXPECT_EQ(contents(dir.path()), before);
    }
  }
}

// The processes whose parent is pid (the ranks mpirun started).
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and the reading: then the file
    // reads as nothing.
    std::ifstream stat(e.path() / "stat");
    std::string field;
    // pid (comm) state ppid: comm holds no blank here.
    pid_t child = 0, parent = 0;
    if (!(stat >> child >> field >> field >> parent)) continue;
    if (parent == pid) children.push_back(child);
  }
  return children;
}

// A cancelled job (SIGTERM to mpirun, as scancel sends it) and a time limit
// (SIGTERM to every rank, as the scheduler sends it), while pairing and
// while writing: every rank stops, rank 0 names the signal once, no rank
// leaves a temporary or incomplete file, and none completes an output once
// mpirun has ended.
TEST(DistributedSignals, EveryRankStopsAndCleansUp) {
  if (::access(kMpirun.c_str(), X_OK) != 0) GTEST_SKIP() << "mpirun is not installed";
  ::setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  ::setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  TempDir survey;
  const e2e::RunResult made =
      run_in(survey.path(), quote(kSimulator) + " --out . --files 2 --points 400000 --seed 3");
  ASSERT_EQ(made.status, 0) << made.output;
  struct Case {
    const char* what;
    bool toRanks;
    const char* moment;  // a file whose name holds this has shown
  };
  const Case cases[] = {
      {"mpirun, while pairing", false, "tmp_RET_"},
      {"mpirun, while writing", false, ".partial."},
      {"the ranks, while pairing", true, "tmp_RET_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("SIGTERM to ") + c.what);
    TempDir dir;
    for (const auto& e : fs::directory_iterator(survey.path())) {
      fs::copy_file(e.path(), dir.path() / e.path().filename());
    }
    const e2e::SignalledRun run = e2e::signalWhen(
        dir.path(),
        {kMpirun, "--oversubscribe", "-n", "2", kMpiTool, "list.txt", "traj.txt", "1", "1", "10",
         "3600"},
        [&] { return e2e::holdsFileNamed(dir.path(), c.moment); }, SIGTERM,
        c.toRanks ? std::function<std::vector<pid_t>(pid_t)>(childrenOf)
                  : std::function<std::vector<pid_t>(pid_t)>{});
    ASSERT_TRUE(run.signalled) << "the run ended before the moment came";
    EXPECT_NE(run.status, 0);
    size_t named = 0;
    for (size_t at = run.err.find("error: stopped by SIGTERM"); at != std::string::npos;
         at = run.err.find("error: stopped by SIGTERM", at + 1)) {
      ++named;
    }
    // Signalled itself, mpirun may end before it forwards rank 0's line;
    // the ranks signalled, it always does. Never twice.
    if (c.toRanks) {
      EXPECT_EQ(named, 1u) << run.err;
    } else {
      EXPECT_LE(named, 1u) << run.err;
    }
    const Folder after = contents(dir.path());
    for (const auto& [name, bytes] : after) {
      SCOPED_TRACE(name);
      const size_t output = name.find("_NormI.las");
      if (output != std::string::npos && output + 10 == name.size()) {
        EXPECT_EQ(bytes.size(), after.at(name.substr(0, output) + ".las").size());
      } else {
        EXPECT_TRUE(name == "list.txt" || name == "traj.txt" || name == "survey_01.las" ||
                    name == "survey_02.las");
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(contents(dir.path()), after) << "a rank went on after mpirun had ended";
  }
}

// Per line of every file, the median of output / input intensity over its
// returns with an input intensity (LAS 1.2 records of formats 0 to 3).
std::map<uint16_t, double> medianRatiosByLine(const fs::path& dir,
                                              const std::vector<std::string>& names) {
  std::map<uint16_t, std::vector<double>> ratios;
  for (const std::string& name : names) {
    const std::vector<uint8_t> in = e2e::read_bytes(dir / (name + ".las"));
    const std::vector<uint8_t> out = e2e::read_bytes(dir / (name + "_NormI.las"));
    const auto offset = e2e::get<uint32_t>(in, 96);
    const auto length = e2e::get<uint16_t>(in, 105);
    const auto count = e2e::get<uint32_t>(in, 107);
    for (uint32_t k = 0; k < count; ++k) {
      const size_t at = offset + size_t{k} * length;
      const auto before = e2e::get<uint16_t>(in, at + 12);
      if (before == 0) continue;
      ratios[e2e::get<uint16_t>(in, at + 18)].push_back(
          static_cast<double>(e2e::get<uint16_t>(out, at + 12)) / before);
    }
  }
  std::map<uint16_t, double> medians;
  for (auto& [line, r] : ratios) {
    std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
    medians[line] = r[r.size() / 2];
  }
  return medians;
}

// The -qc record gives every line the factor its intensities were
// multiplied by, without a QC page and on any number of processes: the
// median ratio of the outputs to the inputs, to one step of the tallies
// (1/2048 of an octave, 0.034 %).
TEST(DistributedQcRecord, EveryLineCarriesTheFactorAppliedToItsOutputs) {
  if (::access(kMpirun.c_str(), X_OK) != 0) GTEST_SKIP() << "mpirun is not installed";
  for (const int ranks : {1, 2}) {
    SCOPED_TRACE(ranks);
    TempDir dir;
    const e2e::RunResult sim =
        run_in(dir.path(), quote(kSimulator) +
                               " --out . --files 2 --points 20000 --passes 4 --exponent 2 "
                               "--line-gains 1,0.5,1.3,0.8 --noise 0.02 --seed 7");
    ASSERT_EQ(sim.status, 0) << sim.output;
    const Outcome run = ranks == 1 ? single(dir.path(), " -gains -qc qc.json")
                                   : distributed(dir.path(), ranks, " -gains -qc qc.json");
    ASSERT_EQ(run.status, 0) << run.console;
    const std::map<uint16_t, double> medians =
        medianRatiosByLine(dir.path(), {"survey_01", "survey_02"});
    const nlohmann::json qc = nlohmann::json::parse(e2e::read_text(dir.path() / "qc.json"));
    ASSERT_EQ(medians.size(), 4u);
    ASSERT_EQ(qc["lines"].size(), medians.size());
    for (const nlohmann::json& line : qc["lines"]) {
      const auto id = line["point_source_id"].get<uint16_t>();
      SCOPED_TRACE(id);
      ASSERT_TRUE(line["factor_applied"].is_number());
      const double median = medians.at(id);
      EXPECT_NEAR(line["factor_applied"].get<double>(), median, median * 3.5e-4);
    }
  }
}

}  // namespace
