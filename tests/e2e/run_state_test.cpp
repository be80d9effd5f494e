// Runs one after another in one process, each put back with the one reset
// of the run state, against the same runs each in a fresh process: every
// figure, every console line and every output byte must agree.
#include "run/run_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "run/one_process_run.h"

namespace {

using namespace e2e;

const std::string kTool = KELDARO_LAS_VORDIX;

struct SurveyRun {
  std::string simulation;  // simulator options
  std::string options;     // tool options after the six arguments
};

std::string withoutElapsedTime(const std::string& text) {
  return std::regex_replace(text, std::regex("Elapsed CPU time [0-9.]+"), "Elapsed CPU time");
}

// Every file the run left in dir, with its bytes, in name order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> filesIn(const fs::path& dir) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files.emplace_back(fs::relative(entry.path(), dir).string(), read_bytes(entry.path()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Outcome {
  int status = 0;
  std::string out;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

// The run in this process, after the reset, with dir as working folder.
Outcome runHere(const fs::path& dir, std::vector<std::string> arguments) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  // The program's name as the run alone has it: the -qc record holds it.
  std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  Outcome outcome;
  resetRunState();
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  outcome.status = runInOneProcess(static_cast<int>(argv.size()) - 1, argv.data());
  std::fflush(stdout);
  outcome.out = withoutElapsedTime(testing::internal::GetCapturedStdout());
  fs::current_path(before);
  outcome.files = filesIn(dir);
  return outcome;
}

Outcome runAlone(const fs::path& dir, const std::vector<std::string>& arguments) {
  std::string command = quote(kTool);
  for (const std::string& word : arguments) command += " " + quote(word);
  const SplitRun r = run_split(dir, command);
  return {r.status, withoutElapsedTime(r.out), filesIn(dir)};
}

std::vector<std::string> argumentsOf(const fs::path& dir, const SurveyRun& run) {
  std::string simulated;
  simulate_in(dir, run.simulation, &simulated);
  std::vector<std::string> arguments;
  std::istringstream words(simulated + " " + run.options);
  for (std::string word; words >> word;) arguments.push_back(word);
  return arguments;
}

TEST(RunState, RunsInOneProcessEqualEachRunAlone) {
  // A gain model with its JSON record, then a plain run of another survey,
  // then a gain model again with another exponent: what one run keeps must
  // not reach the next.
  const std::vector<SurveyRun> runs = {
      {"--files 2 --points 20000 --passes 4 --exponent 2 --line-gains 1,0.6,1.2 --seed 7",
       "-gains -qc qc.json"},
      {"--files 3 --points 15000 --exponent 1.5 --seed 11", ""},
      {"--files 2 --points 20000 --passes 3 --exponent 1.2 --line-gains 0.8,1.1 --seed 5",
       "-gains -e 1.5 -qc qc.json"},
  };
  // Each survey is simulated twice, into a folder for its run alone and
  // one for its run here (the simulator is deterministic).
  std::vector<TempDir> alone(runs.size());
  std::vector<TempDir> here(runs.size());
  std::vector<std::vector<std::string>> arguments;
  std::vector<Outcome> expected;
  for (size_t k = 0; k < runs.size(); ++k) {
    arguments.push_back(argumentsOf(alone[k].path(), runs[k]));
    ASSERT_EQ(argumentsOf(here[k].path(), runs[k]), arguments.back());
    expected.push_back(runAlone(alone[k].path(), arguments.back()));
    ASSERT_EQ(expected.back().status, 0) << expected.back().out;
  }
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(runs[k].options);
    const Outcome got = runHere(here[k].path(), arguments[k]);
    EXPECT_EQ(got.status, expected[k].status);
    EXPECT_EQ(got.out, expected[k].out);
    ASSERT_EQ(got.files.size(), expected[k].files.size());
    for (size_t f = 0; f < got.files.size(); ++f) {
      EXPECT_EQ(got.files[f].first, expected[k].files[f].first);
      EXPECT_TRUE(got.files[f].second == expected[k].files[f].second) << got.files[f].first;
    }
  }
  resetRunState();
}

}  // namespace
