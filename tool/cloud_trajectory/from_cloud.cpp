/*
 * Runs from-cloud from a list of point files to one trajectory text. Returns are read into lines,
 * cut at long gaps, given corrected scan angles and rebuilt one by one; each result passes a
 * plausibility test that may swap in the other method. The lines that remain are sorted by time
 * and merged into one series of records with strictly rising times. A line that cannot be placed
 * costs a warning and is skipped, and the run fails only when none is left.
 */
#include "cloud_trajectory/from_cloud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/protected_output.h"
#include "base/warning.h"
#include "cloud_trajectory/cloud_options.h"
#include "cloud_trajectory/line_gaps.h"
#include "cloud_trajectory/line_rebuild.h"
#include "cloud_trajectory/scan_angle_ranks.h"
#include "cloud_trajectory/track_plausibility.h"
#include "las/listed_inputs.h"
#include "trajectory/trajectory_writer.h"

namespace {

// Scan samples kept in all, for lines placed by their scan angles: a few
// thousand per line fix a straight track.
constexpr uint64_t kMaxScanSamples = 400'000;

void printLine(const LineResult& r) {
  const char* method = r.method == LineMethod::kPulses ? "pulses"
                       : r.method == LineMethod::kScanAngles
                           ? (r.sign > 0 ? "scan angles +" : "scan angles -")
                           : "not placed";
  // The dash stays for a line that was not placed.
  char residual[32] = "-";
  if (r.method == LineMethod::kPulses)
    std::snprintf(residual, sizeof residual, "%.3f units", r.medianResidual);
  if (r.method == LineMethod::kScanAngles) {
    std::snprintf(residual, sizeof residual, "%.2f deg", r.medianResidual);
  }
  std::printf("%6u %17.6f %17.6f %9zu %6zu/%-6zu %-14s %s\n", r.source, r.firstTime, r.lastTime,
              r.pulses, r.windowsSolved, r.windows, method, residual);
}

const char* methodName(LineMethod m) {
  return m == LineMethod::kPulses ? "its pulses" : "its scan angles";
}

// Keeps r if its track is plausible, else puts in its place the track by
// the other method where that one is; false (r then placed by neither) when
// neither is, with a warning naming the figures.
bool keptPlausible(LineResult& r, const LineReturns& line, const CloudOptions& o) {
  // An empty text means plausible; otherwise it holds the reason, which the warnings quote.
  const std::string why = implausibility(r, line);
  if (why.empty()) return true;
  const LineMethod other =
      r.method == LineMethod::kPulses ? LineMethod::kScanAngles : LineMethod::kPulses;
  LineResult second = rebuildLineBy(r.source, line, o, other);
  const std::string whyNot =
      second.method == LineMethod::kNone ? "it places no track" : implausibility(second, line);
  if (whyNot.empty()) {
    // The warning comes before the move because r.method must still name the method that failed.
    warn("line %u: its track by %s is implausible (%s): rebuilt by %s", r.source,
         methodName(r.method), why.c_str(), methodName(other));
    r = std::move(second);
    return true;
  }
  warn(
      "line %u (GPS time %.6f to %.6f): its track by %s is implausible (%s), and by %s too (%s): "
      "left out, its returns stay outside the trajectory",
      r.source, line.firstTime, line.lastTime, methodName(r.method), why.c_str(), methodName(other),
      whyNot.c_str());
  // Only the method and the records are reset: the times and counts stay for the table row that
  // the caller prints.
  r.method = LineMethod::kNone;
  r.records.clear();
  return false;
}

}  // namespace

void keepHeightsApart(std::vector<refDataStruct>& records) {
  if (records.size() < 2) return;
  // Compared as written: to 0.1 mm.
  const auto written = [](double z) { return std::round(z * 1e4); };
  // One height that differs in its fourth decimal is enough to leave the records alone. 1200.00001
  // and 1200.00002 both round to 12000000 and count as equal.
  for (const refDataStruct& r : records) {
    if (written(r.Z) != written(records.front().Z)) return;
  }
  records.back().Z += 1e-4;
}

int runFromCloud(int count, char** args) {
  const CloudOptions o = parseCloudOptions(count, args);
  const std::string output = args[1];
  // The output is checked against the list and its inputs before the long work starts.
  refuseUnsafeOutput(output, "the output file", readListAsInputs(args[0], "the list file"));
  // Reading and cutting get the same gap, 10 s for the default window of 1 s.
  const double gap = gapThatCuts(o.window);
  auto lines = cutAtGaps(readLines(kMaxScanSamples, gap), gap);
  for (auto& [source, line] : lines) fixScanAnglesOfLine(source, line);
  std::printf("%6s %17s %17s %9s %13s %-14s %s\n", "Line", "First time", "Last time", "Pulses",
              "Windows", "Method", "Median residual");
  std::vector<LineResult> placed;
  for (const auto& [source, line] : lines) {
    LineResult r = rebuildLine(source, line, o);
    // keptPlausible has already warned about a line it rejects, so this branch prints the row and
    // skips the warning below.
    if (r.method != LineMethod::kNone && !keptPlausible(r, line, o)) {
      printLine(r);
      continue;
    }
    printLine(r);
    if (r.method == LineMethod::kNone) {
      warn(
          "line %u (%llu returns, GPS time %.6f to %.6f): placed neither by its %zu pulses with "
          "two or more returns nor by its scan angles; its returns stay outside the trajectory",
          source, static_cast<unsigned long long>(line.returns), line.firstTime, line.lastTime,
          r.pulses);
      continue;
    }
    placed.push_back(std::move(r));
  }
  if (placed.empty())
    fail("\nNo flight line of %s could be placed: no trajectory written\n", args[0]);
  // The merge only appends, so it needs the lines in order of their first time.
  std::sort(placed.begin(), placed.end(),
            [](const LineResult& a, const LineResult& b) { return a.firstTime < b.firstTime; });
  std::vector<refDataStruct> records;
  for (size_t k = 0; k < placed.size(); ++k) {
    const LineResult& r = placed[k];
    // Lines flown at the same time cannot share one trajectory: the later
    // line keeps only its records after the earlier one's.
    const double after = records.empty() ? -HUGE_VAL : records.back().T;
    if (k > 0 && r.firstTime <= placed[k - 1].lastTime) {
      warn(
          "lines %u and %u overlap in time (%.6f to %.6f): one trajectory holds one sensor, so "
          "line %u keeps only its records after %.6f",
          placed[k - 1].source, r.source, r.firstTime, std::min(r.lastTime, placed[k - 1].lastTime),
          r.source, after);
    }
    // The strict comparison also matters for lines that do not overlap, since a track is sampled
    // slightly past its ends. At 10 Hz a line ending at 100.04 has a last record at 100.1, and one
    // starting at 100.06 begins at 100.0: its records at 100.0 and 100.1 are dropped.
    for (const refDataStruct& rec : r.records) {
      if (rec.T > after) records.push_back(rec);
    }
  }
  // This has to follow the merge, because it judges the heights of the whole trajectory.
  keepHeightsApart(records);
  writeTrajectoryText(output, records);
  std::printf("Written: %s, %zu records at %g Hz\n", output.c_str(), records.size(), o.rate);
  return 0;
}
