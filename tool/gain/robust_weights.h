// Robust weights of the gain fit's iteratively reweighted least squares:
// residuals r are scaled by s = 1.4826 times their median absolute value;
// Tukey's biweight gives (1 - (r / 4.685 s)^2)^2 inside 4.685 s and 0 beyond,
// Huber's weight 1 inside 1.345 s and 1.345 s / |r| beyond.
#ifndef VORDIX_ROBUST_WEIGHTS_H
#define VORDIX_ROBUST_WEIGHTS_H

#include <algorithm>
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

// The robust weight of residual r, with limit the weight's constant times
// the residual scale and inverse = 1 / limit; 1 with kind kNone (beyond
// the limit Tukey's weight is 0).
template <RobustWeights kind>
inline double robustWeight(double r, double limit, double inverse) {
  if constexpr (kind == RobustWeights::kTukey) {
    const double q = r * inverse;
    const double v = std::max(1.0 - q * q, 0.0);
    return v * v;
  } else if constexpr (kind == RobustWeights::kHuber) {
    return std::min(1.0, limit / std::fabs(r));
  } else {
    (void)r, (void)limit, (void)inverse;
    return 1.0;
  }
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
  // binOf(r, kBinsPerUnit, kBins), the index converted through 32 bits (a
  // residual that is not a number counts in the last bin there too).
  static size_t bin(double r) {
    const double scaled = std::min(static_cast<double>(kBins - 1), std::fabs(r) * kBinsPerUnit);
    return static_cast<size_t>(static_cast<int32_t>(scaled));
  }
  void add(double r) { ++bins[bin(r)]; }
  // 1.4826 times the median |r|; 0 without residuals.
  double scale() const;
};

#endif
