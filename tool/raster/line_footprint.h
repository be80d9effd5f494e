// Where a flight line lies in a file: the convex hull of the centres of the
// cells that hold its first returns, in the file's coordinates, so that the
// QC page can outline and label each line over many files.
#ifndef VORDIX_LINE_FOOTPRINT_H
#define VORDIX_LINE_FOOTPRINT_H

#include <cstdint>
#include <utility>
#include <vector>

using MapPoint = std::pair<double, double>;  // x, y

struct LineFootprint {
  uint16_t line = 0;
  std::vector<MapPoint> hull;  // counter-clockwise, without repeating the first
};

// The convex hull of points (Andrew's monotone chain); collinear points left
// out, a single point or two kept as they are.
std::vector<MapPoint> convexHull(std::vector<MapPoint> points);

#endif
