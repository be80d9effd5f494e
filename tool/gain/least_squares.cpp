#include "gain/least_squares.h"

#include <unordered_map>
#include <utility>

#include "base/cholesky_column.h"

std::vector<double> solveNormalEquations(std::vector<double> a, std::vector<double> b, size_t n,
                                         std::vector<bool>& dropped) {
  dropped.assign(n, false);
  std::vector<double> diagonal(n);
  for (size_t j = 0; j < n; ++j) diagonal[j] = a[j * n + j];
  // Lower factor in place.
  for (size_t j = 0; j < n; ++j) {
    const double pivot = choleskyPivot(a.data(), n, j);
    if (!(diagonal[j] > 0) || !(pivot > 1e-9 * diagonal[j])) {
      dropped[j] = true;
      for (size_t i = j; i < n; ++i) a[i * n + j] = 0;
      continue;
    }
    factorCholeskyColumn(a.data(), n, j, pivot);
  }
  std::vector<double> x(n, 0.0);
  for (size_t j = 0; j < n; ++j) {
    if (dropped[j]) continue;
    double v = b[j];
    for (size_t k = 0; k < j; ++k) v -= a[j * n + k] * x[k];
    x[j] = v / a[j * n + j];
  }
  for (size_t j = n; j-- > 0;) {
    if (dropped[j]) {
      x[j] = 0;
      continue;
    }
    double v = x[j];
    for (size_t i = j + 1; i < n; ++i) v -= a[i * n + j] * x[i];
    x[j] = v / a[j * n + j];
  }
  return x;
}

void centreGroups(std::vector<double>& logGain, const std::vector<size_t>& group,
                  const std::vector<double>& weight) {
  std::unordered_map<size_t, std::pair<double, double>> sums;
  for (size_t i = 0; i < logGain.size(); ++i) {
    auto& s = sums[group[i]];
    s.first += weight[i] * logGain[i];
    s.second += weight[i];
  }
  for (size_t i = 0; i < logGain.size(); ++i) {
    const auto& s = sums[group[i]];
    if (s.second > 0) logGain[i] -= s.first / s.second;
  }
}
