#include "raster/line_raster.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "las/las_input.h"

LineRaster::Layer& LineRaster::layerOf(uint16_t line) {
  if (last_ < layers_.size() && layers_[last_].line == line) return layers_[last_];
  for (last_ = 0; last_ < layers_.size(); ++last_) {
    if (layers_[last_].line == line) return layers_[last_];
  }
  const size_t cells = static_cast<size_t>(grid_.cells());
  layers_.push_back(Layer{line, std::vector<uint64_t>(cells, 0), std::vector<uint32_t>(cells, 0)});
  return layers_.back();
}

void LineRaster::add(uint32_t cell, uint16_t line, uint16_t intensity) {
  Layer& layer = layerOf(line);
  layer.sum[cell] += intensity;
  ++layer.count[cell];
}

void LineRaster::addFirstReturns(const unsigned char* records, uint32_t m, uint32_t length,
                                 const PointLayout& layout, const LAS12Header& header) {
  for (uint32_t k = 0; k < m; ++k) {
    const unsigned char* rec = records + static_cast<size_t>(k) * length;
    if (returnNumber(rec, layout) > 1) continue;
    int32_t x = 0, y = 0;
    uint16_t intensity = 0, line = 0;
    std::memcpy(&x, rec + LAS_RECORD_X, sizeof x);
    std::memcpy(&y, rec + LAS_RECORD_Y, sizeof y);
    std::memcpy(&intensity, rec + LAS_RECORD_INTENSITY, sizeof intensity);
    std::memcpy(&line, rec + layout.pointSourceId, sizeof line);
    uint32_t cell = 0;
    if (grid_.cellOf(worldX(header, x), worldY(header, y), cell)) add(cell, line, intensity);
  }
}

RasterImages LineRaster::images() const {
  const size_t cells = static_cast<size_t>(grid_.cells());
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  RasterImages out{std::vector<float>(cells, kNone), std::vector<float>(cells, kNone)};
  for (size_t c = 0; c < cells; ++c) {
    uint64_t sum = 0, count = 0;
    int lines = 0;
    double lowest = 0, highest = 0, meanSum = 0;
    for (const Layer& layer : layers_) {
      if (layer.count[c] == 0) continue;
      sum += layer.sum[c];
      count += layer.count[c];
      const double mean = static_cast<double>(layer.sum[c]) / layer.count[c];
      lowest = lines == 0 ? mean : std::min(lowest, mean);
      highest = lines == 0 ? mean : std::max(highest, mean);
      meanSum += mean;
      ++lines;
    }
    if (count == 0) continue;
    out.mean[c] = static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
    if (lines >= 2 && meanSum > 0) {
      out.seam[c] = static_cast<float>((highest - lowest) / (meanSum / lines));
    }
  }
  return out;
}
