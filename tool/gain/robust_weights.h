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

inline double robustWeight(RobustWeights kind, double r, double scale) {
  if (kind == RobustWeights::kNone || !(scale > 0)) return 1.0;
  if (kind == RobustWeights::kTukey) {
    const double u = r / (kTukeyConstant * scale);
    const double v = 1.0 - u * u;
    return v > 0 ? v * v : 0.0;
  }
  const double a = std::fabs(r);
  const double limit = kHuberConstant * scale;
  return a <= limit ? 1.0 : limit / a;
}

// The middle value of counts in steps of 2^-13 from 0 (interpolated within
// its step); not a number without counts.
double middleOfBins(const std::vector<uint64_t>& bins, uint64_t count);

// Counts of |r| in steps of 2^-13 from 0 to 8 (the last bin open).
struct ResidualHistogram {
  static constexpr double kBinsPerUnit = 8192.0;
  static constexpr size_t kBins = 8 * 8192;
  std::vector<uint64_t> bins;
  uint64_t count = 0;
  static size_t binOf(double r) {
    const double scaled = std::fabs(r) * kBinsPerUnit;
    return scaled < static_cast<double>(kBins - 1) ? static_cast<size_t>(scaled) : kBins - 1;
  }
  void add(double r) { ++bins[binOf(r)]; }
  // 1.4826 times the median |r|; 0 without residuals.
  double scale() const;
};

#endif
