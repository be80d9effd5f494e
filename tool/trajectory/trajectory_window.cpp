/*
 * Turns each time span into an inclusive range of record indices, merges the ranges and copies
 * them out in one ordered pass.
 */
#include "trajectory/trajectory_window.h"

#include <algorithm>
#include <cstddef>
#include <utility>

std::vector<refDataStruct> trajectoryWindow(const std::vector<refDataStruct>& rd,
                                            const std::vector<TimeSpan>& spans) {
  const size_t n = rd.size();
  if (n == 0) return {};
  // Index ranges [from, to] of the records to keep.
  std::vector<std::pair<size_t, size_t>> ranges{{0, 0}, {n - 1, n - 1}};
  // Index of the first record later than t, or n when there is none.
  const auto after = [&rd](double t) {
    return static_cast<size_t>(
        std::upper_bound(rd.begin(), rd.end(), t,
                         [](double v, const refDataStruct& r) { return v < r.T; }) -
        rd.begin());
  };
  for (const TimeSpan& span : spans) {
    // Negated so that a NaN bound is skipped as well as a reversed span.
    if (!(span.first <= span.last)) continue;
    const size_t from = after(span.first);
    const size_t to = after(span.last);
    // With T = 0, 1, 2, 3, 4 and span 1.5 to 2, from is 2 and to is 3: records 1 to 3 are kept.
    ranges.emplace_back(from == 0 ? 0 : from - 1, std::min(to, n - 1));
  }
  // Overlapping or adjacent ranges joined, in index order.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<size_t, size_t>> joined;
  for (const auto& [from, to] : ranges) {
    // Sorted starts make comparing with the last range enough; merging overlaps keeps any record
    // from being copied twice.
    if (!joined.empty() && from <= joined.back().second + 1) {
      joined.back().second = std::max(joined.back().second, to);
    } else {
      joined.emplace_back(from, to);
    }
  }
  size_t kept = 0;
  for (const auto& [from, to] : joined) kept += to + 1 - from;
  std::vector<refDataStruct> window;
  window.reserve(kept);
  for (const auto& [from, to] : joined) {
    window.insert(window.end(), rd.begin() + static_cast<std::ptrdiff_t>(from),
                  rd.begin() + static_cast<std::ptrdiff_t>(to + 1));
  }
  return window;
}
