/*
 * Sums intensities per line and cell, then derives images, footprints and pair figures from those
 * sums. Collecting takes two steps around the rewriting of the records: findCells notes the cells
 * and the old intensities, and addChunk later reads the new intensities from the same records and
 * adds both. The seam images and pairSeams take their block side from seamBlock and apply the same
 * threshold, so they describe the same blocks.
 */
#include "raster/line_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "las/las_input.h"

// Searches linearly and leaves last_ on the line's layer. When the line is new, the loop ends with
// last_ equal to the old size, which is the index of the layer appended next, so the shortcut in
// layerOf works in both cases. Appending may move the layers, so a returned reference lasts only
// until the next new line.
LineRaster::Layer& LineRaster::findLayer(uint16_t line) {
  for (last_ = 0; last_ < layers_.size(); ++last_) {
    if (layers_[last_].line == line) return layers_[last_];
  }
  // Each layer spans the whole grid at 20 bytes per cell, so a million cells cost about 20 MB per
  // line.
  const size_t cells = static_cast<size_t>(grid_.cells());
  layers_.push_back(Layer{line, std::vector<uint64_t>(cells, 0), std::vector<uint64_t>(cells, 0),
                          std::vector<uint32_t>(cells, 0)});
  return layers_.back();
}

// Must run before the intensities in the records are overwritten, since it saves the old ones. It
// writes only the entries from "from" up to "to", so threads with separate ranges do not touch
// each other's results.
void LineRaster::findCells(const unsigned char* records, size_t from, size_t to, uint32_t length,
                           const PointLayout& layout, const LAS12Header& header, uint32_t* cells,
                           uint16_t* intensities) const {
  for (size_t k = from; k < to; ++k) {
    const unsigned char* rec = records + k * length;
    std::memcpy(&intensities[k], rec + LAS_RECORD_INTENSITY, sizeof intensities[k]);
    // Set before the tests below, so that a skipped record does not keep a stale cell from an
    // earlier chunk.
    cells[k] = kNoCell;
    if (returnNumber(rec, layout) > 1) continue;
    int32_t x = 0, y = 0;
    std::memcpy(&x, rec + LAS_RECORD_X, sizeof x);
    std::memcpy(&y, rec + LAS_RECORD_Y, sizeof y);
    uint32_t cell = 0;
    if (grid_.cellOf(worldX(header, x), worldY(header, y), cell)) cells[k] = cell;
  }
}

void LineRaster::addChunk(const unsigned char* records, uint32_t m, uint32_t length,
                          const PointLayout& layout, const uint32_t* cells,
                          const uint16_t* intensities) {
  for (uint32_t k = 0; k < m; ++k) {
    const unsigned char* rec = records + static_cast<size_t>(k) * length;
    uint16_t line = 0, after = 0;
    std::memcpy(&line, rec + layout.pointSourceId, sizeof line);
    std::memcpy(&after, rec + LAS_RECORD_INTENSITY, sizeof after);
    // Comes before the cell test so that later returns and those outside the grid are tallied as
    // well.
    tallies_.add(line, intensities[k], after);
    if (cells[k] == kNoCell) continue;
    add(cells[k], line, intensities[k], after);
  }
}

uint32_t LineRaster::seamBlock() const {
  // The median over the lines of their first returns per cell they cover.
  std::vector<double> perCell;
  for (const Layer& layer : layers_) {
    uint64_t returns = 0, covered = 0;
    for (const uint32_t n : layer.count) {
      returns += n;
      // Only covered cells enter the divisor, so a line that crosses just a corner of the grid is
      // not diluted by the empty rest.
      covered += n > 0;
    }
    if (covered > 0) perCell.push_back(static_cast<double>(returns) / static_cast<double>(covered));
  }
  if (perCell.empty()) return 1;
  // A partial sort suffices for one element; with an even number of lines this takes the upper of
  // the two middle values.
  std::nth_element(perCell.begin(), perCell.begin() + perCell.size() / 2, perCell.end());
  const double m = perCell[perCell.size() / 2];
  // Doubles the side until a block is expected to hold 16 returns of such a line. With m = 1.5,
  // sides 1 and 2 give 1.5 and 6, and side 4 gives 24, so the result is 4.
  uint32_t b = 1;
  while (b < kMaxSeamBlock && b * b * m < 2.0 * kSeamReturns) b *= 2;
  return b;
}

// The member pointer selects the before or the after sums; the counts are shared, so both sets of
// images cover the same cells.
RasterImages LineRaster::images(std::vector<uint64_t> Layer::*sums) const {
  const size_t cells = static_cast<size_t>(grid_.cells());
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  RasterImages out{std::vector<float>(cells, kNone), std::vector<float>(cells, kNone)};
  for (size_t c = 0; c < cells; ++c) {
    uint64_t sum = 0, count = 0;
    for (const Layer& layer : layers_) {
      sum += (layer.*sums)[c];
      count += layer.count[c];
    }
    if (count == 0) continue;
    out.mean[c] = static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
  }
  // The seam figure of each block of cells: the median over the pairs of
  // lines with kSeamReturns first returns or more in it of the relative
  // difference of their means, on every cell of the block that holds a
  // return.
  const uint32_t b = seamBlock();
  std::vector<double> means, differences;
  for (uint32_t r0 = 0; r0 < grid_.rows; r0 += b) {
    for (uint32_t c0 = 0; c0 < grid_.cols; c0 += b) {
      // Blocks at the south and east edges are cut to the grid.
      const uint32_t r1 = std::min(grid_.rows, r0 + b), c1 = std::min(grid_.cols, c0 + b);
      means.clear();
      for (const Layer& layer : layers_) {
        uint64_t sum = 0, count = 0;
        for (uint32_t r = r0; r < r1; ++r) {
          for (uint32_t c = c0; c < c1; ++c) {
            const size_t at = static_cast<size_t>(r) * grid_.cols + c;
            sum += (layer.*sums)[at];
            count += layer.count[at];
          }
        }
        if (count >= kSeamReturns) {
          means.push_back(static_cast<double>(sum) / static_cast<double>(count));
        }
      }
      // With fewer than two lines there is nothing to compare, and the block's cells stay not a
      // number.
      if (means.size() < 2) continue;
      differences.clear();
      for (size_t i = 0; i < means.size(); ++i) {
        for (size_t j = i + 1; j < means.size(); ++j) {
          const double mean = (means[i] + means[j]) / 2;
          // Two means of 0 would divide 0 by 0, so they count as no difference. Means of 100, 120
          // and 150 give about 0.18, 0.40 and 0.22, whose median is 0.22.
          differences.push_back(mean > 0 ? std::fabs(means[i] - means[j]) / mean : 0.0);
        }
      }
      std::sort(differences.begin(), differences.end());
      const size_t n = differences.size();
      const double median =
          n % 2 == 1 ? differences[n / 2] : (differences[n / 2 - 1] + differences[n / 2]) / 2;
      for (uint32_t r = r0; r < r1; ++r) {
        for (uint32_t c = c0; c < c1; ++c) {
          const size_t at = static_cast<size_t>(r) * grid_.cols + c;
          // The mean equals itself only where the cell holds a return, so empty cells stay blank
          // in the seam image too.
          if (out.mean[at] == out.mean[at]) out.seam[at] = static_cast<float>(median);
        }
      }
    }
  }
  return out;
}

std::vector<LineFootprint> LineRaster::footprints() const {
  std::vector<LineFootprint> out;
  for (const Layer& layer : layers_) {
    // The corners of the cells at each row's ends: the hull of those is
    // the hull of all.
    std::vector<MapPoint> ends;
    for (uint32_t r = 0; r < grid_.rows; ++r) {
      const uint32_t* row = layer.count.data() + static_cast<size_t>(r) * grid_.cols;
      // Starting first at the column count marks a row without returns, which is skipped below.
      uint32_t first = grid_.cols, last = 0;
      for (uint32_t c = 0; c < grid_.cols; ++c) {
        if (row[c] == 0) continue;
        first = std::min(first, c);
        last = c;
      }
      if (first == grid_.cols) continue;
      // Rows run south from maxY and columns east from minX, so last + 1 gives the outer edge of
      // the last cell. With maxY 100 and cells of 0.5, row 2 spans 99 down to 98.5.
      const double north = grid_.maxY - r * grid_.cell, south = north - grid_.cell;
      const double west = grid_.minX + first * grid_.cell;
      const double east = grid_.minX + (last + 1) * grid_.cell;
      for (const MapPoint& p : {MapPoint{west, north}, MapPoint{west, south}, MapPoint{east, north},
                                MapPoint{east, south}}) {
        ends.push_back(p);
      }
    }
    if (!ends.empty()) out.push_back({layer.line, convexHull(std::move(ends))});
  }
  // Layers stand in order of first appearance, so sorting makes the result independent of how the
  // returns arrived.
  std::sort(out.begin(), out.end(),
            [](const LineFootprint& a, const LineFootprint& b) { return a.line < b.line; });
  return out;
}

LinePairSeams LineRaster::pairSeams() const {
  // The blocks of the seam maps; in each, the lines with kSeamReturns
  // first returns or more, and every pair of them.
  LinePairSeams out;
  const uint32_t side = seamBlock();
  struct Mean {
    uint16_t line;
    double before, after;
  };
  std::vector<Mean> means;
  for (uint32_t r0 = 0; r0 < grid_.rows; r0 += side) {
    for (uint32_t c0 = 0; c0 < grid_.cols; c0 += side) {
      const uint32_t r1 = std::min(grid_.rows, r0 + side), c1 = std::min(grid_.cols, c0 + side);
      means.clear();
      for (const Layer& layer : layers_) {
        uint64_t before = 0, after = 0, count = 0;
        for (uint32_t r = r0; r < r1; ++r) {
          const size_t row = static_cast<size_t>(r) * grid_.cols;
          for (uint32_t c = c0; c < c1; ++c) {
            before += layer.before[row + c];
            after += layer.after[row + c];
            count += layer.count[row + c];
          }
        }
        if (count < kSeamReturns) continue;
        const double n = static_cast<double>(count);
        // One count divides both sums, because add updates before, after and count together.
        means.push_back(
            {layer.line, static_cast<double>(before) / n, static_cast<double>(after) / n});
      }
      auto relative = [](double m1, double m2) {
        const double mean = (m1 + m2) / 2;
        return mean > 0 ? std::fabs(m1 - m2) / mean : 0.0;
      };
      for (size_t i = 0; i < means.size(); ++i) {
        for (size_t j = i + 1; j < means.size(); ++j) {
          // Each line has a single layer, so the two lines always differ. Three lines in a block
          // give three entries, and add puts each pair in ascending order.
          out.add(means[i].line, means[j].line, relative(means[i].before, means[j].before),
                  relative(means[i].after, means[j].after));
        }
      }
    }
  }
  return out;
}
