/*
 * Sizes a file's image grid from its extent and return count: the wanted cell side is rounded up
 * to a nice step, then the edges snap outward to multiples of it.
 */
#include "raster/raster_grid.h"

#include <algorithm>
#include <cmath>

double roundUpToNiceStep(double value) {
  // For 0.3 the power is 0.1 and 0.5 is returned; for 7 none of 1, 2, 5 reaches it, so the next
  // power gives 10.
  double power = std::pow(10.0, std::floor(std::log10(value)));
  for (;;) {
    for (const double factor : {1.0, 2.0, 5.0}) {
      if (factor * power >= value) return factor * power;
    }
    power *= 10.0;
  }
}

RasterGrid rasterGridFor(double minX, double minY, double maxX, double maxY, uint64_t returns) {
  RasterGrid grid;
  const double width = maxX - minX;
  const double height = maxY - minY;
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) return grid;
  const double longer = std::max(width, height);
  const double byDensity =
      returns > 0 ? std::sqrt(8.0 * width * height / static_cast<double>(returns)) : 0.0;
  // The 1e-6 floor keeps the logarithm finite when all returns share one point.
  const double wanted = std::max({longer / kMaxImageSide, byDensity, 1e-6});
  grid.cell = roundUpToNiceStep(wanted);
  grid.minX = std::floor(minX / grid.cell) * grid.cell;
  grid.maxY = std::ceil(maxY / grid.cell) * grid.cell;
  // Returns on the east or south edge take the cell beyond it; snapping
  // adds at most one cell a side.
  const double cols = std::floor((maxX - grid.minX) / grid.cell) + 1;
  const double rows = std::floor((grid.maxY - minY) / grid.cell) + 1;
  grid.cols = static_cast<uint32_t>(std::min(cols, double{kMaxImageSide + 2}));
  grid.rows = static_cast<uint32_t>(std::min(rows, double{kMaxImageSide + 2}));
  return grid;
}
