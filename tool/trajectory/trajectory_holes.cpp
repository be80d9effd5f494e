/*
 * Derives from the record spacing the gap that counts as a hole, then merges and reports the
 * returns placed in such gaps. The run's threshold sits in one file-local optional, recomputed
 * when empty.
 */
#include "trajectory/trajectory_holes.h"

#include <algorithm>
#include <new>
#include <optional>

#include "base/console.h"
#include "base/warning.h"

double trajectoryHoleThreshold(const std::vector<refDataStruct>& rd) {
  if (rd.size() < 2) return 1.0;
  std::vector<double> intervals;
  try {
    intervals.resize(rd.size() - 1);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for the intervals between trajectory records");
  }
  for (size_t k = 1; k < rd.size(); ++k) intervals[k - 1] = rd[k].T - rd[k - 1].T;
  // Only the middle value needs its sorted place. An even count takes the upper middle: intervals
  // 0.1, 0.1, 0.2, 0.4 give 0.2, so 4 s.
  const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
  std::nth_element(intervals.begin(), middle, intervals.end());
  return std::max(1.0, 20.0 * *middle);
}

namespace {
std::optional<double> keptThreshold;
}  // namespace

// The kept value does not follow later changes to _rd; keep or forget it again after them.
void keepRunHoleThreshold() { keptThreshold = trajectoryHoleThreshold(_rd); }

void forgetRunHoleThreshold() { keptThreshold.reset(); }

double runHoleThreshold() { return keptThreshold ? *keptThreshold : trajectoryHoleThreshold(_rd); }

void HoleTally::add(const HoleTally& other) {
  returns += other.returns;
  if (other.widestSeconds > widestSeconds) {
    widestSeconds = other.widestSeconds;
    widest = other.widest;
  }
}

void warnAboutHoles(const std::string& lasName, const std::vector<refDataStruct>& rd,
                    const HoleTally& tally, double threshold) {
  // Past this check, with a threshold of 0 or more, widest is at least 1, so widest - 1 cannot
  // wrap.
  if (tally.returns == 0) return;
  warn(
      "%s: %llu returns lie across holes in the trajectory (records more than %g s apart); the "
      "widest runs from %.6f to %.6f (%.3f s): their sensor positions are interpolated across "
      "it, check the trajectory for missing records",
      lasName.c_str(), static_cast<unsigned long long>(tally.returns), threshold,
      rd[tally.widest - 1].T, rd[tally.widest].T, tally.widestSeconds);
}
