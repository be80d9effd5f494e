/*
 * Counts returns per line in logarithmic histograms of fixed size, so that tallies from several
 * files add up bin by bin, and reads medians back from them. Both add and merge reach a line
 * through lineOf, which keeps the lines sorted by id. medianIntensity and lineMedians invert
 * intensityBin and ratioBin, so a change to the binning must be made on both sides.
 */
#include "raster/line_tallies.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// log2 of every 16-bit intensity (0 for 0, which never enters a ratio). On
// the heap at first use: as a constant the compiler would fold it into half
// a megabyte of the program.
const std::vector<double>& log2Table() {
  // A local static is initialised once even when several threads arrive together.
  static const std::vector<double> table = [] {
    std::vector<double> t(65536, 0.0);
    for (size_t v = 1; v < t.size(); ++v) t[v] = std::log2(static_cast<double>(v));
    return t;
  }();
  return table;
}

// Bin 0 is kept for intensity 0, so the logarithmic bins start at 1: intensity 1 has log2 0 and
// lands in bin 1.
size_t intensityBin(uint16_t v) {
  if (v == 0) return 0;
  const double bin = std::floor(log2Table()[v] * LineTallies::kIntensityScale);
  return std::min(LineTallies::kIntensityBins - 1, 1 + static_cast<size_t>(bin));
}

size_t ratioBin(uint16_t before, uint16_t after) {
  constexpr double top = static_cast<double>(LineTallies::kRatioBins - 1);
  if (after == 0) return 0;
  // The offset puts equal intensities in bin kRatioOctaves * kRatioScale and leaves room below for
  // ratios under 1. Ratios beyond the range gather in the end bins. The caller must keep out a
  // before of 0.
  const double at =
      std::floor((log2Table()[after] - log2Table()[before]) * LineTallies::kRatioScale) +
      LineTallies::kRatioOctaves * LineTallies::kRatioScale;
  return static_cast<size_t>(std::clamp(at, 0.0, top));
}

// The bin position (bin and fraction within it) where the count reaches half
// the total, interpolated within the bin; not a number without counts.
double medianPosition(const std::vector<uint64_t>& counts) {
  uint64_t total = 0;
  for (const uint64_t c : counts) total += c;
  if (total == 0) return std::numeric_limits<double>::quiet_NaN();
  const double half = static_cast<double>(total) / 2.0;
  double below = 0;
  for (size_t b = 0; b < counts.size(); ++b) {
    const double here = static_cast<double>(counts[b]);
    // Counts of 2, 6 and 2 have half = 5: bin 1 has 2 below it and 6 in it, giving 1 + 3 / 6 =
    // 1.5.
    if (below + here >= half && here > 0) return static_cast<double>(b) + (half - below) / here;
    below += here;
  }
  return static_cast<double>(counts.size());
}

double medianIntensity(const std::vector<uint64_t>& counts) {
  const double at = medianPosition(counts);
  // The negated test also catches not a number, which the inner comparison then passes on
  // unchanged.
  if (!(at >= 1)) return at < 1 ? 0.0 : at;  // in the bin of 0 (or none)
  return std::exp2((at - 1) / LineTallies::kIntensityScale);
}

}  // namespace

LineTallies::Line& LineTallies::lineOf(uint16_t id) {
  if (last_ < lines_.size() && lines_[last_].id == id) return lines_[last_];
  const auto at = std::lower_bound(lines_.begin(), lines_.end(), id,
                                   [](const Line& l, uint16_t v) { return l.id < v; });
  if (at == lines_.end() || at->id != id) {
    const auto made = lines_.insert(
        at, Line{id, 0, std::vector<uint64_t>(kIntensityBins, 0),
                 std::vector<uint64_t>(kIntensityBins, 0), std::vector<uint64_t>(kRatioBins, 0)});
    // An insertion shifts the later lines, so last_ is set anew; being an index, it survives a
    // reallocation.
    last_ = static_cast<size_t>(made - lines_.begin());
  } else {
    last_ = static_cast<size_t>(at - lines_.begin());
  }
  return lines_[last_];
}

void LineTallies::add(uint16_t line, uint16_t before, uint16_t after) {
  Line& l = lineOf(line);
  ++l.returns;
  ++l.before[intensityBin(before)];
  ++l.after[intensityBin(after)];
  // A ratio needs a before above 0, so the ratio counts can total less than returns.
  if (before > 0) ++l.ratio[ratioBin(before, after)];
}

void LineTallies::mergeLine(const Line& line) {
  Line& l = lineOf(line.id);
  l.returns += line.returns;
  for (size_t b = 0; b < kIntensityBins; ++b) {
    l.before[b] += line.before[b];
    l.after[b] += line.after[b];
  }
  for (size_t b = 0; b < kRatioBins; ++b) l.ratio[b] += line.ratio[b];
}

void LineTallies::merge(const LineTallies& other) {
  for (const Line& line : other.lines_) mergeLine(line);
}

LineMedians lineMedians(const LineTallies::Line& line) {
  const double at = medianPosition(line.ratio);
  // Undoes the offset and scale of ratioBin: a position exactly at the offset gives a factor of 1.
  // Without any ratio counts the factor is not a number.
  const double factor = std::exp2((at - LineTallies::kRatioOctaves * LineTallies::kRatioScale) /
                                  LineTallies::kRatioScale);
  return {line.id, line.returns, medianIntensity(line.before), medianIntensity(line.after), factor};
}
