// The robust statistics of the rebuilding: medians and Tukey's biweight.
#ifndef VORDIX_ROBUST_H
#define VORDIX_ROBUST_H

#include <algorithm>
#include <cstddef>
#include <vector>

// The median (the upper one of an even count); 0 for no values.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// The cut of Tukey's biweight for residuals whose median absolute value is
// medianAbsolute (4.685 standard deviations, estimated by 1.4826 times that
// median), at least 4.685 times floor.
inline double tukeyCut(double medianAbsolute, double floor) {
  return 4.685 * std::max(1.4826 * medianAbsolute, floor);
}

// Tukey's biweight of a residual of absolute value a: (1 - (a / cut)^2)^2,
// 0 from the cut on.
inline double tukeyWeight(double a, double cut) {
  const double z = a / cut;
  return z < 1 ? (1 - z * z) * (1 - z * z) : 0.0;
}

#endif
