// The linear algebra of the gain fit: groups linked by pairs, the normal
// equations of a least-squares problem that may not determine every unknown,
// and the centring of log gains within groups.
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

// Least-squares solution of the normal equations A x = b (n x n, row-major)
// by a Cholesky factorisation that leaves out every column the earlier ones
// already determine (its pivot vanishes); those unknowns are 0. dropped
// receives which.
std::vector<double> solveNormalEquations(std::vector<double> a, std::vector<double> b, size_t n,
                                         std::vector<bool>& dropped);

// Shifts the log gains of every group so that their mean, weighted by
// weight, is 0: a geometric mean of 1 per group.
void centreGroups(std::vector<double>& logGain, const std::vector<size_t>& group,
                  const std::vector<double>& weight);

#endif
