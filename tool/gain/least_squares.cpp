/*
 * Factors and solves systems that may be singular, and centres log gains. factorDropping
 * overwrites the matrix and fills dropped; solveFactored needs both as they were left.
 */
#include "gain/least_squares.h"

#include <unordered_map>
#include <utility>

#include "base/cholesky_column.h"

void factorDropping(std::vector<double>& a, size_t n, const double* reference,
                    std::vector<bool>& dropped) {
  dropped.assign(n, false);
  for (size_t j = 0; j < n; ++j) {
    const double pivot = choleskyPivot(a.data(), n, j);
    // Written as negations so that a pivot that is not a number is dropped too. For rows (2, -2)
    // and (-2, 2) the second pivot is 2 - 2 = 0, not above 2e-9, so the second column goes.
    if (!(reference[j] > 0) || !(pivot > 1e-9 * reference[j])) {
      dropped[j] = true;
      for (size_t i = j; i < n; ++i) a[i * n + j] = 0;
      continue;
    }
    factorCholeskyColumn(a.data(), n, j, pivot);
  }
}

void solveFactored(const std::vector<double>& a, size_t n, const std::vector<bool>& dropped,
                   std::vector<double>& rhs, size_t m) {
  for (size_t c = 0; c < m; ++c) {
    for (size_t j = 0; j < n; ++j) {
      if (dropped[j]) {
        rhs[j * m + c] = 0;
        continue;
      }
      double v = rhs[j * m + c];
      for (size_t k = 0; k < j; ++k) v -= a[j * n + k] * rhs[k * m + c];
      rhs[j * m + c] = v / a[j * n + j];
    }
    // Back substitution reads the factor by columns, as its transpose.
    for (size_t j = n; j-- > 0;) {
      if (dropped[j]) {
        rhs[j * m + c] = 0;
        continue;
      }
      double v = rhs[j * m + c];
      for (size_t i = j + 1; i < n; ++i) v -= a[i * n + j] * rhs[i * m + c];
      rhs[j * m + c] = v / a[j * n + j];
    }
  }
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
    // A group without weight keeps its log gains, which avoids dividing by 0.
    if (s.second > 0) logGain[i] -= s.first / s.second;
  }
}
