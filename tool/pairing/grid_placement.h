// Where the records of a file lie on its grid: the grid laid out over
// bounds, the cell of a position, and the passes of the grid index that give
// every record its cell (in file order, and again on a grid widened to the
// returns' own extent when the header's bounds do not enclose them).
#ifndef VORDIX_GRID_PLACEMENT_H
#define VORDIX_GRID_PLACEMENT_H

#include <cmath>
#include <limits>
#include <string>

#include "las/record_chunks.h"
#include "pairing/grid_cells.h"

// Snaps the header bounds to cells of side cellSize and sizes the grid; ends
// the run when the grid would exceed kMaxCells. A snapped extent of zero
// gives one column or row.
void layOutGrid(GridIndex& grid, double cellSize, double minX, double minY, double maxX,
                double maxY);

// Column and row of a world position on the grid by the index's rules; false
// when the position lies outside the grid.
bool cellOf(const GridIndex& grid, double wx, double wy, uint32_t& col, uint32_t& row);

// Extent of the world positions of all records, for a header whose bounds do
// not enclose them.
struct Extent {
  double minX = std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();
  void add(double x, double y) {
    minX = std::fmin(minX, x);
    maxX = std::fmax(maxX, x);
    minY = std::fmin(minY, y);
    maxY = std::fmax(maxY, y);
  }
};

// What the first pass found over the records.
struct CellPass {
  Extent extent;
  bool outside = false;  // a record lies off the grid (or the grid has no bounds)
  bool finite = true;    // every record's world X and Y are finite numbers
  double timeMin = std::numeric_limits<double>::infinity();
  double timeMax = -std::numeric_limits<double>::infinity();
};

// First pass in file order: the cell id of every record on the grid laid out
// from the header (when its bounds are usable) into grid.positions, which
// holds in.count entries. Prints the index's progress line.
CellPass placeInCells(RecordChunks& chunks, const LasInput& in, GridIndex& grid, bool boundsUsable);

// Lays the grid out anew over the header's bounds widened to extent, and
// gives every record its cell id on that grid. Ends the run for a record
// that still lies off the grid.
void widenToEnclose(RecordChunks& chunks, const LasInput& in, const std::string& lasName,
                    double cellSize, const Extent& extent, GridIndex& grid);

#endif
