// Symmetric positive definite systems of a few unknowns (normal equations),
// solved by Cholesky factorisation.
#ifndef VORDIX_SMALL_SOLVE_H
#define VORDIX_SMALL_SOLVE_H

#include <array>
#include <cmath>
#include <cstddef>

// Solves a x = b in place of b for the N x N matrix a (row major, only the
// lower triangle read). False when a is not clearly positive definite: a
// pivot below 1e-12 times the largest diagonal entry.
template <size_t N>
bool solveSymmetric(std::array<double, N * N> a, std::array<double, N>& b) {
  double largest = 0;
  for (size_t i = 0; i < N; ++i) largest = std::max(largest, a[i * N + i]);
  if (!(largest > 0)) return false;
  for (size_t j = 0; j < N; ++j) {
    double pivot = a[j * N + j];
    for (size_t k = 0; k < j; ++k) pivot -= a[j * N + k] * a[j * N + k];
    if (!(pivot > 1e-12 * largest)) return false;
    const double root = std::sqrt(pivot);
    a[j * N + j] = root;
    for (size_t i = j + 1; i < N; ++i) {
      double v = a[i * N + j];
      for (size_t k = 0; k < j; ++k) v -= a[i * N + k] * a[j * N + k];
      a[i * N + j] = v / root;
    }
  }
  for (size_t i = 0; i < N; ++i) {
    double v = b[i];
    for (size_t k = 0; k < i; ++k) v -= a[i * N + k] * b[k];
    b[i] = v / a[i * N + i];
  }
  for (size_t i = N; i-- > 0;) {
    double v = b[i];
    for (size_t k = i + 1; k < N; ++k) v -= a[k * N + i] * b[k];
    b[i] = v / a[i * N + i];
  }
  return true;
}

#endif
