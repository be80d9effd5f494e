// The steps of an in-place Cholesky factorisation of an n x n row-major
// matrix (lower triangle), column by column; callers choose what a pivot
// too small to take means (a failure, or a column dropped).
#ifndef VORDIX_CHOLESKY_COLUMN_H
#define VORDIX_CHOLESKY_COLUMN_H

#include <cmath>
#include <cstddef>

// Column j's pivot, once the columns before it are factored.
inline double choleskyPivot(const double* a, size_t n, size_t j) {
  double pivot = a[j * n + j];
  for (size_t k = 0; k < j; ++k) pivot -= a[j * n + k] * a[j * n + k];
  return pivot;
}

// Factors column j with its pivot (above 0): the diagonal entry and the
// entries below it.
inline void factorCholeskyColumn(double* a, size_t n, size_t j, double pivot) {
  const double root = std::sqrt(pivot);
  a[j * n + j] = root;
  for (size_t i = j + 1; i < n; ++i) {
    double v = a[i * n + j];
    for (size_t k = 0; k < j; ++k) v -= a[i * n + k] * a[j * n + k];
    a[i * n + j] = v / root;
  }
}

#endif
