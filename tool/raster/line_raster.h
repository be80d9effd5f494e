// The sums behind a file's QC images: per cell and per flight line
// (PointSourceID), the intensities of the first returns before and after
// normalisation and their count.
// Sums of 16-bit values are whole numbers, so the images do not depend on
// the order in which returns arrive.
#ifndef VORDIX_LINE_RASTER_H
#define VORDIX_LINE_RASTER_H

#include <cstdint>
#include <vector>

#include "KELDARO_LiDAR.h"
#include "las/point_layout.h"
#include "raster/line_footprint.h"
#include "raster/line_pair_seams.h"
#include "raster/line_tallies.h"
#include "raster/raster_grid.h"

// One value per cell, row by row from the north; not a number where a cell
// has none.
struct RasterImages {
  std::vector<float> mean;  // mean intensity of the first returns
  // The seam figure of the block of cells (LineRaster::seamBlock) that
  // holds the cell: the median, over the pairs of lines with kSeamReturns
  // first returns or more in the block, of |m1 - m2| / ((m1 + m2) / 2) of
  // their mean intensities; not a number where fewer than two lines have
  // that many.
  std::vector<float> seam;
};

// First returns a line needs in a block of cells to count at a seam, and the
// largest side of a block, in cells.
constexpr uint64_t kSeamReturns = 8;
constexpr uint32_t kMaxSeamBlock = 32;

class LineRaster {
 public:
  static constexpr uint32_t kNoCell = UINT32_MAX;

  explicit LineRaster(const RasterGrid& grid) : grid_(grid) {}

  const RasterGrid& grid() const { return grid_; }
  // A first return of a line in a cell: its intensity before and after
  // normalisation.
  void add(uint32_t cell, uint16_t line, uint16_t before, uint16_t after) {
    Layer& layer = layerOf(line);
    layer.before[cell] += before;
    layer.after[cell] += after;
    ++layer.count[cell];
  }
  // For records [from, to) of a chunk (each length bytes long): the cell of
  // each first return (return number 0 or 1), kNoCell for the other records
  // and those outside the grid, and each record's intensity, into cells and
  // intensities. Reads the raster alone: two threads may each take a part.
  void findCells(const unsigned char* records, size_t from, size_t to, uint32_t length,
                 const PointLayout& layout, const LAS12Header& header, uint32_t* cells,
                 uint16_t* intensities) const;
  // Adds the first returns among m records of a chunk whose cells and
  // intensities findCells noted, those intensities as before and the ones
  // the records hold now as after, in record order; every record of the
  // chunk to its line's tallies.
  void addChunk(const unsigned char* records, uint32_t m, uint32_t length,
                const PointLayout& layout, const uint32_t* cells, const uint16_t* intensities);
  RasterImages beforeImages() const { return images(&Layer::before); }
  // The side of the seam figure's blocks, in cells: the smallest power of 2
  // (up to kMaxSeamBlock) at which a line with the median of the lines' first
  // returns per covered cell has 2 kSeamReturns in a block; a cell a return
  // or two per line would make every seam noise.
  uint32_t seamBlock() const;
  RasterImages afterImages() const { return images(&Layer::after); }
  const LineTallies& tallies() const { return tallies_; }
  // Every line's footprint (its cells with first returns), by PointSourceID.
  std::vector<LineFootprint> footprints() const;
  // The seam figures of the blocks (seamBlock) per pair of lines that both
  // count in them, before and after.
  LinePairSeams pairSeams() const;

 private:
  struct Layer {
    uint16_t line;
    std::vector<uint64_t> before;  // sums of the intensities per cell
    std::vector<uint64_t> after;
    std::vector<uint32_t> count;
  };
  Layer& layerOf(uint16_t line) {
    if (last_ < layers_.size() && layers_[last_].line == line) return layers_[last_];
    return findLayer(line);
  }
  Layer& findLayer(uint16_t line);
  RasterImages images(std::vector<uint64_t> Layer::*sums) const;

  RasterGrid grid_;
  std::vector<Layer> layers_;  // in the order the lines first appear
  size_t last_ = 0;            // returns of one line come in long runs
  LineTallies tallies_;        // every return, not only the first ones in the grid
};

#endif
