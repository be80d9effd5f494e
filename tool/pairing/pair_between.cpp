#include "pairing/pair_between.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/parallel.h"

namespace {

// The grid's cells as whole cells of the survey's grid: column c is
// x0 + c, row r is y0 + nrows - 1 - r (row 0 lies north).
struct CellOrigin {
  int64_t x0 = 0;
  int64_t y0 = 0;
};

CellOrigin originOf(const GridIndex& grid) {
  return {std::llround(grid.ph12.MinX / grid.cellSize),
          std::llround(grid.ph12.MinY / grid.cellSize)};
}

class Between {
 public:
  Between(const GridIndex& a, const GridIndex& b, const PairingSettings& settings)
      : a_(a),
        b_(b),
        originA_(originOf(a)),
        originB_(originOf(b)),
        minT_(settings.minTimeApart),
        maxT_(settings.maxTimeApart),
        maxSquare_(largestSquareWithin(settings.maxDistance)) {}

  // The records of a's cell (r, c) against those of b's cells around it.
  void visit(uint32_t r, uint32_t c, CellSpan cell, PairList& out) const {
    const int64_t gx = originA_.x0 + c;
    const int64_t gy = originA_.y0 + (int64_t{a_.nrows} - 1 - r);
    for (int dy = -1; dy <= 1; ++dy) {
      const int64_t row = int64_t{b_.nrows} - 1 - (gy + dy - originB_.y0);
      if (row < 0 || row >= int64_t{b_.nrows}) continue;
      for (int dx = -1; dx <= 1; ++dx) {
        const int64_t col = gx + dx - originB_.x0;
        if (col < 0 || col >= int64_t{b_.ncols}) continue;
        const CellSpan other = cellSpan(b_, static_cast<uint32_t>(row), static_cast<uint32_t>(col));
        if (other.count != 0) test(cell, other, out);
      }
    }
  }

 private:
  // The test of the search within a file: GPS times more than minT_ and
  // less than maxT_ apart, the sum of squares under Distance3D's root at
  // most maxSquare_.
  void test(CellSpan cell, CellSpan other, PairList& out) const {
    for (uint32_t p = cell.start; p < cell.start + cell.count; ++p) {
      const double t1 = a_.t[p], x1 = a_.x[p], y1 = a_.y[p], z1 = a_.z[p];
      for (uint32_t q = other.start; q < other.start + other.count; ++q) {
        const double tDiff = std::fabs(t1 - b_.t[q]);
        const double dx = x1 - b_.x[q];
        const double dy = y1 - b_.y[q];
        const double dz = z1 - b_.z[q];
        if (tDiff > minT_ && tDiff < maxT_ && dx * dx + dy * dy + dz * dz <= maxSquare_) {
          out.push(p, q);
        }
      }
    }
  }

  const GridIndex& a_;
  const GridIndex& b_;
  const CellOrigin originA_;
  const CellOrigin originB_;
  const double minT_;
  const double maxT_;
  const double maxSquare_;
};

}  // namespace

bool extentsMeet(double minX1, double minY1, double maxX1, double maxY1, double minX2, double minY2,
                 double maxX2, double maxY2, double margin) {
  for (const double v : {minX1, minY1, maxX1, maxY1, minX2, minY2, maxX2, maxY2}) {
    if (!std::isfinite(v)) return true;
  }
  return !(maxX1 < minX2 - margin || maxX2 + margin < minX1 || maxY1 < minY2 - margin ||
           maxY2 + margin < minY1);
}

void searchPairsBetween(const GridIndex& first, const GridIndex& second,
                        const PairingSettings& settings, PairsBetween& pairs) {
  if (first.ncols == 0 || second.ncols == 0 || first.cellStart.empty()) return;
  const Between between(first, second, settings);
  // Two runs of first's occupied cells, each into a list of its own, joined
  // in order: the same pairs in the same order on one thread or two.
  std::vector<std::array<uint32_t, 2>> cells;
  std::vector<CellSpan> spans;
  forEachOccupiedCell(first, [&](uint32_t r, uint32_t c, CellSpan span) {
    cells.push_back({r, c});
    spans.push_back(span);
  });
  const size_t n = cells.size();
  parallelRanges(std::array<size_t, 3>{0, n / 2, n}, first.cellStart.back() >= kMinParallelElements,
                 [&](int part, size_t from, size_t to) {
                   for (size_t k = from; k < to; ++k) {
                     between.visit(cells[k][0], cells[k][1], spans[k], pairs.parts[part]);
                   }
                 });
}
