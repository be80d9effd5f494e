// Robust weights of the gain fit's iteratively reweighted least squares:
// residuals r are scaled by s = 1.4826 times their median absolute value;
// Tukey's biweight gives (1 - (r / 4.685 s)^2)^2 inside 4.685 s and 0 beyond,
// Huber's weight 1 inside 1.345 s and 1.345 s / |r| beyond.
#ifndef VORDIX_ROBUST_WEIGHTS_H
#define VORDIX_ROBUST_WEIGHTS_H

#include <cmath>
#include <cstdint>
#include <vector>

enum class RobustWeights : uint8_t { kNone, kTukey, kHuber };

constexpr double kTukeyConstant = 4.685;
constexpr double kHuberConstant = 1.345;
// Reweighted passes after the least-squares one.
constexpr int kRobustIterations = 4;

// The bin of |r| among bins of 1 / binsPerUnit from 0 (the last bin open).
inline size_t binOf(double r, double binsPerUnit, size_t bins) {
  const double scaled = std::fabs(r) * binsPerUnit;
  return scaled < static_cast<double>(bins - 1) ? static_cast<size_t>(scaled) : bins - 1;
}

// The middle value of counts in bins of 1 / binsPerUnit from 0
// (interpolated within its bin); not a number without counts.
double middleOfBins(const std::vector<uint64_t>& bins, uint64_t count, double binsPerUnit);

// Counts of |r| in steps of 2^-8 from 0 to 8 (the last bin open): small
// enough to stay in the first-level cache during a pass.
struct ResidualHistogram {
  static constexpr double kBinsPerUnit = 256.0;
  static constexpr size_t kBins = 8 * 256;
  std::vector<uint64_t> bins;
  uint64_t count = 0;
  void add(double r) { ++bins[binOf(r, kBinsPerUnit, kBins)]; }
  // 1.4826 times the median |r|; 0 without residuals.
  double scale() const;
};

#endif
