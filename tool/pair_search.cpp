#include "pair_search.h"

#include <cmath>

#include "run_settings.h"

double Distance3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  const double dx = x1 - x2;
  const double dy = y1 - y2;
  const double dz = z1 - z2;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

class Sweep {
 public:
  Sweep(const GridIndex& grid, PairList& pairs)
      : g_(grid),
        pairs_(pairs),
        x_(grid.x.data()),
        y_(grid.y.data()),
        z_(grid.z.data()),
        t_(grid.t.data()),
        minT_(_minTimeBWSwaths),
        maxT_(_maxTimeBWSwaths),
        maxD_(_maxPairDist) {}

  // Cheap time test first; the distance only for pairs inside the window.
  void test(uint32_t o1, uint32_t o2) {
    const double tDiff = std::fabs(t_[o1] - t_[o2]);
    if (!(tDiff > minT_ && tDiff < maxT_)) return;
    if (Distance3D(x_[o1], y_[o1], z_[o1], x_[o2], y_[o2], z_[o2]) <= maxD_) {
      pairs_.push(o1, o2);
    }
  }

  void withinCell(uint64_t cell) {
    const uint32_t k = g_.count(cell);
    if (k < 2) return;
    const uint32_t s = g_.cellStart[cell];
    for (uint32_t a = 1; a < k; ++a) {
      for (uint32_t b = 0; b < a; ++b) test(s + a, s + b);
    }
  }

  // Every record of cell (r, c) as member 1 against every record of (nr, nc).
  void betweenCells(uint32_t r, uint32_t c, uint32_t nr, uint32_t nc) {
    const uint64_t cell = id(r, c);
    const uint64_t other = id(nr, nc);
    const uint32_t k1 = g_.count(cell);
    if (k1 == 0) return;
    const uint32_t k2 = g_.count(other);
    if (k2 == 0) return;
    const uint32_t s1 = g_.cellStart[cell];
    const uint32_t s2 = g_.cellStart[other];
    for (uint32_t a = s1; a < s1 + k1; ++a) {
      for (uint32_t b = s2; b < s2 + k2; ++b) test(a, b);
    }
  }

  uint64_t id(uint32_t r, uint32_t c) const { return c + static_cast<uint64_t>(r) * g_.ncols; }

 private:
  const GridIndex& g_;
  PairList& pairs_;
  const double* x_;
  const double* y_;
  const double* z_;
  const double* t_;
  const double minT_;
  const double maxT_;
  const double maxD_;
};

}  // namespace

void searchPairs(const GridIndex& grid, PairList& pairs) {
  Sweep sweep(grid, pairs);
  const uint32_t nrows = grid.nrows;
  const uint32_t ncols = grid.ncols;

  // Pass 0: pairs within a cell, the later record as member 1.
  for (uint32_t r = 0; r < nrows; ++r) {
    for (uint32_t c = 0; c < ncols; ++c) sweep.withinCell(sweep.id(r, c));
  }
  // Passes 1 to 4: inner columns against (r-1, c-1), (r-1, c), (r-1, c+1), (r, c-1).
  if (nrows >= 2 && ncols >= 3) {
    const int neighbours[4][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}};
    for (const auto& d : neighbours) {
      for (uint32_t r = 1; r < nrows; ++r) {
        for (uint32_t c = 1; c + 1 < ncols; ++c) sweep.betweenCells(r, c, r + d[0], c + d[1]);
      }
    }
  }
  // Passes 5 and 6: the first column against the row before.
  if (nrows >= 2) {
    for (uint32_t r = 1; r < nrows; ++r) sweep.betweenCells(r, 0, r - 1, 0);
  }
  if (nrows >= 2 && ncols >= 2) {
    for (uint32_t r = 1; r < nrows; ++r) sweep.betweenCells(r, 0, r - 1, 1);
  }
  // Pass 7: row 0, each cell against the next one in the row.
  if (ncols >= 2) {
    for (uint32_t c = 0; c + 1 < ncols; ++c) sweep.betweenCells(0, c, 0, c + 1);
  }
  // Passes 8 to 10: the last column against (r, c-1), (r-1, c-1), (r-1, c).
  if (nrows >= 2 && ncols >= 2) {
    const uint32_t last = ncols - 1;
    for (uint32_t r = 1; r < nrows; ++r) sweep.betweenCells(r, last, r, last - 1);
    for (uint32_t r = 1; r < nrows; ++r) sweep.betweenCells(r, last, r - 1, last - 1);
    for (uint32_t r = 1; r < nrows; ++r) sweep.betweenCells(r, last, r - 1, last);
  }
}
