/*
 * Draws an SVG that lies exactly over a map image, converting ground coordinates to pixels with
 * one scale for both axes. File extents come first and line outlines after them, since SVG paints
 * in document order. A survey map needs each line once, so footprints from several files can first
 * be merged by line number.
 */
#include "qc_page/map_overlay.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "qc_page/svg_chart.h"

namespace {

// Colours of the lines' outlines, in turn by PointSourceID.
constexpr const char* kLineColours[] = {"#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231",
                                        "#911eb4", "#46f0f0", "#f032e6", "#bcf60c", "#fabebe"};

}  // namespace

// The hull of the parts' hull vertices equals the hull of all their points, so the vertices are
// enough. The map brings equal line numbers together and returns them in ascending order. The
// pointers must not be null.
std::vector<LineFootprint> mergedFootprints(const std::vector<const LineFootprint*>& parts) {
  std::map<uint16_t, std::vector<MapPoint>> points;
  for (const LineFootprint* f : parts) {
    std::vector<MapPoint>& p = points[f->line];
    p.insert(p.end(), f->hull.begin(), f->hull.end());
  }
  std::vector<LineFootprint> out;
  for (auto& [line, p] : points) out.push_back({line, convexHull(std::move(p))});
  return out;
}

std::string mapOverlay(const RasterGrid& grid, int width, const std::vector<LineFootprint>& lines,
                       const std::vector<MapFile>& files) {
  // Also keeps the division below from a grid without columns.
  if (grid.cells() == 0 || width <= 0) return "";
  // A grid of 176 columns of 5 units is 880 units wide; at 440 pixels the scale is 0.5, and 100
  // rows come out 250 pixels high.
  const double scale = width / (grid.cell * grid.cols);  // pixels per unit
  const double height = grid.cell * grid.rows * scale;
  auto px = [&](double x) { return (x - grid.minX) * scale; };
  // Ground y grows upwards and SVG y downwards, hence the distance from maxY: a point 100 units
  // below the top edge lies at pixel 50 for a scale of 0.5.
  auto py = [&](double y) { return (grid.maxY - y) * scale; };
  char buf[600];
  std::snprintf(buf, sizeof buf,
                "<svg class=\"overlay\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" "
                "height=\"%.0f\" viewBox=\"0 0 %d %.0f\">",
                width, height, width, height);
  std::string s = buf;
  for (const MapFile& f : files) {
    // A rect is placed by its top left corner, which on the ground is minX and maxY.
    std::snprintf(buf, sizeof buf,
                  "<a href=\"#%s\"><rect class=\"tile\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
                  "height=\"%.1f\"><title>%s: %s</title></rect></a>",
                  f.anchor.c_str(), px(f.minX), py(f.maxY), (f.maxX - f.minX) * scale,
                  (f.maxY - f.minY) * scale, escapeHtml(f.name).c_str(), f.figure.c_str());
    s += buf;
  }
  // Lines over the same ground would put their labels on one spot: each
  // label a row lower than the one before.
  int row = 0;
  for (const LineFootprint& line : lines) {
    // An empty hull would divide by zero at the mean below. Skipping it here also uses up no label
    // row.
    if (line.hull.empty()) continue;
    // Offsets run from 0 to 98 pixels in steps of 14 and start again with the ninth line.
    const double down = 14.0 * (row++ % 8);
    // Chosen by number, not position, so a line keeps its colour on every map; 3 and 13 share one.
    const char* colour = kLineColours[line.line % std::size(kLineColours)];
    s += "<polygon class=\"footprint\" fill=\"none\" stroke=\"" + std::string(colour) +
         "\" stroke-width=\"1.5\" points=\"";
    // The label sits at the mean of the hull's vertices, which leans towards the side with more of
    // them and is not the centre of area.
    double cx = 0, cy = 0;
    for (const MapPoint& p : line.hull) {
      std::snprintf(buf, sizeof buf, "%.1f,%.1f ", px(p.first), py(p.second));
      s += buf;
      cx += p.first;
      cy += p.second;
    }
    cx /= static_cast<double>(line.hull.size());
    cy /= static_cast<double>(line.hull.size());
    // Starts with the quote that closes the points attribute opened before the loop.
    std::snprintf(buf, sizeof buf,
                  "\"><title>flight line %u</title></polygon><text class=\"line-label\" "
                  "x=\"%.1f\" y=\"%.1f\" fill=\"%s\">%u</text>",
                  line.line, px(cx), py(cy) + down, colour, line.line);
    s += buf;
  }
  return s + "</svg>";
}
