// The QC page's survey map: one mosaic of every file's images (mean
// intensity before and after, seam maps before and after) at a resolution
// that keeps the page small, the flight lines outlined and labelled, each
// file a link to its section; and the files ranked by their seam figure.
#ifndef VORDIX_SURVEY_MAP_H
#define VORDIX_SURVEY_MAP_H

#include <cstddef>
#include <string>
#include <vector>

#include "gain/pair_differences.h"
#include "raster/file_images.h"
#include "settings/record_types.h"

// Pixels on the longer side of the survey map.
constexpr int kMapSide = 800;

// A file's seam figure after normalisation: under the gain model where there
// is one, else under the range exponent; not a number without pairs.
double fileSeamFigure(const PairDifferences& file, bool model);

// Table entries ordered by their seam figure, worst first; those without one
// last, in list order.
std::vector<size_t> filesWorstFirst(const SeamFigures& seams, size_t files, bool model);

// The id of table entry k's section.
std::string fileAnchor(size_t k);

// The mosaic of images (by table entry) on one grid: each pixel the mean of
// the files' cells that fall in it.
struct Mosaic {
  RasterGrid grid;
  RasterImages before, after;
  std::string unit;  // the files' unit where they share one, else ""
};
Mosaic surveyMosaic(const std::vector<FileImages>& images, int side);

// The section: the mosaic with its overlays, and the ranking with links.
std::string surveyMapSection(const std::vector<pairStruct>& files,
                             const std::vector<FileImages>& images, const SeamFigures& seams,
                             bool model, const std::vector<size_t>& worstFirst);

#endif
