// End to end: where LAS_Vordix keeps its temporary files (the working folder,
// or the folder of -tmp), and what a run stopped by SIGTERM, SIGINT or
// SIGHUP while it pairs and while it writes leaves: no temporary or
// incomplete file, one error line naming the signal, status 128 + the
// signal's number; outputs completed before the signal stay, whole. The
// gain model's pairs beyond the pair memory go to a file without a name.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "signal_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::TempDir;

const std::string kTool = KELDARO_LAS_VORDIX;
const std::string kSimulator = KELDARO_SIMULATE_SURVEY;

class Signals : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    survey_ = new TempDir;
    const e2e::RunResult r = e2e::run_in(
        survey_->path(), e2e::quote(kSimulator) + " --out . --files 2 --points 400000 --seed 3");
    ASSERT_EQ(r.status, 0) << r.output;
  }
  static void TearDownTestSuite() {
    delete survey_;
    survey_ = nullptr;
  }
  static void lay(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(survey_->path())) {
      fs::copy_file(e.path(), dir / e.path().filename());
    }
  }
  static TempDir* survey_;
};
TempDir* Signals::survey_ = nullptr;

// The lines of text that begin with prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = std::min(text.find('\n', from), text.size());
    if (text.compare(from, prefix.size(), prefix) == 0)
      lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// Nothing but the inputs and whole outputs.
void expectOnlyInputsAndWholeOutputs(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    const size_t output = name.find("_NormI.las");
    if (output != std::string::npos && output + 10 == name.size()) {
      // An output differs from its input in the intensities alone.
      EXPECT_EQ(fs::file_size(e.path()), fs::file_size(dir / (name.substr(0, output) + ".las")));
      continue;
    }
    EXPECT_TRUE(name == "list.txt" || name == "traj.txt" || name == "survey_01.las" ||
                name == "survey_02.las");
  }
}

TEST_F(Signals, StopCleansUpWhilePairingAndWhileWriting) {
  struct Case {
    int signal;
    const char* name;
    const char* moment;  // a file whose name holds this has shown
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM", "tmp_RET_"},
      {SIGINT, "SIGINT", "tmp_RET_"},
      {SIGHUP, "SIGHUP", ".partial."},
      {SIGTERM, "SIGTERM", ".partial."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " once a file named *" + c.moment + "* shows");
    TempDir dir;
    lay(dir.path());
    const e2e::SignalledRun run = e2e::signalWhen(
        dir.path(), {kTool, "list.txt", "traj.txt", "1", "1", "10", "3600"},
        [&] { return e2e::holdsFileNamed(dir.path(), c.moment); }, c.signal);
    ASSERT_TRUE(run.signalled) << "the run ended before the moment came";
    EXPECT_EQ(run.status, 128 + c.signal);
    const std::vector<std::string> errors = linesStarting(run.err, "error:");
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_NE(errors[0].find(c.name), std::string::npos) << errors[0];
    expectOnlyInputsAndWholeOutputs(dir.path());
  }
}

// True when process pid holds open a file of dir that has been removed (or
// never had a name).
bool holdsRemovedFile(pid_t pid, const fs::path& dir) {
  const std::string named = (fs::canonical(dir) / "").string();
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    const std::string target = fs::read_symlink(e.path(), ignored).string();
    if (target.rfind(named, 0) == 0 && target.ends_with(" (deleted)")) return true;
  }
  return false;
}

// The console text without the elapsed time.
std::string withoutElapsedTime(const std::string& text) {
  return text.substr(0, text.rfind("\nElapsed CPU time"));
}

// With -tmp the RAI and RET files go into that folder (and are removed from
// it, by the run and by a stop); the report and the outputs are unchanged.
TEST_F(Signals, TemporaryFilesGoIntoTheFolderOfTmp) {
  const std::string args = " list.txt traj.txt 1 1 10 3600";
  TempDir plain;
  lay(plain.path());
  const e2e::SplitRun expected = e2e::run_split(plain.path(), e2e::quote(kTool) + args);
  ASSERT_EQ(expected.status, 0) << expected.out;
  TempDir dir, scratch;
  lay(dir.path());
  const e2e::SplitRun got = e2e::run_split(
      dir.path(), e2e::quote(kTool) + args + " -tmp " + e2e::quote(scratch.path().string()));
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(withoutElapsedTime(got.out), withoutElapsedTime(expected.out));
  EXPECT_EQ(got.err, expected.err);
  for (const char* name : {"survey_01_NormI.las", "survey_02_NormI.las"}) {
    EXPECT_EQ(e2e::read_bytes(dir / name), e2e::read_bytes(plain / name)) << name;
  }
  EXPECT_TRUE(fs::is_empty(scratch.path()));

  // With -gains beyond the pair memory, the gain model's pairs go to a file
  // there too, which has no name from the start: the stop finds nothing of
  // it to remove.
  TempDir stopped, stoppedScratch;
  lay(stopped.path());
  bool seenInWorkingFolder = false, spillHeld = false;
  ::setenv("LAS_VORDIX_PAIR_MEMORY", "1", 1);
  const e2e::SignalledRun run = e2e::signalWhen(
      stopped.path(),
      {kTool, "list.txt", "traj.txt", "1", "1", "10", "3600", "-gains", "-tmp",
       stoppedScratch.path().string()},
      [&] {
        seenInWorkingFolder = seenInWorkingFolder || e2e::holdsFileNamed(stopped.path(), "tmp_");
        return e2e::holdsFileNamed(stoppedScratch.path(), "tmp_RAI_survey_02");
      },
      SIGTERM,
      [&](pid_t pid) {
        spillHeld = holdsRemovedFile(pid, stoppedScratch.path());
        return std::vector<pid_t>{pid};
      });
  ::unsetenv("LAS_VORDIX_PAIR_MEMORY");
  ASSERT_TRUE(run.signalled);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_FALSE(seenInWorkingFolder);
  EXPECT_TRUE(spillHeld) << "the gain model's pairs go to the folder of -tmp";
  EXPECT_TRUE(fs::is_empty(stoppedScratch.path()));
  expectOnlyInputsAndWholeOutputs(stopped.path());
}

// kill -9 leaves the partial output it was writing; the next run on the
// same outputs removes it, says so, and leaves alone a file of that kind of
// name that a user made.
TEST_F(Signals, NextRunRemovesWhatAKilledRunLeft) {
  TempDir dir;
  lay(dir.path());
  const e2e::SignalledRun killed = e2e::signalWhen(
      dir.path(), {kTool, "list.txt", "traj.txt", "1", "1", "10", "3600"},
      [&] { return e2e::holdsFileNamed(dir.path(), ".partial."); }, SIGKILL);
  ASSERT_TRUE(killed.signalled) << "the run ended before the moment came";
  ASSERT_TRUE(e2e::holdsFileNamed(dir.path(), ".partial."));
  e2e::write_text(dir.path() / "survey_01_NormI.las.partial.mine", "a user's file");
  const e2e::SplitRun next =
      e2e::run_split(dir.path(), e2e::quote(kTool) + " list.txt traj.txt 1 1 10 3600");
  EXPECT_EQ(next.status, 0) << next.out;
  const std::vector<std::string> removed = linesStarting(next.err, "warning: removed ");
  ASSERT_FALSE(removed.empty()) << next.err;
  EXPECT_NE(removed[0].find("left by a run that was killed"), std::string::npos) << removed[0];
  EXPECT_TRUE(fs::remove(dir.path() / "survey_01_NormI.las.partial.mine")) << "removed too";
  expectOnlyInputsAndWholeOutputs(dir.path());
}

}  // namespace
