// The run's parallel work is cut into parts by the steps, never by the
// number of threads: a survey run on 1, 2, 3 or 8 threads (-threads, or
// LAS_VORDIX_THREADS) or on the CPUs the run may use prints the same and
// writes the same bytes.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::quote;
using e2e::TempDir;

const std::string kTool = KELDARO_LAS_VORDIX;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::vector<uint8_t>> files;
};

// Standard output without its CPU time, the one line that differs by run.
std::string withoutTimes(const std::string& out) {
  std::istringstream lines(out);
  std::string kept, line;
  while (std::getline(lines, line)) {
    if (line.find("Elapsed CPU time") == std::string::npos) kept += line + '\n';
  }
  return kept;
}

// A QC page or record without the time it was made and the -threads words
// of the command line it gives.
std::vector<uint8_t> masked(const std::vector<uint8_t>& page) {
  static const std::regex time("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC");
  static const std::regex threads(",\\s*\"-threads\",\\s*\"\\d+\"| -threads \\d+");
  std::string text = std::regex_replace(std::string(page.begin(), page.end()), time, "@TIME@");
  text = std::regex_replace(text, threads, "");
  return {text.begin(), text.end()};
}

// Simulates the survey in a fresh folder, runs the tool there and keeps
// what it printed and every file the folder then holds. threads: options or
// environment that set the threads.
Outcome runOn(const std::string& threads, const std::string& environment,
              const std::string& options) {
  const bool option = threads.starts_with("-threads");
  TempDir dir;
  std::string arguments;
  e2e::simulate_in(dir.path(), "--files 3 --points 40000 --seed 7 --noise 0.05", &arguments);
  const e2e::SplitRun r =
      e2e::run_split(dir.path(), (option ? "" : threads) + " " + environment + " " +
                                     quote(kTool) + " " + arguments + " " + options + " " +
                                     (option ? threads : ""));
  Outcome o{r.status, withoutTimes(r.out), r.err, {}};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path())) {
    if (e.is_regular_file()) {
      const std::string name = fs::relative(e.path(), dir.path()).string();
      const std::vector<uint8_t> bytes = e2e::read_bytes(e.path());
      o.files[name] = name == "qc.html" || name == "qc.json" ? masked(bytes) : bytes;
    }
  }
  return o;
}

TEST(ThreadCount, OutputsAreTheSameByteForByteOnAnyNumberOfThreads) {
  const struct {
    const char* environment;
    const char* options;
  } cases[] = {
      {"", "-gains -qc qc.json -html qc.html"},
      {"LAS_VORDIX_PAIR_MEMORY=1", "-gains -qc qc.json"},  // pairs re-read from their files
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.environment) + " " + c.options);
    const Outcome one = runOn("-threads 1", c.environment, c.options);
    ASSERT_EQ(one.status, 0) << one.out << one.err;
    ASSERT_GT(one.files.size(), 5u);
    for (const char* threads : {"-threads 2", "-threads 3", "-threads 8", "LAS_VORDIX_THREADS=5", ""}) {
      SCOPED_TRACE(threads);
      const Outcome more = runOn(threads, c.environment, c.options);
      EXPECT_EQ(more.status, one.status);
      EXPECT_EQ(more.out, one.out);
      EXPECT_EQ(more.err, one.err);
      ASSERT_EQ(more.files.size(), one.files.size());
      for (const auto& [name, bytes] : one.files) {
        SCOPED_TRACE(name);
        const auto found = more.files.find(name);
        ASSERT_NE(found, more.files.end());
        EXPECT_TRUE(found->second == bytes);
      }
    }
  }
}

}  // namespace
