/*
 * Splits each line into the stretches between long pauses in its returns. cutAtGaps joins the
 * per-second bins into spans, passes a line with no gap through whole, and otherwise warns and has
 * partOf copy each span's bins, beams and samples into a line of its own.
 */
#include "cloud_trajectory/line_gaps.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/warning.h"

namespace {

// The part of line from first to last (GPS times, both in).
LineReturns partOf(const LineReturns& line, double first, double last) {
  LineReturns part;
  part.firstTime = first;
  part.lastTime = last;
  for (const auto& [second, bin] : line.seconds) {
    // Spans are built from whole bins, so a bin lies inside one span or outside it and its returns
    // are never divided.
    if (bin.first >= first && bin.last <= last) {
      part.returns += bin.returns;
      part.seconds.emplace(second, bin);
    }
  }
  for (const PulseBeam& b : line.beams) {
    if (b.time >= first && b.time <= last) part.beams.push_back(b);
  }
  for (const ScanSample& s : line.samples) {
    if (s.time >= first && s.time <= last) part.samples.push_back(s);
  }
  return part;
}

}  // namespace

// A window of 0.5 s gives 10 s, one of 3 s gives 30 s.
double gapThatCuts(double window) { return std::max(10.0, 10 * window); }

std::vector<std::pair<uint16_t, LineReturns>> cutAtGaps(std::map<uint16_t, LineReturns> lines,
                                                        double gap) {
  std::vector<std::pair<uint16_t, LineReturns>> out;
  for (auto& [source, line] : lines) {
    // The spans between gaps, from the seconds that hold returns.
    std::vector<std::pair<double, double>> spans;
    // This needs the seconds in ascending order. A pause of exactly gap cuts: with gap 10, a bin
    // ending at 105.5 and the next starting at 115.5 fall into two spans.
    for (const auto& [second, bin] : line.seconds) {
      if (!spans.empty() && bin.first - spans.back().second < gap) {
        spans.back().second = std::max(spans.back().second, bin.last);
      } else {
        spans.push_back({bin.first, bin.last});
      }
    }
    if (spans.size() <= 1) {
      out.emplace_back(source, std::move(line));
      continue;
    }
    std::string gaps;
    // The first few gaps name the rest.
    constexpr size_t kNamed = 5;
    for (size_t k = 1; k < spans.size() && k <= kNamed; ++k) {
      gaps += formatted("%s%.6f to %.6f", k > 1 ? ", " : "", spans[k - 1].second, spans[k].first);
    }
    // Eight spans have seven gaps: five are named, then "and 2 more".
    if (spans.size() - 1 > kNamed) gaps += formatted(" and %zu more", spans.size() - 1 - kNamed);
    warn(
        "line %u has no returns for %zu gaps of %g s or more (%s): it is rebuilt as %zu separate "
        "tracks; its PointSourceID may be shared by several passes (0 on every return of many "
        "exports)",
        source, spans.size() - 1, gap, gaps.c_str(), spans.size());
    for (const auto& [first, last] : spans) out.emplace_back(source, partOf(line, first, last));
  }
  return out;
}
