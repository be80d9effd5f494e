// End to end: LAS_Vordix_trajectory never writes over an input or a special
// file, leaves nothing when stopped, and says why a write failed; the same
// refusal of special files for LAS_Vordix's -qc and -html.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <cstring>

#include "e2e_support.h"
#include "signal_support.h"

using namespace e2e;

namespace {

const std::string kProgram = KELDARO_LAS_VORDIX_TRAJECTORY;
const std::string kVordix = KELDARO_LAS_VORDIX;

// An SBET of count records at 200 Hz near 37.8 N 119.0 W (UTM zone 11).
std::vector<uint8_t> sbetBytes(size_t count) {
  std::vector<uint8_t> bytes(count * 136);
  for (size_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(k);
    const std::array<double, 17> r = {400000.0 + 0.005 * t, 0.659 + 1e-9 * t, -2.077, 1500};
    std::memcpy(&bytes[k * 136], r.data(), 136);
  }
  return bytes;
}

// A folder with an SBET, a simulated tile, its list and a -like file.
struct Inputs {
  TempDir dir;
  Inputs() {
    simulate_in(dir.path(), "--files 1 --points 20000 --beam-returns");
    write_bytes(dir / "s.out", sbetBytes(50));
    fs::copy_file(dir / "survey_01.las", dir / "like.las");
    fs::create_directory(dir / "sub");
  }
};

bool isFifo(const fs::path& path) { return fs::status(path).type() == fs::file_type::fifo; }

}  // namespace

// Every input of each sub-command, named as OUTPUT itself, through a symbolic
// link and through a hard link: refused before any work, the input intact.
TEST(TrajectorySafety, EveryInputNamedAsOutputIsRefusedAndKept) {
  Inputs in;
  if (HasFatalFailure()) return;
  const std::string sbet = "from-sbet s.out OUT -crs EPSG:32611 -cut list.txt";
  struct Case {
    std::string command, input;
  } cases[] = {
      {sbet, "s.out"},
      {sbet, "list.txt"},
      {sbet, "survey_01.las"},
      {"from-sbet s.out OUT -like like.las", "like.las"},
      {"from-cloud list.txt OUT", "list.txt"},
      {"from-cloud list.txt OUT", "survey_01.las"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> before = read_bytes(in.dir / c.input);
    fs::create_symlink(c.input, in.dir / "link");
    fs::create_hard_link(in.dir / c.input, in.dir / "hard");
    for (const std::string& output :
         {c.input, std::string("link"), std::string("hard"), "./sub/../" + c.input}) {
      SCOPED_TRACE(c.command + " as " + output);
      std::string command = c.command;
      command.replace(command.find("OUT"), 3, output);
      const SplitRun r = run_split(in.dir.path(), kProgram + " " + command);
      EXPECT_EQ(r.status, 255) << r.out;
      EXPECT_NE(r.out.find("which is never written: choose another name"), std::string::npos)
          << r.out;
      EXPECT_NE(r.err.find("error: "), std::string::npos);
      EXPECT_EQ(read_bytes(in.dir / c.input), before);
      EXPECT_FALSE(holdsFileNamed(in.dir.path(), ".partial"));
    }
    fs::remove(in.dir / "link");
    fs::remove(in.dir / "hard");
  }
}

// A planted OUTPUT.partial link is never followed; a FIFO or /dev/null as
// OUTPUT, -qc or -html is refused and stays what it was.
TEST(TrajectorySafety, PlantedLinksAndSpecialFilesAreNeverWrittenThrough) {
  Inputs in;
  write_text(in.dir / "victim.txt", "keep me\n");
  fs::create_symlink("victim.txt", in.dir / "out.txt.partial");
  const SplitRun ok =
      run_split(in.dir.path(), kProgram + " from-sbet s.out out.txt -crs EPSG:32611");
  ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_EQ(read_text(in.dir / "victim.txt"), "keep me\n");
  EXPECT_TRUE(fs::is_regular_file(in.dir / "out.txt"));

  ASSERT_EQ(::mkfifo((in.dir / "fifo").c_str(), 0644), 0);
  std::string arguments;
  ASSERT_NO_FATAL_FAILURE(simulate_in(in.dir.path(), "--files 2 --points 20000", &arguments));
  for (const std::string& special : {std::string("fifo"), std::string("/dev/null")}) {
    for (const std::string& command :
         {kProgram + " from-sbet s.out " + special + " -crs EPSG:32611",
          kProgram + " from-cloud list.txt " + special,
          kVordix + " " + arguments + " -qc " + special,
          kVordix + " " + arguments + " -html " + special}) {
      SCOPED_TRACE(command);
      const SplitRun r = run_split(in.dir.path(), command);
      EXPECT_EQ(r.status, 255) << r.out;
      EXPECT_NE((r.out + r.err).find("which is never replaced or written"), std::string::npos)
          << r.out << r.err;
      EXPECT_TRUE(isFifo(in.dir / "fifo"));
      EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    }
  }
}

// SIGTERM and SIGHUP while the output is written: nothing is left, one
// error line, status 128 + n.
TEST(TrajectorySafety, SignalsLeaveNothing) {
  TempDir dir;
  write_bytes(dir / "s.out", sbetBytes(1'000'000));
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const SignalledRun run = signalWhen(
        dir.path(), {kProgram, "from-sbet", "s.out", "out.txt", "-crs", "EPSG:32611"},
        [&] { return holdsFileNamed(dir.path(), "out.txt.partial"); }, signal);
    ASSERT_TRUE(run.signalled);
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"s.out"});
  }
}

// --help and --version answer with status 0; a write that fails gives the
// system's reason; a list naming a file twice is refused.
TEST(TrajectorySafety, AnswersHelpVersionAndSaysWhyItFailed) {
  Inputs in;
  for (const char* word : {"--help", "-h"}) {
    const SplitRun r = run_split(in.dir.path(), kProgram + " " + word);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("LAS_Vordix_trajectory from-sbet SBET OUTPUT"), std::string::npos);
  }
  const SplitRun version = run_split(in.dir.path(), kProgram + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("LAS_Vordix_trajectory ", 0), 0u) << version.out;

  // A file as folder fails the same way for root and for anyone else.
  write_text(in.dir / "plain", "x");
  const SplitRun write =
      run_split(in.dir.path(), kProgram + " from-sbet s.out plain/out.txt -crs EPSG:32611");
  EXPECT_EQ(write.status, 255);
  EXPECT_NE(write.out.find("Failed to write trajectory file plain/out.txt"), std::string::npos);
  EXPECT_NE(write.err.find("Not a directory"), std::string::npos) << write.err;

  write_text(in.dir / "twice.txt", "survey_01.las\n./survey_01.las\n");
  for (const std::string& command :
       {kProgram + " from-cloud twice.txt out.txt",
        kProgram + " from-sbet s.out out.txt -crs EPSG:32611 -cut twice.txt"}) {
    SCOPED_TRACE(command);
    const SplitRun r = run_split(in.dir.path(), command);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("has been specified twice"), std::string::npos) << r.out;
  }
}
