// The gain fit's normal equations solved by groups of lines (dense or
// iteratively) against the factorisation of the whole dense matrix.
#include "gain/normal_solve.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>


namespace {

// Normal equations of random pairs between the lines of groups of the given
// sizes (each group linked in a chain and by random links), with dense
// columns that take random products.
NormalEquations randomEquations(const std::vector<size_t>& groupSizes, size_t dense,
                                uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.5, 2.0);
  NormalEquations eq;
  for (const size_t n : groupSizes) eq.lines += n;
  eq.dense = dense;
  eq.diagonal.assign(eq.lines, 0.0);
  eq.cross.assign(eq.lines * dense, 0.0);
  eq.dd.assign(dense * dense, 0.0);
  eq.b.assign(eq.count(), 0.0);
  auto link = [&](uint32_t a, uint32_t b) {
    const double w = 100 * unit(rng);
    eq.links.push_back({a, b, w});
    eq.diagonal[a] += w;
    eq.diagonal[b] += w;
    eq.b[a] += w * (unit(rng) - 1.25);
    eq.b[b] -= w * (unit(rng) - 1.25);
    for (size_t d = 0; d < dense; ++d) {
      const double u = w * (unit(rng) - 1.25);
      eq.cross[a * dense + d] += u;
      eq.cross[b * dense + d] -= u;
      eq.dd[d * dense + d] += 4 * std::abs(u);
    }
  };
  uint32_t first = 0;
  for (const size_t n : groupSizes) {
    for (uint32_t i = 1; i < n; ++i) link(first + i - 1, first + i);
    std::uniform_int_distribution<uint32_t> member(first, static_cast<uint32_t>(first + n - 1));
    for (size_t k = 0; k < 2 * n; ++k) {
      const uint32_t a = member(rng), b = member(rng);
      if (a != b) link(a, b);
    }
    first += static_cast<uint32_t>(n);
  }
  for (size_t d = 0; d < dense; ++d) {
    eq.dd[d * dense + d] += 1000;
    eq.b[eq.lines + d] = unit(rng);
    for (size_t e = 0; e < d; ++e) eq.dd[d * dense + e] = eq.dd[e * dense + d] = unit(rng);
  }
  return eq;
}

TEST(NormalSolve, GivesTheDenseFactorisationsSolutionAndLeavesOutTheSameColumns) {
  struct Case {
    const char* name;
    std::vector<size_t> groups;
    size_t dense;
    bool zeroColumn;  // a dense column without products: left out
  };
  const Case cases[] = {
      {"one group, no dense column", {12}, 0, false},
      {"groups of one to nine lines, classes and a curve", {1, 2, 9, 3}, 8, false},
      {"a dense column the pairs do not determine", {5, 7}, 3, true},
      {"a group solved iteratively beside small ones", {kDenseGroupLines + 140, 4}, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NormalEquations eq = randomEquations(c.groups, c.dense, 11);
    if (c.zeroColumn) eq.fix(eq.lines + 1, 0.0);
    std::vector<bool> want, got;
    const std::vector<double> expected = solveDenseNormalEquations(eq, want);
    const std::vector<double> x = solveNormalEquations(eq, got, 0);
    EXPECT_EQ(got, want);
    size_t droppedLines = 0;
    for (size_t i = 0; i < eq.lines; ++i) droppedLines += got[i];
    EXPECT_EQ(droppedLines, c.groups.size());  // one line per group: its common factor
    if (c.zeroColumn) {
      EXPECT_TRUE(got[eq.lines + 1]);
    }
    ASSERT_EQ(x.size(), expected.size());
    for (size_t j = 0; j < x.size(); ++j) {
      EXPECT_NEAR(x[j], expected[j], 1e-9 * (1 + std::abs(expected[j]))) << "column " << j;
    }
  }
}

}  // namespace
