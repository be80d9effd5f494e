// The linear algebra of the gain fit: groups linked by pairs, a dense
// Cholesky factorisation of normal equations that may not determine every
// unknown, and the centring of log gains within groups.
#ifndef VORDIX_LEAST_SQUARES_H
#define VORDIX_LEAST_SQUARES_H

#include <cstddef>
#include <numeric>
#include <vector>

// Union-find over n items.
struct Groups {
  explicit Groups(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t{0}); }
  size_t find(size_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  }
  void join(size_t a, size_t b) { parent[find(a)] = find(b); }
  std::vector<size_t> parent;
};

// Factors the n x n matrix a (row-major) in place into its lower Cholesky
// factor, leaving out every column the earlier ones already determine: its
// pivot is not above 1e-9 of reference[j] (the column's diagonal entry in
// the whole system). dropped receives which.
void factorDropping(std::vector<double>& a, size_t n, const double* reference,
                    std::vector<bool>& dropped);

// Solves with the factor, in place, the m right-hand sides of rhs (n x m,
// row-major); the dropped unknowns are 0.
void solveFactored(const std::vector<double>& a, size_t n, const std::vector<bool>& dropped,
                   std::vector<double>& rhs, size_t m);

// Shifts the log gains of every group so that their mean, weighted by
// weight, is 0: a geometric mean of 1 per group.
void centreGroups(std::vector<double>& logGain, const std::vector<size_t>& group,
                  const std::vector<double>& weight);

#endif
