/*
 * Solves a symmetric system whose first unknowns are the lines and whose last are the dense ones.
 * A small system goes whole to solveDenseNormalEquations; otherwise lineGroups splits the lines,
 * and solveDense or solveIterative solves each group for all right-hand sides at once. Both
 * overwrite r by position in the group and report dropped lines the same way, so
 * solveNormalEquations can gather either result into z, solve the dense unknowns from it and then
 * work back to the lines.
 */
#include "gain/normal_solve.h"

#include <cmath>

#include "gain/least_squares.h"

namespace {

// One group of linked lines: its line columns in order, and its links with
// both ends given as positions in that order.
struct LineGroup {
  std::vector<uint32_t> lines;
  std::vector<NormalEquations::Link> links;
};

// Groups are numbered by their lowest line and list their lines in ascending order. With links 0-2
// and 1-3 the groups are {0, 2} and {1, 3}, and link 1-3 becomes 0-1 within its group. A line
// without links forms a group of its own.
std::vector<LineGroup> lineGroups(const NormalEquations& eq) {
  Groups groups(eq.lines);
  for (const auto& link : eq.links) groups.join(link.a, link.b);
  std::vector<uint32_t> groupOf(eq.lines), position(eq.lines);
  std::vector<uint32_t> index(eq.lines, UINT32_MAX);
  std::vector<LineGroup> out;
  for (uint32_t i = 0; i < eq.lines; ++i) {
    const size_t root = groups.find(i);
    if (index[root] == UINT32_MAX) {
      index[root] = static_cast<uint32_t>(out.size());
      out.emplace_back();
    }
    groupOf[i] = index[root];
    position[i] = static_cast<uint32_t>(out[groupOf[i]].lines.size());
    out[groupOf[i]].lines.push_back(i);
  }
  // Both ends of a link were joined above, so the group of link.a is also that of link.b.
  for (const auto& link : eq.links) {
    out[groupOf[link.a]].links.push_back({position[link.a], position[link.b], link.w});
  }
  return out;
}

// Solves a group's block for the m right-hand sides r (lines x m, rows by
// position), dense: in place.
void solveDense(const NormalEquations& eq, const LineGroup& g, std::vector<double>& r, size_t m,
                std::vector<bool>& dropped) {
  const size_t n = g.lines.size();
  std::vector<double> a(n * n, 0.0), reference(n);
  for (size_t i = 0; i < n; ++i) a[i * n + i] = reference[i] = eq.diagonal[g.lines[i]];
  for (const auto& link : g.links) {
    // Subtracting rather than assigning lets several links between the same two lines add up.
    a[link.a * n + link.b] -= link.w;
    a[link.b * n + link.a] -= link.w;
  }
  factorDropping(a, n, reference.data(), dropped);
  solveFactored(a, n, dropped, r, m);
}

// The same by conjugate gradients, with the group's last line left out.
void solveIterative(const NormalEquations& eq, const LineGroup& g, std::vector<double>& r,
                    size_t m, std::vector<bool>& dropped) {
  const size_t n = g.lines.size(), kept = n - 1;
  dropped.assign(n, false);
  dropped[kept] = true;
  // The block without its last line, by rows: neighbours and weights.
  std::vector<size_t> start(kept + 1, 0);
  for (const auto& link : g.links) {
    // Counts entries one place ahead so that the running sum below turns them into row starts.
    // With three kept lines and links 0-1 and 1-2, start goes from 0, 1, 2, 1 to 0, 1, 3, 4, so
    // row 1 owns entries 1 and 2.
    if (link.a < kept && link.b < kept) ++start[link.a + 1], ++start[link.b + 1];
  }
  for (size_t i = 0; i < kept; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> next(start.begin(), start.end() - 1), column(start[kept]);
  std::vector<double> weight(start[kept]);
  for (const auto& link : g.links) {
    if (link.a >= kept || link.b >= kept) continue;
    // Each link is stored in the rows of both its ends, since the block is symmetric; next moves
    // along as a row fills.
    column[next[link.a]] = link.b, weight[next[link.a]++] = link.w;
    column[next[link.b]] = link.a, weight[next[link.b]++] = link.w;
  }
  std::vector<double> diagonal(kept);
  // The diagonal is taken unchanged, including for lines linked to the one left out.
  for (size_t i = 0; i < kept; ++i) diagonal[i] = eq.diagonal[g.lines[i]];
  // Q = block P, for the m columns side by side (rows of m).
  auto multiply = [&](const std::vector<double>& pb, std::vector<double>& qb) {
    for (size_t i = 0; i < kept; ++i) {
      double* q = &qb[i * m];
      for (size_t c = 0; c < m; ++c) q[c] = diagonal[i] * pb[i * m + c];
      for (size_t e = start[i]; e < start[i + 1]; ++e) {
        const double w = weight[e];
        const double* p = &pb[size_t{column[e]} * m];
        for (size_t c = 0; c < m; ++c) q[c] -= w * p[c];
      }
    }
  };
  // The m right-hand sides side by side, each its own iteration.
  std::vector<double> x(kept * m, 0.0), res(kept * m), z(kept * m), p(kept * m), q(kept * m);
  std::vector<double> rz(m, 0.0), limit(m, 0.0);
  std::vector<uint8_t> running(m, 0);
  size_t left = 0;
  for (size_t c = 0; c < m; ++c) {
    double bb = 0;
    for (size_t i = 0; i < kept; ++i) {
      const double v = r[i * m + c];
      res[i * m + c] = v;
      // Starting from x = 0, the residual is the right-hand side itself, and the first direction
      // is that residual divided by the diagonal.
      z[i * m + c] = p[i * m + c] = v / diagonal[i];
      bb += v * v;
      rz[c] += v * z[i * m + c];
    }
    // The tolerance is squared because it is compared with a sum of squares, which saves the root.
    limit[c] = kIterativeTolerance * kIterativeTolerance * bb;
    // An all-zero side never runs and keeps the solution 0; iterating on it would divide 0 by 0.
    running[c] = bb > 0;
    left += running[c];
  }
  // Bounds the work, 6100 rounds for 300 kept lines; a side still running then keeps its latest x.
  const size_t most = 20 * kept + 100;
  for (size_t it = 0; it < most && left > 0; ++it) {
    multiply(p, q);
    for (size_t c = 0; c < m; ++c) {
      if (!running[c]) continue;
      double pq = 0;
      for (size_t i = 0; i < kept; ++i) pq += p[i * m + c] * q[i * m + c];
      // Without positive curvature along p no step length can be computed, so the side stops with
      // the x it has. The negation also catches a value that is not a number.
      if (!(pq > 0)) {
        running[c] = 0, --left;
        continue;
      }
      const double alpha = rz[c] / pq;
      double rr = 0, rzNext = 0;
      for (size_t i = 0; i < kept; ++i) {
        const size_t at = i * m + c;
        x[at] += alpha * p[at];
        res[at] -= alpha * q[at];
        rr += res[at] * res[at];
        z[at] = res[at] / diagonal[i];
        rzNext += res[at] * z[at];
      }
      if (rr <= limit[c]) {
        running[c] = 0, --left;
        continue;
      }
      // Needs the old rz, so it must come before rz is replaced.
      const double beta = rzNext / rz[c];
      rz[c] = rzNext;
      for (size_t i = 0; i < kept; ++i) p[i * m + c] = z[i * m + c] + beta * p[i * m + c];
    }
  }
  for (size_t i = 0; i < kept; ++i) {
    for (size_t c = 0; c < m; ++c) r[i * m + c] = x[i * m + c];
  }
  // The line left out gets 0 in every column, as solveFactored gives a dropped unknown.
  for (size_t c = 0; c < m; ++c) r[kept * m + c] = 0;
}

}  // namespace

std::vector<double> solveDenseNormalEquations(const NormalEquations& eq,
                                              std::vector<bool>& dropped) {
  const size_t n = eq.count(), lines = eq.lines, dense = eq.dense;
  std::vector<double> a(n * n, 0.0);
  for (size_t i = 0; i < lines; ++i) a[i * n + i] = eq.diagonal[i];
  for (const auto& link : eq.links) {
    a[link.a * n + link.b] -= link.w;
    a[link.b * n + link.a] -= link.w;
  }
  for (size_t i = 0; i < lines; ++i) {
    // The lines take the first rows and columns and the dense unknowns the rest; cross fills both
    // off-diagonal blocks.
    for (size_t d = 0; d < dense; ++d) {
      a[i * n + lines + d] = a[(lines + d) * n + i] = eq.cross[i * dense + d];
    }
  }
  for (size_t d = 0; d < dense; ++d) {
    for (size_t e = 0; e < dense; ++e) a[(lines + d) * n + lines + e] = eq.dd[d * dense + e];
  }
  // Saved before factoring, which overwrites the diagonal that the drop test compares with.
  std::vector<double> reference(n);
  for (size_t j = 0; j < n; ++j) reference[j] = a[j * n + j];
  factorDropping(a, n, reference.data(), dropped);
  std::vector<double> x = eq.b;
  solveFactored(a, n, dropped, x, 1);
  return x;
}

std::vector<double> solveNormalEquations(const NormalEquations& eq, std::vector<bool>& dropped,
                                         size_t denseColumns) {
  if (eq.count() <= denseColumns) return solveDenseNormalEquations(eq, dropped);
  const size_t lines = eq.lines, dense = eq.dense, m = dense + 1;
  dropped.assign(eq.count(), false);
  // Z = (lines' block)^-1 [cross | b of the lines], by line column.
  std::vector<double> z(lines * m);
  for (const LineGroup& g : lineGroups(eq)) {
    const size_t n = g.lines.size();
    std::vector<double> r(n * m);
    for (size_t i = 0; i < n; ++i) {
      const size_t line = g.lines[i];
      // The products with the dense unknowns go in the first columns and the lines' own right-hand
      // side in the last, the layout z keeps.
      for (size_t d = 0; d < dense; ++d) r[i * m + d] = eq.cross[line * dense + d];
      r[i * m + dense] = eq.b[line];
    }
    std::vector<bool> out;
    const double factoring = static_cast<double>(n) * static_cast<double>(n) *
                             static_cast<double>(n) / 3.0;
    const double iterating = kIterationsGuess * static_cast<double>(m) *
                             static_cast<double>(2 * g.links.size() + n);
    // For 300 lines and m = 5, factoring counts 9,000,000. With 1,000 links iterating counts 64 *
    // 5 * 2,300 = 736,000 and is chosen; with 30,000 links it counts 19,296,000 and the group is
    // factored.
    if (n <= kDenseGroupLines || factoring <= iterating) {
      solveDense(eq, g, r, m, out);
    } else {
      solveIterative(eq, g, r, m, out);
    }
    for (size_t i = 0; i < n; ++i) {
      const size_t line = g.lines[i];
      dropped[line] = out[i];
      for (size_t c = 0; c < m; ++c) z[line * m + c] = r[i * m + c];
    }
  }
  // The dense unknowns: their block less what the lines explain.
  std::vector<double> s = eq.dd, reference(dense), rhs(dense);
  for (size_t d = 0; d < dense; ++d) {
    // Taken from the block before the lines' share is subtracted, so a dense unknown that the
    // lines explain almost wholly leaves a tiny pivot against it and is dropped.
    reference[d] = eq.dd[d * dense + d];
    rhs[d] = eq.b[lines + d];
  }
  for (size_t i = 0; i < lines; ++i) {
    const double* cross = eq.cross.data() + i * dense;
    const double* zi = z.data() + i * m;
    for (size_t d = 0; d < dense; ++d) {
      if (cross[d] == 0) continue;
      // For one line with diagonal 4, cross 2 and right-hand side 8, z holds 0.5 and 2. A dense
      // diagonal of 3 with right-hand side 5 becomes 3 - 2 * 0.5 = 2 and 5 - 2 * 2 = 1, so the
      // dense unknown is 0.5.
      for (size_t e = 0; e < dense; ++e) s[d * dense + e] -= cross[d] * zi[e];
      rhs[d] -= cross[d] * zi[dense];
    }
  }
  std::vector<bool> denseDropped;
  factorDropping(s, dense, reference.data(), denseDropped);
  solveFactored(s, dense, denseDropped, rhs, 1);
  std::vector<double> x(eq.count(), 0.0);
  for (size_t d = 0; d < dense; ++d) {
    dropped[lines + d] = denseDropped[d];
    x[lines + d] = rhs[d];
  }
  for (size_t i = 0; i < lines; ++i) {
    // A dropped line keeps the 0 that x was filled with.
    if (dropped[i]) continue;
    double v = z[i * m + dense];
    // Takes the dense unknowns' effect off the line's own solution: in the example above, 2 - 0.5
    // * 0.5 = 1.75, and 4 * 1.75 + 2 * 0.5 gives back 8.
    for (size_t d = 0; d < dense; ++d) v -= z[i * m + d] * rhs[d];
    x[i] = v;
  }
  return x;
}
