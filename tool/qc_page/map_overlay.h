// What the QC page draws over a map image: each flight line's footprint
// outlined and labelled with its PointSourceID, and, on the survey map, each
// file's extent as a link to its section that names the file on hover.
#ifndef VORDIX_MAP_OVERLAY_H
#define VORDIX_MAP_OVERLAY_H

#include <string>
#include <vector>

#include "raster/line_footprint.h"
#include "raster/raster_grid.h"

// A file's extent on the map and where its section is.
struct MapFile {
  double minX, minY, maxX, maxY;
  std::string name;    // shown on hover, with the figure
  std::string anchor;  // the id of its section
  std::string figure;  // its seam figure, as text
};

// An SVG of width x height pixels showing the extent of grid (its cells
// scaled to the width), to lie over its image.
std::string mapOverlay(const RasterGrid& grid, int width, const std::vector<LineFootprint>& lines,
                       const std::vector<MapFile>& files);

// The footprints of the same line from many files as one (the hull of all).
std::vector<LineFootprint> mergedFootprints(const std::vector<const LineFootprint*>& parts);

#endif
