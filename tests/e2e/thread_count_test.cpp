// The run's parallel work is cut into parts by the steps, never by the
// number of threads: a survey run on 1, 2 or 3 threads (LAS_VORDIX_THREADS)
// prints the same and writes the same bytes.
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

// The QC page without the time it was made.
std::vector<uint8_t> withoutTime(const std::vector<uint8_t>& page) {
  static const std::regex time("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC");
  const std::string masked =
      std::regex_replace(std::string(page.begin(), page.end()), time, "@TIME@");
  return {masked.begin(), masked.end()};
}

// Simulates the survey in a fresh folder, runs the tool there and keeps
// what it printed and every file the folder then holds.
Outcome runOn(const std::string& threads, const std::string& environment,
              const std::string& options) {
  TempDir dir;
  std::string arguments;
  e2e::simulate_in(dir.path(), "--files 3 --points 40000 --seed 7 --noise 0.05", &arguments);
  const e2e::SplitRun r =
      e2e::run_split(dir.path(), "LAS_VORDIX_THREADS=" + threads + " " + environment + " " +
                                     quote(kTool) + " " + arguments + " " + options);
  Outcome o{r.status, withoutTimes(r.out), r.err, {}};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path())) {
    if (e.is_regular_file()) {
      const std::string name = fs::relative(e.path(), dir.path()).string();
      const std::vector<uint8_t> bytes = e2e::read_bytes(e.path());
      o.files[name] = name == "qc.html" ? withoutTime(bytes) : bytes;
    }
  }
  return o;
}

TEST(ThreadCount, OutputsAreTheSameByteForByteOnOneTwoOrThreeThreads) {
  const struct {
    const char* environment;
    const char* options;
  } cases[] = {
      {"", "-gains -qc qc.json -html qc.html"},
      {"LAS_VORDIX_PAIR_MEMORY=1", "-gains -qc qc.json"},  // pairs re-read from their files
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.environment) + " " + c.options);
    const Outcome one = runOn("1", c.environment, c.options);
    ASSERT_EQ(one.status, 0) << one.out << one.err;
    ASSERT_GT(one.files.size(), 5u);
    for (const char* threads : {"2", "3"}) {
      SCOPED_TRACE(std::string(threads) + " threads");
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
