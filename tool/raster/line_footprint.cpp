/*
 * Finds the hull by sorting the points and sweeping them twice, building both chains in one array.
 */
#include "raster/line_footprint.h"

#include <algorithm>

namespace {

// Positive for a left turn at a, zero when the three points are collinear.
double cross(const MapPoint& o, const MapPoint& a, const MapPoint& b) {
  return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

}  // namespace

std::vector<MapPoint> convexHull(std::vector<MapPoint> points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return points;
  std::vector<MapPoint> hull(2 * points.size());
  size_t k = 0;
  for (const MapPoint& p : points) {  // lower
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // The bound t keeps this sweep from popping the finished lower chain.
  for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {  // upper
    while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The upper chain ends on the starting point again, so that repeat is dropped.
  hull.resize(k - 1);
  return hull;
}
