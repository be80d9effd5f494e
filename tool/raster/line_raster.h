// The sums behind a file's QC images: per cell and per flight line
// (PointSourceID), the intensities of the first returns and their count.
// Sums of 16-bit values are whole numbers, so the images do not depend on
// the order in which returns arrive.
#ifndef VORDIX_LINE_RASTER_H
#define VORDIX_LINE_RASTER_H

#include <cstdint>
#include <vector>

#include "KELDARO_LiDAR.h"
#include "las/point_layout.h"
#include "raster/raster_grid.h"

// One value per cell, row by row from the north; not a number where a cell
// has none.
struct RasterImages {
  std::vector<float> mean;  // mean intensity of the first returns
  // (largest - smallest) / mean of the lines' mean intensities, where two
  // or more lines have first returns in the cell
  std::vector<float> seam;
};

class LineRaster {
 public:
  explicit LineRaster(const RasterGrid& grid) : grid_(grid) {}

  const RasterGrid& grid() const { return grid_; }
  void add(uint32_t cell, uint16_t line, uint16_t intensity);
  // The first returns (return number 0 or 1) among m records of a chunk at
  // records, each length bytes long, as stored at the time of the call.
  void addFirstReturns(const unsigned char* records, uint32_t m, uint32_t length,
                       const PointLayout& layout, const LAS12Header& header);
  RasterImages images() const;

 private:
  struct Layer {
    uint16_t line;
    std::vector<uint64_t> sum;
    std::vector<uint32_t> count;
  };
  Layer& layerOf(uint16_t line);

  RasterGrid grid_;
  std::vector<Layer> layers_;  // in the order the lines first appear
  size_t last_ = 0;            // returns of one line come in long runs
};

#endif
