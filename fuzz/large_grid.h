// A cheap screen for inputs whose grid index would be huge. The index accepts
// up to 401,250,000 cells by design, and filling and sweeping that many cells
// takes some 40 seconds under the sanitizers, which would starve the search.
// Such inputs are valid but slow, not wrong; the targets skip the ones whose
// grid, by this estimate, would lie between a million cells and well above
// the cap (beyond it the tool refuses the file at once, which is worth
// running).
#ifndef KELDARO_FUZZ_LARGE_GRID_H
#define KELDARO_FUZZ_LARGE_GRID_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "KELDARO_LiDAR.h"

namespace fuzz {

// Cells of a grid of side `resolution` over [minX, maxX] x [minY, maxY].
inline double estimatedCells(double minX, double maxX, double minY, double maxY,
                             double resolution) {
  const double cols = std::ceil(maxX / resolution) - std::floor(minX / resolution);
  const double rows = std::ceil(maxY / resolution) - std::floor(minY / resolution);
  return std::max(cols, 1.0) * std::max(rows, 1.0);
}

inline bool slowLargeGrid(const uint8_t* data, size_t size, double resolution) {
  if (size < LAS_HEADER_SIZE) return false;
  LAS12Header h;
  std::memcpy(&h, data, sizeof h);
  const auto large = [](double cells) { return cells > 1e6 && cells <= 5e8; };
  const double header = estimatedCells(h.MinX, h.MaxX, h.MinY, h.MaxY, resolution);
  if (large(header)) return true;
  // Returns outside the header's bounds widen the grid to enclose them.
  if (h.PointDataRecordLength < 20) return false;
  double minX = h.MinX, maxX = h.MaxX, minY = h.MinY, maxY = h.MaxY;
  const uint64_t end = std::min<uint64_t>(
      size, h.OffsetToData + uint64_t{h.NumberOfPointReturns} * h.PointDataRecordLength);
  for (uint64_t at = h.OffsetToData; at + h.PointDataRecordLength <= end;
       at += h.PointDataRecordLength) {
    int32_t raw[2];
    std::memcpy(raw, data + at, sizeof raw);
    const double x = raw[0] * h.XScaleFactor + h.XOffset;
    const double y = raw[1] * h.YScaleFactor + h.YOffset;
    minX = std::fmin(minX, x);
    maxX = std::fmax(maxX, x);
    minY = std::fmin(minY, y);
    maxY = std::fmax(maxY, y);
  }
  return large(estimatedCells(minX, maxX, minY, maxY, resolution));
}

}  // namespace fuzz

#endif
