/*
 * Lays a grid of square cells over a file's bounds and gives each record the id of its cell,
 * column + row * ncols. placeInCells makes the first pass on the header's grid and also gathers
 * the extent, the time span and whether a record fell outside. In that case widenToEnclose must
 * follow before the ids are used, because a record that fell outside has none yet. Both passes
 * find cells through cellOf, so they share its treatment of the edges.
 */
#include "pairing/grid_placement.h"

#include <cstdio>

#include "base/console.h"
#include "base/parallel.h"

namespace {

[[noreturn]] void radiusTooFine() {
  failLine("\nSpecified max radius resolution is too fine. Degrade it and try again");
}

// Whole cells over a snapped extent: the nearest whole number of the quotient.
uint32_t cellsAcross(double snappedMin, double snappedMax, double cellSize) {
  // Both ends are snapped, so the quotient is whole but for rounding: 2.9999999 gives 3 where a
  // plain floor would lose a column. The limit is tested on the double, with NaN caught by the
  // self-comparison, before the conversion to 32 bits.
  const double cells = std::floor((snappedMax - snappedMin) / cellSize + 0.499999);
  if (cells != cells || cells > static_cast<double>(kMaxCells)) radiusTooFine();
  return cells < 1 ? 1 : static_cast<uint32_t>(cells);
}

double lower(double header, double data) {
  return std::isfinite(header) ? std::fmin(header, data) : data;
}
double upper(double header, double data) {
  return std::isfinite(header) ? std::fmax(header, data) : data;
}

}  // namespace

// Bounds 12 to 31 with cells of 5 snap to 10 and 35, which makes 5 columns. The snapped bounds go
// to grid.ph12, which cellOf measures from.
void layOutGrid(GridIndex& grid, double cellSize, double minX, double minY, double maxX,
                double maxY) {
  grid.cellSize = cellSize;
  LAS12Header& h = grid.ph12;
  h.MinX = std::floor(minX / cellSize) * cellSize;
  h.MinY = std::floor(minY / cellSize) * cellSize;
  h.MaxX = std::ceil(maxX / cellSize) * cellSize;
  h.MaxY = std::ceil(maxY / cellSize) * cellSize;
  grid.ncols = cellsAcross(h.MinX, h.MaxX, cellSize);
  grid.nrows = cellsAcross(h.MinY, h.MaxY, cellSize);
  // Each side alone may be as large as kMaxCells, so the product needs 64 bits. Below the limit, a
  // cell id fits in 32 bits.
  if (static_cast<uint64_t>(grid.ncols) * grid.nrows > kMaxCells) radiusTooFine();
}

bool cellOf(const GridIndex& grid, double wx, double wy, uint32_t& col, uint32_t& row) {
  // Rows count down from the top: with 4 rows of side 5 from MinY 0, a Y of 17 lies in row 0 and a
  // Y of 2 in row 3.
  const double r =
      static_cast<double>(grid.nrows - 1) - std::floor((wy - grid.ph12.MinY) / grid.cellSize);
  const double c = std::floor((wx - grid.ph12.MinX) / grid.cellSize);
  // Above the snapped MaxY: row 0. On the snapped MaxX: the last column.
  const double rowClamped = r < 0 ? 0 : r;
  const double colClamped = c == grid.ncols ? c - 1 : c;
  // The comparisons are written so that a NaN fails them and returns false, and they come before
  // the casts, which need values in range.
  if (!(rowClamped < grid.nrows) || !(colClamped >= 0 && colClamped < grid.ncols)) return false;
  row = static_cast<uint32_t>(rowClamped);
  col = static_cast<uint32_t>(colClamped);
  return true;
}

CellPass placeInCells(RecordChunks& chunks, const LasInput& in, GridIndex& grid,
                      bool boundsUsable) {
  const LAS12Header& h = in.header;
  const PointLayout layout = *in.layout;
  const uint32_t n = in.count;
  BigVector<uint32_t>& cellIds = grid.positions;
  progress("  ... Creating Spatial (2D) Index ...");
  uint32_t reportStep = static_cast<uint32_t>(n * 0.02);
  // Below 50 records the step becomes larger than the file, so only record 0 reports.
  if (reportStep == 0) reportStep = n * 100u;

  // In pieces of the two halves of each chunk, combined in order.
  using PieceResult = CellPass;
  PieceResult total;
  std::vector<OwnLine<PieceResult>> pieces;
  chunks.forEach([&](const RecordChunk& chunk) {
    const auto first = static_cast<uint32_t>(chunk.first);
    const uint32_t m = chunk.count;
    const HalfPieces cut = halfPieces(m);
    pieces.assign(cut.pieces(), {});
    parallelPieces(cut.bounds, m >= kMinParallelElements, [&](size_t piece, size_t from,
                                                              size_t to) {
      // Each piece writes its own result and its own records' slots of cellIds, so the pieces need
      // no lock.
      PieceResult& r = pieces[piece].value;
      for (size_t k = from; k < to; ++k) {
        const PointFields p = readPoint(chunk.record(k), layout);
        const double wx = worldX(h, p.X);
        const double wy = worldY(h, p.Y);
        r.finite = r.finite && std::isfinite(wx) && std::isfinite(wy);
        r.extent.add(wx, wy);
        uint32_t col = 0, row = 0;
        if (boundsUsable && cellOf(grid, wx, wy, col, row)) {
          cellIds[first + k] = col + row * grid.ncols;
        } else {
          r.outside = true;
        }
        // fmin and fmax pass over a NaN, so a time that is not a number leaves the span as it was.
        r.timeMin = std::fmin(r.timeMin, p.GPSTime);
        r.timeMax = std::fmax(r.timeMax, p.GPSTime);
      }
    });
    for (const OwnLine<PieceResult>& piece : pieces) {
      const PieceResult& r = piece.value;
      total.extent.add(r.extent.minX, r.extent.minY);
      total.extent.add(r.extent.maxX, r.extent.maxY);
      total.outside = total.outside || r.outside;
      total.finite = total.finite && r.finite;
      total.timeMin = std::fmin(total.timeMin, r.timeMin);
      total.timeMax = std::fmax(total.timeMax, r.timeMax);
    }
    // Starts at the first multiple of reportStep in the chunk: with a step of 20 and a chunk from
    // 250, that is 260, reported as 2 * 13 = 26 %.
    for (uint32_t rec = first + (reportStep - first % reportStep) % reportStep; rec < first + m;
         rec += reportStep) {
      progress("\r  ... Creating Spatial (2D) Index ...  (%3d %%)",
               static_cast<int>(2 * (rec / reportStep)));
      std::fflush(stdout);
    }
  });
  return total;
}

void widenToEnclose(RecordChunks& chunks, const LasInput& in, const std::string& lasName,
                    double cellSize, const Extent& extent, GridIndex& grid) {
  const LAS12Header& h = in.header;
  const PointLayout layout = *in.layout;
  // Starts from the header's own bounds, not the snapped ones in grid.ph12. Every record is then
  // placed again, as a new origin or column count changes the ids of those that were inside too.
  layOutGrid(grid, cellSize, lower(h.MinX, extent.minX), lower(h.MinY, extent.minY),
             upper(h.MaxX, extent.maxX), upper(h.MaxY, extent.maxY));
  BigVector<uint32_t>& cellIds = grid.positions;
  chunks.forEach([&](const RecordChunk& chunk) {
    const auto first = static_cast<uint32_t>(chunk.first);
    for (uint32_t k = 0; k < chunk.count; ++k) {
      const PointFields p = readPoint(chunk.record(k), layout);
      uint32_t col = 0, row = 0;
      if (!cellOf(grid, worldX(h, p.X), worldY(h, p.Y), col, row)) {
        fail("\nCannot place the returns of %s on a grid\n", lasName.c_str());
      }
      cellIds[first + k] = col + row * grid.ncols;
    }
  });
}
