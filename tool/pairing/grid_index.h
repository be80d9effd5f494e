// Spatial grid index of one LAS file: square cells of side cellSize over
// the file's snapped horizontal extent, row 0 at the snapped MaxY, and every
// record held in cell order (file order within a cell).
#ifndef VORDIX_GRID_INDEX_H
#define VORDIX_GRID_INDEX_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KELDARO_LiDAR.h"
#include "base/big_vector.h"
#include "pairing/pairing_settings.h"
#include "pairing/return_values.h"
#include "trajectory/range_angle.h"
#include "trajectory/trajectory_holes.h"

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

constexpr int kColourShift = 2;

// Per position in cell order: what the pair attributes and warnings need.
struct RecordAttributes {
  // range, angle and cosAngle are set for placed records only.
  BigVector<uint16_t> range;
  BigVector<float> angle;
  BigVector<uint8_t> placement;  // Placement
  BigVector<double> cosAngle;    // cos(angle * 0.01745329252)
  BigVector<uint16_t> intensity;
  // Only when the gain pairs are kept: PointSourceID, and the return class
  // with the checkerboard colour in bit kColourShift.
  BigVector<uint16_t> line;
  BigVector<uint8_t> returnClass;
  // Positions of records whose range cannot be stored, with that range + 0.5.
  std::vector<std::pair<uint32_t, double>> unstorable;
  double timeMin = 0;  // GPS time span of the file
  double timeMax = 0;
  // Placed returns whose trajectory records lie more than holeThreshold apart.
  double holeThreshold = 0;
  HoleTally holes;
  SensorBelowTally sensorBelow;
};

// Snaps the header bounds to cells of side cellSize and sizes the grid; ends
// the run when the grid would exceed kMaxCells. A snapped extent of zero
// gives one column or row.
void layOutGrid(GridIndex& grid, double cellSize, double minX, double minY, double maxX,
                double maxY);

// Column and row of a world position on the grid by the index's rules; false
// when the position lies outside the grid.
bool cellOf(const GridIndex& grid, double wx, double wy, uint32_t& col, uint32_t& row);

// Reads the file, builds the index and each record's attributes. Prints the
// index's console lines. With returns, also writes every record's values for
// the normalised writer there, in file order. The arrays of grid and
// attributes may hold an earlier file's: their storage is reused.
void buildGridIndex(const std::string& lasName, const PairingSettings& settings, GridIndex& grid,
                    RecordAttributes& attributes, ReturnValuesOutput* returns = nullptr);

#endif
