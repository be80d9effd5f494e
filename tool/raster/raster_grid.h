// The grid of a file's QC images: square cells, north up (row 0 holds the
// largest y), at most about 1,000 cells on the longer side.
#ifndef VORDIX_RASTER_GRID_H
#define VORDIX_RASTER_GRID_H

#include <cstdint>

struct RasterGrid {
  double minX = 0;  // west edge of column 0
  double maxY = 0;  // north edge of row 0
  double cell = 0;  // side of a cell, in the file's units
  uint32_t cols = 0;
  uint32_t rows = 0;

  uint64_t cells() const { return static_cast<uint64_t>(cols) * rows; }
  // The cell (row * cols + col) holding x, y; false outside the grid.
  bool cellOf(double x, double y, uint32_t& cell) const {
    // One division for a whole loop of calls, once inlined.
    const double perUnit = 1.0 / this->cell;
    const double c = (x - minX) * perUnit;
    const double r = (maxY - y) * perUnit;
    // Truncation is the floor from 0 up, and a value lies below a whole
    // number exactly when its floor does: the cells of the floor, without
    // its call.
    if (!(c >= 0 && c < cols && r >= 0 && r < rows)) return false;
    cell = static_cast<uint32_t>(r) * cols + static_cast<uint32_t>(c);
    return true;
  }
};

// Longest side of an image, in cells.
constexpr uint32_t kMaxImageSide = 1000;

// The smallest of 1, 2 and 5 times a power of ten that is at least value
// (value > 0).
double roundUpToNiceStep(double value);

// The grid over a file's horizontal extent: the cell is a nice step, at
// least the longer side / kMaxImageSide and large enough for about eight
// returns a cell at the file's mean density (fewer leave cells of one or
// two returns, whose means are noise); edges on whole cells. An empty
// grid (no cells) where the extent is not finite or not ordered.
RasterGrid rasterGridFor(double minX, double minY, double maxX, double maxY, uint64_t returns);

#endif
