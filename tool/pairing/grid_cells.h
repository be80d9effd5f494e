// The cells of a file's spatial grid index and the records they hold, as the
// index's build (grid_index) and its ordering by cell (cell_order) share
// them: square cells of side cellSize over the file's snapped horizontal
// extent, row 0 at the snapped MaxY, and every record held in cell order
// (file order within a cell).
#ifndef VORDIX_GRID_CELLS_H
#define VORDIX_GRID_CELLS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "KELDARO_LiDAR.h"
#include "base/big_vector.h"

// Largest number of cells the index accepts.
constexpr uint64_t kMaxCells = 401250000;

// The cells of the grid are held one of two ways, which give the same pairs
// in the same order. Dense: cellStart has an entry for every cell, and the
// records of cell c occupy positions cellStart[c] .. cellStart[c + 1] - 1.
// Sparse, for a grid with many more cells than records: occupied lists the
// ids of the cells that hold records, ascending, and the records of cell
// occupied[j] occupy positions cellStart[j] .. cellStart[j + 1] - 1; memory
// then follows the number of records, not the area they span.
struct GridIndex {
  double cellSize = 0;
  LAS12Header ph12{};  // header with MinX, MinY, MaxX, MaxY snapped to whole cells
  uint32_t ncols = 0;
  uint32_t nrows = 0;
  bool sparse = false;
  BigVector<uint32_t> cellStart;
  BigVector<uint32_t> occupied;  // sparse only
  // Per position in cell order: world coordinates, GPS time, record number.
  BigVector<double> x, y, z, t;
  BigVector<uint32_t> fileIndex;
  // Per record in file order: its cell id, then its position in cell order.
  // Only the build reads it.
  BigVector<uint32_t> positions;
};

// Positions start .. start + count - 1 of one cell's records.
struct CellSpan {
  uint32_t start = 0;
  uint32_t count = 0;
};

// The records of the cell in row r and column c (both on the grid).
inline CellSpan cellSpan(const GridIndex& grid, uint32_t r, uint32_t c) {
  const uint64_t cell = c + static_cast<uint64_t>(r) * grid.ncols;
  if (!grid.sparse) {
    return {grid.cellStart[cell], grid.cellStart[cell + 1] - grid.cellStart[cell]};
  }
  const auto at = std::lower_bound(grid.occupied.begin(), grid.occupied.end(), cell);
  if (at == grid.occupied.end() || *at != cell) return {};
  const size_t j = static_cast<size_t>(at - grid.occupied.begin());
  return {grid.cellStart[j], grid.cellStart[j + 1] - grid.cellStart[j]};
}

// Calls f(r, c, span) for every cell that holds records, in cell id order.
template <typename F>
void forEachOccupiedCell(const GridIndex& grid, F&& f) {
  if (grid.sparse) {
    for (size_t j = 0; j < grid.occupied.size(); ++j) {
      const uint32_t cell = grid.occupied[j];
      f(cell / grid.ncols, cell % grid.ncols,
        CellSpan{grid.cellStart[j], grid.cellStart[j + 1] - grid.cellStart[j]});
    }
    return;
  }
  for (uint32_t r = 0; r < grid.nrows; ++r) {
    for (uint32_t c = 0; c < grid.ncols; ++c) {
      const CellSpan span = cellSpan(grid, r, c);
      if (span.count != 0) f(r, c, span);
    }
  }
}

#endif
