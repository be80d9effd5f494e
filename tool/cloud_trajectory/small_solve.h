// Symmetric positive definite systems (normal equations), solved by Cholesky
// factorisation.
#ifndef VORDIX_SMALL_SOLVE_H
#define VORDIX_SMALL_SOLVE_H

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/cholesky_column.h"

// Solves a x = b in place of b for the n x n matrix a (row major, only the
// lower triangle read, overwritten by the factor). False when a is not clearly
// positive definite: a pivot at or below tolerance times the largest diagonal
// entry.
inline bool solveSymmetricInPlace(double* a, double* b, size_t n, double tolerance) {
  double largest = 0;
  for (size_t i = 0; i < n; ++i) largest = std::max(largest, a[i * n + i]);
  if (!(largest > 0)) return false;
  for (size_t j = 0; j < n; ++j) {
    const double pivot = choleskyPivot(a, n, j);
    if (!(pivot > tolerance * largest)) return false;
    factorCholeskyColumn(a, n, j, pivot);
  }
  for (size_t i = 0; i < n; ++i) {
    double v = b[i];
    for (size_t k = 0; k < i; ++k) v -= a[i * n + k] * b[k];
    b[i] = v / a[i * n + i];
  }
  for (size_t i = n; i-- > 0;) {
    double v = b[i];
    for (size_t k = i + 1; k < n; ++k) v -= a[k * n + i] * b[k];
    b[i] = v / a[i * n + i];
  }
  return true;
}

// The same for N unknowns held in arrays, with a tolerance of 1e-12.
template <size_t N>
bool solveSymmetric(std::array<double, N * N> a, std::array<double, N>& b) {
  return solveSymmetricInPlace(a.data(), b.data(), N, 1e-12);
}

#endif
