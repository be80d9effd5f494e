#include "pairing/pair_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/parallel.h"

double Distance3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  const double dx = x1 - x2;
  const double dy = y1 - y2;
  const double dz = z1 - z2;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double largestSquareWithin(double maxDist) {
  if (!(maxDist >= 0)) return -std::numeric_limits<double>::infinity();
  if (maxDist == std::numeric_limits<double>::infinity()) return maxDist;
  // sqrt is correctly rounded and so never decreasing: step from the
  // rounded square to the last value whose root stays within maxDist.
  double s = maxDist * maxDist;
  while (std::sqrt(s) > maxDist) s = std::nextafter(s, 0.0);
  for (;;) {
    const double next = std::nextafter(s, std::numeric_limits<double>::infinity());
    if (!(std::sqrt(next) <= maxDist)) return s;
    s = next;
  }
}

namespace {

// Two doubles side by side, and the lane masks of their comparisons.
typedef double Double2 __attribute__((vector_size(16)));
typedef int64_t Mask2 __attribute__((vector_size(16)));

Double2 load2(const double* p) {
  Double2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class Sweep {
 public:
  Sweep(const GridIndex& grid, const PairingSettings& settings, PairSequence& pairs, int band)
      : g_(grid),
        pairs_(pairs),
        band_(band),
        x_(grid.x.data()),
        y_(grid.y.data()),
        z_(grid.z.data()),
        t_(grid.t.data()),
        minT_(settings.minTimeApart),
        maxT_(settings.maxTimeApart),
        maxD_(settings.maxDistance),
        maxSquare_(largestSquareWithin(settings.maxDistance)) {}

  // The cells of rows firstRow .. endRow - 1 of a dense grid.
  void rows(uint32_t firstRow, uint32_t endRow) {
    for (uint32_t r = firstRow; r < endRow; ++r) {
      for (uint32_t c = 0; c < g_.ncols; ++c) {
        const CellSpan cell = cellSpan(g_, r, c);
        if (cell.count != 0) visit(r, c, cell);
      }
    }
  }

  // The occupied cells first .. end - 1 of a sparse grid.
  void cells(size_t first, size_t end) {
    for (size_t j = first; j < end; ++j) {
      const uint32_t cell = g_.occupied[j];
      visit(cell / g_.ncols, cell % g_.ncols,
            CellSpan{g_.cellStart[j], g_.cellStart[j + 1] - g_.cellStart[j]});
    }
  }

 private:
  // The pairs of a cell that holds records: within it (pass 0), and with
  // those of its neighbours that the passes 1 to 10 take.
  void visit(uint32_t r, uint32_t c, CellSpan cell) {
    const uint32_t ncols = g_.ncols;
    withinCell(cell, pairs_.list(0, band_));
    if (r == 0) {
      if (c + 1 < ncols) between(cell, cellSpan(g_, 0, c + 1), 7);
      return;
    }
    if (ncols >= 3 && c >= 1 && c + 1 < ncols) {
      between(cell, cellSpan(g_, r - 1, c - 1), 1);
      between(cell, cellSpan(g_, r - 1, c), 2);
      between(cell, cellSpan(g_, r - 1, c + 1), 3);
      between(cell, cellSpan(g_, r, c - 1), 4);
    }
    if (c == 0) {
      between(cell, cellSpan(g_, r - 1, 0), 5);
      if (ncols >= 2) between(cell, cellSpan(g_, r - 1, 1), 6);
    }
    if (ncols >= 2 && c == ncols - 1) {
      between(cell, cellSpan(g_, r, ncols - 2), 8);
      between(cell, cellSpan(g_, r - 1, ncols - 2), 9);
      between(cell, cellSpan(g_, r - 1, ncols - 1), 10);
    }
  }

  // Tests record o1 against records b .. end - 1 as member 2, in that order:
  // a pair when the GPS times differ by more than minT_ and less than maxT_
  // and Distance3D is at most maxD_, which is the case exactly when the sum
  // of squares under its root is at most maxSquare_. Two records at a time;
  // every candidate is written to the list's room and only the pairs are
  // kept, so that no branch depends on the outcome.
  void test(uint32_t o1, uint32_t b, uint32_t end, PairList& out) const {
    const double t1 = t_[o1], x1 = x_[o1], y1 = y_[o1], z1 = z_[o1];
    PairIds* const slot = out.room(end - b);
    if (slot == nullptr) {
      for (; b < end; ++b) {
        if (isPair(t1, x1, y1, z1, b)) out.push(o1, b);
      }
      return;
    }
    size_t n = 0;
    for (; b + 2 <= end; b += 2) {
      const Double2 dt = t1 - load2(t_ + b);
      const Double2 tDiff = reinterpret_cast<Double2>(reinterpret_cast<Mask2>(dt) &
                                                      std::numeric_limits<int64_t>::max());
      const Double2 dx = x1 - load2(x_ + b);
      const Double2 dy = y1 - load2(y_ + b);
      const Double2 dz = z1 - load2(z_ + b);
      const Double2 square = dx * dx + dy * dy + dz * dz;
      const Mask2 found = (tDiff > minT_) & (tDiff < maxT_) & (square <= maxSquare_);
      slot[n] = PairIds{o1, b};
      n += static_cast<size_t>(found[0] & 1);
      slot[n] = PairIds{o1, b + 1};
      n += static_cast<size_t>(found[1] & 1);
    }
    if (b < end) {
      slot[n] = PairIds{o1, b};
      n += isPair(t1, x1, y1, z1, b);
    }
    out.added(n);
  }

  bool isPair(double t1, double x1, double y1, double z1, uint32_t b) const {
    const double tDiff = std::fabs(t1 - t_[b]);
    return tDiff > minT_ && tDiff < maxT_ && Distance3D(x1, y1, z1, x_[b], y_[b], z_[b]) <= maxD_;
  }

  // Every two records of a cell once, the later one as member 1.
  void withinCell(CellSpan cell, PairList& out) const {
    const uint32_t s = cell.start;
    for (uint32_t a = 1; a < cell.count; ++a) test(s + a, s, s + a, out);
  }

  // Every record of the cell as member 1 against every record of the other.
  void between(CellSpan cell, CellSpan other, int pass) {
    if (other.count == 0) return;
    PairList& out = pairs_.list(pass, band_);
    for (uint32_t a = cell.start; a < cell.start + cell.count; ++a) {
      test(a, other.start, other.start + other.count, out);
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
  const double maxSquare_;
};

}  // namespace

void searchPairs(const GridIndex& grid, const PairingSettings& settings, PairSequence& pairs) {
  // Bands of cells holding about kBandRecords records each (whole rows of a
  // dense grid, runs of occupied cells of a sparse one), cut by the records
  // alone: the pairs come out in the same order whatever the threads.
  constexpr uint64_t kBandRecords = 4 * kPieceElements;
  constexpr uint64_t kMaxBands = 256;
  const uint32_t n = grid.cellStart.back();
  const bool parallel = n >= kMinParallelElements;
  const uint64_t bands = parallel ? std::clamp<uint64_t>(n / kBandRecords, 2, kMaxBands) : 1;
  const size_t cells = grid.sparse ? grid.occupied.size() : grid.nrows;
  // The record before which band b begins, and the first cell or row of a
  // band at or after it.
  auto firstRecordOf = [&](size_t unit) -> uint64_t {
    return grid.sparse ? grid.cellStart[unit] : grid.cellStart[unit * uint64_t{grid.ncols}];
  };
  std::vector<size_t> bounds(bands + 1, cells);
  bounds[0] = 0;
  size_t unit = 0;
  for (uint64_t b = 1; b < bands; ++b) {
    const uint64_t target = n * b / bands;
    while (unit < cells && firstRecordOf(unit) < target) ++unit;
    bounds[b] = unit;
  }
  pairs.setBands(static_cast<int>(bands));
  parallelPieces(bounds, parallel, [&](size_t band, size_t from, size_t to) {
    Sweep sweep(grid, settings, pairs, static_cast<int>(band));
    if (grid.sparse) {
      sweep.cells(from, to);
    } else {
      sweep.rows(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
    }
  });
}
