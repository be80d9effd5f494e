// End to end: a survey given as a folder or on standard input, the outputs
// written into a folder of their own (-odir), and a console without
// progress lines (-q). Each must give the report and the outputs of the
// plain run on a list file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::TempDir;

const std::string kTool = KELDARO_LAS_VORDIX;
const std::string kSimulator = KELDARO_SIMULATE_SURVEY;
const char* const kNumbers = " 1 1 10 3600";

class SurveyFolder : public testing::Test {
 protected:
  // survey/ holds the two tiles; the plain run lists them in a list file.
  static void SetUpTestSuite() {
    base_ = new TempDir;
    const fs::path survey = *base_ / "survey";
    fs::create_directory(survey);
    const e2e::RunResult r =
        e2e::run_in(survey, e2e::quote(kSimulator) + " --out . --files 2 --points 20000 --seed 5");
    ASSERT_EQ(r.status, 0) << r.output;
    fs::rename(survey / "traj.txt", *base_ / "traj.txt");
    fs::remove(survey / "list.txt");
    e2e::write_text(*base_ / "list.txt", "survey/survey_01.las survey/survey_02.las\n");
    plain_ = new e2e::SplitRun(
        e2e::run_split(base_->path(), e2e::quote(kTool) + " list.txt traj.txt" + kNumbers));
    ASSERT_EQ(plain_->status, 0) << plain_->out;
    for (const char* name : {"survey_01_NormI.las", "survey_02_NormI.las"}) {
      outputs_.push_back(e2e::read_bytes(survey / name));
      fs::remove(survey / name);
    }
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete base_;
    outputs_.clear();
  }
  // A copy of the survey and the trajectory in a fresh folder.
  static void lay(const fs::path& dir) {
    fs::copy(base_->path() / "survey", dir / "survey");
    fs::copy_file(base_->path() / "traj.txt", dir / "traj.txt");
  }
  static std::string withoutTime(const std::string& text) {
    return text.substr(0, text.rfind("\nElapsed CPU time"));
  }
  static TempDir* base_;
  static e2e::SplitRun* plain_;
  static std::vector<std::vector<uint8_t>> outputs_;
};
TempDir* SurveyFolder::base_ = nullptr;
e2e::SplitRun* SurveyFolder::plain_ = nullptr;
std::vector<std::vector<uint8_t>> SurveyFolder::outputs_;

// The folder (its LAS files by name, other files and earlier outputs left
// out), standard input from a pipe and a list from process substitution all
// give the plain run's report and outputs; the pipe can be read only once.
TEST_F(SurveyFolder, FolderAndStandardInputListTheSurvey) {
  const struct {
    const char* what;
    const char* command;
  } cases[] = {
      {"folder", " survey traj.txt"},
      {"folder with a slash", " survey/ traj.txt"},
      {"standard input", " - traj.txt < list.txt"},
      {"pipe", " - traj.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    lay(dir.path());
    e2e::write_text(dir / "list.txt", "survey/survey_01.las survey/survey_02.las\n");
    e2e::write_text(dir / "survey" / "notes.txt", "not a tile");
    e2e::write_text(dir / "survey" / "old_NormI.las", "an earlier output");
    const std::string pipe = std::string(c.what) == "pipe" ? "ls survey/*_0?.las | " : "";
    const e2e::SplitRun r =
        e2e::run_split(dir.path(), pipe + e2e::quote(kTool) + c.command + kNumbers);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(withoutTime(r.out), withoutTime(plain_->out));
    EXPECT_EQ(r.err, plain_->err);
    EXPECT_EQ(e2e::read_bytes(dir / "survey" / "survey_01_NormI.las"), outputs_[0]);
    EXPECT_EQ(e2e::read_bytes(dir / "survey" / "survey_02_NormI.las"), outputs_[1]);
  }
}

TEST_F(SurveyFolder, ListsThatNameNoFileAreRefused) {
  TempDir dir;
  fs::create_directory(dir / "empty");
  e2e::write_text(dir / "empty" / "readme.txt", "no tiles here");
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {" empty traj.txt", "\nInvalid contents in empty\n"},
      {" - traj.txt < /dev/null", "\nInvalid contents in -\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const e2e::SplitRun r = e2e::run_split(dir.path(), e2e::quote(kTool) + c.command + kNumbers);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
  }
}

// -odir writes the outputs, the same bytes, into a folder it creates; the
// survey folder gets nothing. A failed run removes the folder it created.
TEST_F(SurveyFolder, OutputFolderTakesTheOutputs) {
  TempDir dir;
  lay(dir.path());
  const e2e::SplitRun r = e2e::run_split(
      dir.path(), e2e::quote(kTool) + " survey traj.txt" + kNumbers + " -odir out/normalised");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(withoutTime(r.out), withoutTime(plain_->out));
  EXPECT_EQ(e2e::read_bytes(dir / "out/normalised/survey_01_NormI.las"), outputs_[0]);
  EXPECT_EQ(e2e::read_bytes(dir / "out/normalised/survey_02_NormI.las"), outputs_[1]);
  EXPECT_FALSE(fs::exists(dir / "survey" / "survey_01_NormI.las"));

  // Two inputs of one name in two folders would share an output.
  fs::create_directory(dir / "other");
  fs::copy_file(dir / "survey" / "survey_01.las", dir / "other" / "survey_01.las");
  e2e::write_text(dir / "list.txt", "survey/survey_01.las other/survey_01.las\n");
  const e2e::SplitRun clash = e2e::run_split(
      dir.path(), e2e::quote(kTool) + " list.txt traj.txt" + kNumbers + " -odir fresh");
  EXPECT_EQ(clash.status, 255);
  EXPECT_TRUE(
      clash.out.ends_with("\nOutput file fresh/survey_01_NormI.las would be written for "
                          "both survey/survey_01.las and other/survey_01.las\n"))
      << clash.out;
  EXPECT_FALSE(fs::exists(dir / "fresh"));
}

// -q leaves out the progress lines and nothing else: the plain run's
// console without them.
TEST_F(SurveyFolder, QuietRunPrintsEverythingButTheProgress) {
  TempDir dir;
  lay(dir.path());
  const e2e::SplitRun r =
      e2e::run_split(dir.path(), e2e::quote(kTool) + " survey traj.txt" + kNumbers + " -q");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(r.out.find("..."), std::string::npos) << r.out;
  for (const char* kept :
       {"Reference Data", "File:                               survey/survey_02.las", "Found ",
        "Total:", "Optimal Range Normalization Exponent:", "Elapsed CPU time"}) {
    EXPECT_NE(r.out.find(kept), std::string::npos) << kept;
  }
  // The report, from its summary to the exponent, byte for byte.
  auto report = [](const std::string& text) {
    const size_t from = text.find("Summary:");
    const size_t to = text.find('\n', text.find("Optimal Range Normalization Exponent:"));
    return from == std::string::npos ? std::string() : text.substr(from, to - from);
  };
  EXPECT_EQ(report(r.out), report(plain_->out));
  EXPECT_FALSE(report(r.out).empty());
  EXPECT_EQ(r.err, plain_->err);
}

}  // namespace
