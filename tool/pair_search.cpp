#include "pair_search.h"

#include <cmath>

#include "parallel.h"
#include "run_settings.h"

double Distance3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  const double dx = x1 - x2;
  const double dy = y1 - y2;
  const double dz = z1 - z2;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

// Tests the records of a band of rows against each other and against their
// neighbours, appending each pass's pairs to that pass's list.
class Sweep {
 public:
  Sweep(const GridIndex& grid, PairSequence& pairs, int band)
      : g_(grid),
        pairs_(pairs),
        band_(band),
        x_(grid.x.data()),
        y_(grid.y.data()),
        z_(grid.z.data()),
        t_(grid.t.data()),
        minT_(_minTimeBWSwaths),
        maxT_(_maxTimeBWSwaths),
        maxD_(_maxPairDist) {}

  void rows(uint32_t firstRow, uint32_t endRow) {
    const uint32_t ncols = g_.ncols;
    for (uint32_t r = firstRow; r < endRow; ++r) {
      for (uint32_t c = 0; c < ncols; ++c) {
        const uint64_t cell = id(r, c);
        const uint32_t k = g_.count(cell);
        if (k == 0) continue;
        withinCell(cell, k, pairs_.list(0, band_));
        if (r == 0) {
          if (c + 1 < ncols) between(cell, k, id(0, c + 1), 7);
          continue;
        }
        if (ncols >= 3 && c >= 1 && c + 1 < ncols) {
          between(cell, k, id(r - 1, c - 1), 1);
          between(cell, k, id(r - 1, c), 2);
          between(cell, k, id(r - 1, c + 1), 3);
          between(cell, k, id(r, c - 1), 4);
        }
        if (c == 0) {
          between(cell, k, id(r - 1, 0), 5);
          if (ncols >= 2) between(cell, k, id(r - 1, 1), 6);
        }
        if (ncols >= 2 && c == ncols - 1) {
          between(cell, k, id(r, ncols - 2), 8);
          between(cell, k, id(r - 1, ncols - 2), 9);
          between(cell, k, id(r - 1, ncols - 1), 10);
        }
      }
    }
  }

 private:
  uint64_t id(uint32_t r, uint32_t c) const { return c + static_cast<uint64_t>(r) * g_.ncols; }

  // Cheap time test first; the distance only for pairs inside the window.
  void test(uint32_t o1, uint32_t o2, PairList& out) const {
    const double tDiff = std::fabs(t_[o1] - t_[o2]);
    if (!(tDiff > minT_ && tDiff < maxT_)) return;
    if (Distance3D(x_[o1], y_[o1], z_[o1], x_[o2], y_[o2], z_[o2]) <= maxD_) out.push(o1, o2);
  }

  // Every two records of a cell once, the later one as member 1.
  void withinCell(uint64_t cell, uint32_t k, PairList& out) const {
    const uint32_t s = g_.cellStart[cell];
    for (uint32_t a = 1; a < k; ++a) {
      for (uint32_t b = 0; b < a; ++b) test(s + a, s + b, out);
    }
  }

  // Every record of the cell as member 1 against every record of the other.
  void between(uint64_t cell, uint32_t k1, uint64_t other, int pass) {
    const uint32_t k2 = g_.count(other);
    if (k2 == 0) return;
    PairList& out = pairs_.list(pass, band_);
    const uint32_t s1 = g_.cellStart[cell];
    const uint32_t s2 = g_.cellStart[other];
    for (uint32_t a = s1; a < s1 + k1; ++a) {
      for (uint32_t b = s2; b < s2 + k2; ++b) test(a, b, out);
    }
  }

  const GridIndex& g_;
  PairSequence& pairs_;
  const int band_;
  const double* x_;
  const double* y_;
  const double* z_;
  const double* t_;
  const double minT_;
  const double maxT_;
  const double maxD_;
};

}  // namespace

void searchPairs(const GridIndex& grid, PairSequence& pairs) {
  // Two bands of rows holding about half of the records each.
  const uint32_t nrows = grid.nrows;
  const uint64_t half = grid.cellStart.back() / 2;
  uint32_t split = 0;
  while (split < nrows && grid.cellStart[static_cast<uint64_t>(split) * grid.ncols] < half) ++split;
  inTwoParts(
      grid.cellStart.back() >= kMinParallelElements, nrows, split,
      [&](int band, size_t from, size_t to) {
        Sweep(grid, pairs, band).rows(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
      });
}
