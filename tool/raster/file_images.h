// The QC page's images of every listed file (-html), before and after
// normalisation, filled by the pass the run makes over the records anyway:
// the writer's or, with -n, the same pass without outputs.
#ifndef VORDIX_FILE_IMAGES_H
#define VORDIX_FILE_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "raster/line_pair_seams.h"
#include "raster/line_raster.h"
#include "raster/line_tallies.h"

struct FileImages {
  RasterGrid grid;
  RasterImages before;
  RasterImages after;                     // both empty until the pass after the model
  std::vector<LineFootprint> footprints;  // of its lines, by PointSourceID
  std::string unit;  // of its coordinates (las/linear_unit.h); "" where not known
};

// True when this run writes a QC page.
bool imagesWanted();
// True when the pass after the model tallies its lines: for the QC page
// (-html) or the factors the QC record reports (-qc).
bool lineTalliesWanted();
// The images of table entry LASID (the table is sized on first use).
FileImages& fileImagesOf(uint16_t LASID);
// All files' images, by table entry (empty before the first).
const std::vector<FileImages>& fileImages();
// The lines' tallies over every file so far: adds a file's (from any
// thread; the sums do not depend on the order).
void addLineTallies(const LineTallies& tallies);
const LineTallies& lineTallies();
// The seam figures of the pairs of lines over every file so far: adds a
// file's (from any thread; the sums do not depend on the order).
void addLinePairSeams(const LinePairSeams& seams);
const LinePairSeams& linePairSeams();
// The images, the tallies and the pairs' seam figures back to none.
void forgetFileImages();

#endif
