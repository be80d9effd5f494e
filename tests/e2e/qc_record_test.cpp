// End to end: the -qc record of a run, checked against the JSON Schema in
// docs/qc.schema.json (which docs/user/qc.md follows key by key) and against what
// the run printed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "json_schema.h"

namespace {

namespace fs = std::filesystem;
using e2e::quote;
using e2e::read_text;
using e2e::run_split;
using e2e::SplitRun;
using e2e::TempDir;

// The paths are fixed at compile time by macros: the two programs the tests start, and the source
// tree whose docs they read.
const std::string kTool = KELDARO_LAS_VORDIX;
const std::string kSimulator = KELDARO_SIMULATE_SURVEY;
const fs::path kSource = KELDARO_SOURCE_DIR;

// Parsed afresh on each call. Malformed text makes parse throw, so a broken schema fails the
// calling test instead of accepting everything.
nlohmann::json schema() {
  return nlohmann::json::parse(read_text(kSource / "docs/qc.schema.json"));
}

// The tests share one simulated survey and one folder, so records of earlier runs stay there. Each
// test makes the record it reads before reading it, and each run in this folder is given -n, so
// the tests do not depend on their order.
class QcRecord : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const e2e::RunResult r = e2e::run_in(
        dir_->path(),
        quote(kSimulator) + " --out . --files 2 --points 3000 --seed 5 --line-gains 1,0.6");
    ASSERT_EQ(r.status, 0) << r.output;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static SplitRun run(const std::string& options) {
    // The words here are repeated in the command_line check of the first test: change both
    // together. The 3600 is what the record calls max_time_difference.
    return run_split(dir_->path(), quote(kTool) + " list.txt traj.txt 1 1 10 3600 " + options);
  }
  static TempDir* dir_;
};

TempDir* QcRecord::dir_ = nullptr;

// The lines of text that begin with prefix, without it.
std::vector<std::string> linesAfter(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 matches at the start of the line only. With the prefix "warning: ",
    // the lines "warning: a", "note" and "warning: b" give "a" and "b".
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

TEST_F(QcRecord, ARunRecordsItselfAsTheSchemaSays) {
  // -e without -gains warns: the warning is part of the record.
  for (const std::string options : {"-n -e 2 -qc qc.json", "-n -gains -qc sub.json"}) {
    SCOPED_TRACE(options);
    // The record's name is the last word, "qc.json" for the first case, so each options string has
    // to end with the name given to -qc.
    const std::string name = options.substr(options.rfind(' ') + 1);
    const SplitRun r = run(options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json qc = nlohmann::json::parse(read_text(dir_->path() / name));
    const std::vector<std::string> problems = e2e::SchemaValidator(schema()).problems(qc);
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);

    EXPECT_EQ(qc["tool"]["name"], "LAS_Vordix");
    EXPECT_EQ(qc["tool"]["version"], KELDARO_VERSION);
    // Splitting the options at spaces rebuilds what the shell passed on, as long as no option
    // holds quotes or a space.
    std::vector<std::string> words = {kTool, "list.txt", "traj.txt", "1", "1", "10", "3600"};
    std::istringstream more(options);
    for (std::string w; more >> w;) words.push_back(w);
    EXPECT_EQ(qc["command_line"].get<std::vector<std::string>>(), words);
    EXPECT_EQ(qc["arguments"]["max_time_difference"], 3600.0);
    EXPECT_EQ(qc["options"]["no_normalization"], true);
    EXPECT_EQ(qc["options"]["qc"], name);
    // The trajectory: one record a line.
    const std::string trajectory = read_text(dir_->path() / "traj.txt");
    // Counting newlines gives the number of records only if the last line ends with one too.
    EXPECT_EQ(qc["trajectory"]["records"], std::count(trajectory.begin(), trajectory.end(), '\n'));
    // The report's figures, as printed with three decimals.
    const std::vector<std::string> exponentLine =
        linesAfter(r.out, "Optimal Range Normalization Exponent:");
    ASSERT_EQ(exponentLine.size(), 1u) << r.out;
    // Half a unit of the third decimal is the most that rounding can move the figure: 2.0374
    // prints as 2.037, which is 0.0004 off.
    EXPECT_NEAR(qc["report"]["exponent"].get<double>(), std::stod(exponentLine[0]), 0.0005);
    EXPECT_EQ(qc["report"]["exponent"], qc["exponent"]);
    // Compares number, order and text of the warnings, so one printed but not recorded fails, and
    // the reverse.
    EXPECT_EQ(qc["warnings"].get<std::vector<std::string>>(), linesAfter(r.err, "warning: "));
    EXPECT_EQ(qc["pair_difference_specified"], qc["pair_difference_exponent_only"]);
    if (qc["options"]["gains"].get<bool>()) {
      ASSERT_EQ(qc["lines"].size(), qc["line_gains"].size());
      for (const auto& line : qc["lines"]) {
        // JSON object keys are strings, so the numeric id becomes text before it can look up the
        // line's gain and pairs.
        const std::string id = std::to_string(line["point_source_id"].get<int>());
        EXPECT_EQ(line["gain"], qc["line_gains"][id]);
        EXPECT_EQ(line["pairs_with_other_lines"], qc["line_pairs"][id]);
        // Nothing was written (-n): no factor was applied.
        EXPECT_TRUE(line["factor_applied"].is_null()) << id;
      }
      EXPECT_EQ(qc["classes"].size(), 4u);
    } else {
      EXPECT_EQ(qc["warnings"].size(), 1u);
    }
  }
  // Written through a temporary name: nothing but the record is left.
  for (const fs::directory_entry& e : fs::directory_iterator(dir_->path())) {
    EXPECT_EQ(e.path().filename().string().find(".json."), std::string::npos) << e.path();
  }
}

// The record says how the run ended, with every warning of the run: the
// model's, printed after the report, and a failure at the outputs.
TEST_F(QcRecord, TheRecordSaysHowTheRunEnded) {
  // Thresholds of 0.1 in place of 1 leave so few pairs that the model warns, yet the run still
  // completes.
  const SplitRun few =
      run_split(dir_->path(), quote(kTool) + " list.txt traj.txt 0.1 0.1 10 3600 -n -qc few.json");
  ASSERT_EQ(few.status, 0) << few.out << few.err;
  const nlohmann::json qc = nlohmann::json::parse(read_text(dir_->path() / "few.json"));
  EXPECT_EQ(qc["outcome"], "complete");
  EXPECT_EQ(qc["warnings"].get<std::vector<std::string>>(), linesAfter(few.err, "warning: "));
  // Has to stop the test here, since the next line reads element 0.
  ASSERT_FALSE(qc["warnings"].empty());
  EXPECT_EQ(qc["warnings"][0].get<std::string>().rfind("the model rests on ", 0), 0u);

  // Skipping ends the test at this point, but a failure of the checks above still counts.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // A LAS 1.4 file whose extended records the free-space check does not
  // count: its output fills the disk after the report.
  TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=3m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  }
  // A format 6 record takes at least 30 bytes, so the points need 600000. Twice that fits in the
  // 3145728 bytes of the disk; input and output with their extended records do not.
  const e2e::RunResult made = e2e::run_in(
      disk, quote(kSimulator) +
                " --out . --files 1 --points 20000 --version 1.4 --format 6 --evlr 1000000");
  // The record goes to dir, outside the small disk, so that it can still be written once that disk
  // is full.
  const SplitRun full = run_split(
      disk, quote(kTool) + " list.txt traj.txt 1 1 10 3600 -qc " + (dir / "full.json").string());
  ::umount(disk.c_str());
  // Checked only after the unmount: a failed assertion leaves the test at once and would otherwise
  // leave the disk mounted.
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(full.status, 255) << full.out;
  const std::vector<std::string> errors = linesAfter(full.err, "error: ");
  ASSERT_EQ(errors.size(), 1u) << full.err;
  const nlohmann::json failed = nlohmann::json::parse(read_text(dir / "full.json"));
  EXPECT_EQ(failed["outcome"], errors[0]);
  EXPECT_NE(errors[0].find("No space left on device"), std::string::npos) << errors[0];
}

TEST_F(QcRecord, TheOptionsBlockNamesEveryOptionGiven) {
  const SplitRun r = run(
      "-tr -n -gains -e 2.5 -incidence cos -knots 10 -robust huber -qc all.json -html page.html "
      "-tmp .");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json qc = nlohmann::json::parse(read_text(dir_->path() / "all.json"));
  // Compares the whole object, so an option that was not given must be absent. Key order does not
  // matter, and 10 equals 10.0.
  EXPECT_EQ(qc["options"], nlohmann::json::parse(R"({
      "truncate": true, "no_normalization": true, "gains": true, "gain_range_exponent": 2.5,
      "incidence": "cos", "knots": 10.0, "robust": "huber", "qc": "all.json",
      "html": "page.html", "tmp": "."})"));
  e2e::SchemaValidator validator(schema());
  EXPECT_EQ(validator.problems(qc), std::vector<std::string>{});
}

TEST_F(QcRecord, TheSchemaRefusesWhatItDoesNotDescribe) {
  const SplitRun r = run("-n -qc qc.json");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json good = nlohmann::json::parse(read_text(dir_->path() / "qc.json"));
  e2e::SchemaValidator validator(schema());
  // The unchanged record must pass first, or the refusals below could come from some other
  // problem.
  ASSERT_TRUE(validator.problems(good).empty());
  const struct {
    const char* what;
    nlohmann::json::json_pointer at;
    nlohmann::json value;
  } changes[] = {
      {"an undocumented key", nlohmann::json::json_pointer("/unknown"), 1},
      {"a count that is not a whole number", nlohmann::json::json_pointer("/pairs"), 1.5},
      {"a negative count", nlohmann::json::json_pointer("/trajectory/records"), -3},
      {"a number as text", nlohmann::json::json_pointer("/files/0/pairs"), "7"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    nlohmann::json bad = good;
    // A pointer to an absent key, such as /unknown, adds it; the others replace a value. Each
    // change starts from a fresh copy, so it is judged alone.
    bad[c.at] = c.value;
    EXPECT_FALSE(validator.problems(bad).empty());
  }
  nlohmann::json missing = good;
  missing.erase("warnings");
  EXPECT_FALSE(validator.problems(missing).empty());
}

// Every key the schema describes, at any depth.
void keysOf(const nlohmann::json& schema, std::set<std::string>& keys) {
  // A subschema may also be plain true or false, which has no keys to collect.
  if (!schema.is_object()) return;
  if (schema.contains("properties")) {
    for (const auto& [key, member] : schema["properties"].items()) {
      keys.insert(key);
      keysOf(member, keys);
    }
  }
  // Steps into array elements: an array "files" whose items have the property "pairs" yields both
  // names. The set keeps a name found at several places once.
  if (schema.contains("items")) keysOf(schema["items"], keys);
}

// Needs no survey, hence no fixture.
TEST(QcRecordDocumentation, TheUserReferenceNamesEveryKey) {
  std::set<std::string> keys;
  keysOf(schema(), keys);
  const std::string reference = read_text(kSource / "docs/user/qc.md");
  for (const std::string& key : keys) {
    // The backticks make the whole name match: `line_pairs` in the text does not count as a
    // mention of `pairs`.
    EXPECT_NE(reference.find("`" + key + "`"), std::string::npos) << key;
  }
}

}  // namespace
