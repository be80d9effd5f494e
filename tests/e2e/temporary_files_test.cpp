// End to end: where LAS_Vordix keeps its temporary files (the working folder,
// or the folder of -tmp), and what a run stopped by SIGTERM, SIGINT or
// SIGHUP while it pairs and while it writes leaves: no temporary or
// incomplete file, one error line naming the signal, status 128 + the
// signal's number; outputs completed before the signal stay, whole. The
// gain model's pairs beyond the pair memory go to a file without a name.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <utility>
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

// kill -9 while pairing the files of a sub-folder leaves the folders of the
// temporary files' naming (tmp_RAI_data/, tmp_RET_data/) and what is in
// them; the next run takes them for its own, and leaves none of them.
TEST_F(Signals, NextRunRemovesTheTemporaryFoldersAKilledRunLeft) {
  TempDir dir;
  fs::create_directory(dir / "data");
  for (const char* name : {"survey_01.las", "survey_02.las"}) {
    fs::copy_file(survey_->path() / name, dir / "data" / name);
  }
  fs::copy_file(survey_->path() / "traj.txt", dir / "traj.txt");
  e2e::write_text(dir / "list.txt", "data/survey_01.las data/survey_02.las\n");
  const e2e::SignalledRun killed = e2e::signalWhen(
      dir.path(), {kTool, "list.txt", "traj.txt", "1", "1", "10", "3600"},
      [&] { return e2e::holdsFileNamed(dir / "tmp_RET_data", "survey_02"); }, SIGKILL);
  ASSERT_TRUE(killed.signalled) << "the run ended before the moment came";
  ASSERT_TRUE(fs::exists(dir / "tmp_RET_data"));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const e2e::SplitRun next =
        e2e::run_split(dir.path(), e2e::quote(kTool) + " list.txt traj.txt 1 1 10 3600");
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      EXPECT_NE(e.path().filename().string().rfind("tmp_R", 0), 0u) << e.path();
    }
  }
}

// A second run in the same folder, started while the first pairs, would use
// the same temporary names: it stops before it writes anything, naming them
// and the first run's process, and the first run ends with its own figures.
TEST_F(Signals, SecondRunInTheSameFolderIsRefusedAndTheFirstIsUntouched) {
  const std::string args = " list.txt traj.txt 1 1 10 3600";
  TempDir plain;
  lay(plain.path());
  const e2e::SplitRun expected = e2e::run_split(plain.path(), e2e::quote(kTool) + args);
  ASSERT_EQ(expected.status, 0) << expected.out;
  TempDir dir;
  lay(dir.path());
  e2e::SplitRun second;
  std::vector<std::pair<std::string, uintmax_t>> heldBefore, heldAfter;
  auto temporaries = [&] {
    std::vector<std::pair<std::string, uintmax_t>> files;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("tmp_", 0) == 0) files.emplace_back(name, fs::file_size(e.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  pid_t first = 0;
  ::setenv("LAS_VORDIX_PAIR_MEMORY", "1000000", 1);
  const e2e::SignalledRun run = e2e::signalWhen(
      dir.path(), {kTool, "list.txt", "traj.txt", "1", "1", "10", "3600"},
      [&] { return e2e::holdsFileNamed(dir.path(), "tmp_RAI_"); }, SIGCONT,
      [&](pid_t pid) {
        first = pid;
        ::kill(pid, SIGSTOP);
        heldBefore = temporaries();
        second = e2e::run_split(dir.path(), e2e::quote(kTool) + " list.txt traj.txt 0.5 1 10 3600");
        heldAfter = temporaries();
        return std::vector<pid_t>{pid};
      });
  ::unsetenv("LAS_VORDIX_PAIR_MEMORY");
  ASSERT_TRUE(run.signalled) << "the first run ended before it paired";
  EXPECT_EQ(second.status, 255) << second.out;
  const std::string message =
      "\nTemporary files tmp_RAI_survey_01.dat, tmp_RET_survey_01.dat, "
      "tmp_RAI_survey_02.dat and 1 more are in use by another run "
      "(process " +
      std::to_string(first) +
      "): run this one with its own folder for temporary files (-tmp "
      "DIR), or in another folder\n";
  EXPECT_TRUE(second.out.ends_with(message)) << second.out;
  EXPECT_EQ(second.out.find("Searching for return pairs"), std::string::npos);
  EXPECT_EQ(linesStarting(second.err, "error: Temporary files tmp_RAI_survey_01.dat").size(), 1u)
      << second.err;
  EXPECT_EQ(heldAfter, heldBefore);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* name : {"survey_01_NormI.las", "survey_02_NormI.las"}) {
    EXPECT_EQ(e2e::read_bytes(dir / name), e2e::read_bytes(plain / name)) << name;
  }
  expectOnlyInputsAndWholeOutputs(dir.path());
}

// The list or the trajectory named like a temporary file of the run would
// be overwritten and removed: refused, the file as it was.
TEST_F(Signals, ListOrTrajectoryNamedLikeATemporaryFileIsRefused) {
  const struct {
    const char* renamed;  // list.txt or traj.txt
    const char* as;
    const char* what;
  } cases[] = {
      {"traj.txt", "tmp_RAI_survey_01.dat", "trajectory"},
      {"traj.txt", "tmp_RET_survey_02.dat", "trajectory"},
      {"list.txt", "tmp_RAI_survey_02.dat", "list file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.as);
    TempDir dir;
    lay(dir.path());
    fs::rename(dir / c.renamed, dir / c.as);
    const std::string before = e2e::read_text(dir / c.as);
    const bool list = std::string(c.renamed) == "list.txt";
    const e2e::SplitRun r =
        e2e::run_split(dir.path(), e2e::quote(kTool) + " " + (list ? c.as : "list.txt") + " " +
                                       (list ? "traj.txt" : c.as) + " 1 1 10 3600");
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nThe " + std::string(c.what) + " " + c.as +
                                " is the temporary file " + c.as +
                                " of this run, which the run writes and removes: rename it, or "
                                "give the temporary files another folder with -tmp DIR\n"))
        << r.out;
    EXPECT_EQ(e2e::read_text(dir / c.as), before);
  }
}

}  // namespace
