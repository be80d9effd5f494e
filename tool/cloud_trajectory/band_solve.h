// Symmetric positive definite band systems (the normal equations of a
// spline, whose unknowns meet only within a few knots), solved by Cholesky
// factorisation in the band: work and memory grow with the unknowns times
// the band, not with the square of the unknowns.
#ifndef VORDIX_BAND_SOLVE_H
#define VORDIX_BAND_SOLVE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The lower band of an n x n symmetric matrix: the entries (i, j) with
// i - bandwidth <= j <= i, held row by row.
class BandMatrix {
 public:
  BandMatrix(size_t n, size_t bandwidth)
      : n_(n), width_(bandwidth + 1), values_(n * (bandwidth + 1), 0.0) {}
  size_t size() const { return n_; }
  size_t bandwidth() const { return width_ - 1; }
  // Entry (i, j), j <= i <= j + bandwidth.
  double& at(size_t i, size_t j) { return values_[i * width_ + (i - j)]; }
  double at(size_t i, size_t j) const { return values_[i * width_ + (i - j)]; }
  // Adds v to (i, j) and, being symmetric, to (j, i): entries above the
  // diagonal are skipped.
  void add(size_t i, size_t j, double v) {
    if (j <= i) at(i, j) += v;
  }

 private:
  size_t n_, width_;
  std::vector<double> values_;
};

// Solves a x = b in place of b, overwriting a by its factor. False when a is
// not clearly positive definite: a pivot at or below tolerance times the
// largest diagonal entry. The same operations, in the same order, as the
// dense factorisation of the whole matrix, whose entries outside the band
// are zero.
inline bool solveBandInPlace(BandMatrix& a, double* b, double tolerance) {
  const size_t n = a.size(), w = a.bandwidth();
  double largest = 0;
  for (size_t i = 0; i < n; ++i) largest = std::max(largest, a.at(i, i));
  if (!(largest > 0)) return false;
  for (size_t j = 0; j < n; ++j) {
    const size_t from = j > w ? j - w : 0;
    double pivot = a.at(j, j);
    for (size_t k = from; k < j; ++k) pivot -= a.at(j, k) * a.at(j, k);
    if (!(pivot > tolerance * largest)) return false;
    const double root = std::sqrt(pivot);
    a.at(j, j) = root;
    for (size_t i = j + 1; i < n && i <= j + w; ++i) {
      double v = a.at(i, j);
      for (size_t k = i > w ? i - w : 0; k < j; ++k) v -= a.at(i, k) * a.at(j, k);
      a.at(i, j) = v / root;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    double v = b[i];
    for (size_t k = i > w ? i - w : 0; k < i; ++k) v -= a.at(i, k) * b[k];
    b[i] = v / a.at(i, i);
  }
  for (size_t i = n; i-- > 0;) {
    double v = b[i];
    for (size_t k = i + 1; k < n && k <= i + w; ++k) v -= a.at(k, i) * b[k];
    b[i] = v / a.at(i, i);
  }
  return true;
}

#endif
