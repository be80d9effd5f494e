// POINT14 (the 30 bytes of a format 6-10 record) in a layered chunk: nine
// layers, each its own arithmetic stream (returns and XY, Z, classification,
// flags, intensity, scan angle, user data, point source, GPS time), coded per
// scanner channel context. Item versions 3 and 4 code this item alike.
#ifndef VORDIX_LAZ_POINT14_LAYERS_H
#define VORDIX_LAZ_POINT14_LAYERS_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "laz/arithmetic_decoder.h"
#include "laz/arithmetic_encoder.h"
#include "laz/arithmetic_models.h"
#include "laz/channel_contexts.h"
#include "laz/integer_compressor.h"
#include "laz/layer_streams.h"
#include "laz/point_predictors.h"

namespace laz {

inline constexpr uint32_t kPoint14Bytes = 30;
inline constexpr uint32_t kPoint14Layers = 9;

// The fields of the record the layers code.
struct Point14 {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  uint16_t intensity = 0;
  uint8_t returnNumber = 0;  // 4 bits
  uint8_t returnCount = 0;   // 4 bits
  uint8_t flagsByte = 0;     // classification flags, channel, scan direction, edge
  uint8_t classification = 0;
  uint8_t userData = 0;
  int16_t scanAngle = 0;
  uint16_t pointSource = 0;
  uint64_t gpsTime = 0;         // the double's bit pattern
  bool gpsTimeChanged = false;  // on the point before (not part of the record)

  uint32_t channel() const { return (flagsByte >> 4) & 3u; }
  void setChannel(uint32_t c) { flagsByte = static_cast<uint8_t>((flagsByte & 0xCFu) | (c << 4)); }
  // Edge (bit 5), scan direction (bit 4), classification flags (bits 0-3).
  uint32_t flags() const { return ((flagsByte >> 2) & 0x30u) | (flagsByte & 0x0Fu); }
  void setFlags(uint32_t f) {
    flagsByte = static_cast<uint8_t>((flagsByte & 0x30u) | ((f & 0x30u) << 2) | (f & 0x0Fu));
  }
};

static_assert(std::endian::native == std::endian::little, "LAZ records are little-endian");

inline Point14 unpackPoint14(const uint8_t* record) {
  Point14 p;
  std::memcpy(&p.x, record + 0, 4);
  std::memcpy(&p.y, record + 4, 4);
  std::memcpy(&p.z, record + 8, 4);
  std::memcpy(&p.intensity, record + 12, 2);
  p.returnNumber = record[14] & 0x0Fu;
  p.returnCount = record[14] >> 4;
  p.flagsByte = record[15];
  p.classification = record[16];
  p.userData = record[17];
  std::memcpy(&p.scanAngle, record + 18, 2);
  std::memcpy(&p.pointSource, record + 20, 2);
  std::memcpy(&p.gpsTime, record + 22, 8);
  return p;
}

inline void packPoint14(const Point14& p, uint8_t* record) {
  std::memcpy(record + 0, &p.x, 4);
  std::memcpy(record + 4, &p.y, 4);
  std::memcpy(record + 8, &p.z, 4);
  std::memcpy(record + 12, &p.intensity, 2);
  record[14] = static_cast<uint8_t>(p.returnNumber | (p.returnCount << 4));
  record[15] = p.flagsByte;
  record[16] = p.classification;
  record[17] = p.userData;
  std::memcpy(record + 18, &p.scanAngle, 2);
  std::memcpy(record + 20, &p.pointSource, 2);
  std::memcpy(record + 22, &p.gpsTime, 8);
}

// The models and predictions of one scanner channel in a chunk.
struct Point14Context {
  Point14Context();
  // Starts the context from the point `seed` (the first of the chunk, or the
  // last of the channel coded before this one appeared).
  void start(const Point14& seed);

  bool used = false;
  Point14 last;
  std::array<uint16_t, 8> lastIntensity{};
  std::array<StreamingMedian5, 12> lastDx{};
  std::array<StreamingMedian5, 12> lastDy{};
  std::array<int32_t, 8> lastZ{};

  std::vector<SymbolModel> changedValues;  // 8, by the previous point's return and time change
  SymbolModel channelStep{3};
  LazySymbolModels<16> returnCounts{16};
  LazySymbolModels<16> returnNumbers{16};
  SymbolModel returnNumberSameTime{13};
  IntegerCompressor dx{32, 2};
  IntegerCompressor dy{32, 22};
  IntegerCompressor z{32, 20};
  LazySymbolModels<64> classification{256};
  LazySymbolModels<64> flags{64};
  LazySymbolModels<64> userData{256};
  IntegerCompressor intensity{16, 4};
  IntegerCompressor scanAngle{16, 2};
  IntegerCompressor pointSource{16, 1};

  // GPS time: up to four sequences, each with its last value and difference.
  SymbolModel gpsMultiplier{515};
  SymbolModel gpsZeroDiff{5};
  IntegerCompressor gpsDiff{32, 9};
  uint32_t gpsLast = 0;
  uint32_t gpsNext = 0;
  std::array<uint64_t, 4> gpsValue{};
  std::array<int32_t, 4> gpsLastDiff{};
  std::array<int32_t, 4> gpsExtremes{};
};

// The per-point quantities both directions derive from n and r.
struct ReturnContext {
  uint32_t map;    // of 6 (return map)
  uint32_t level;  // of 8 (return level)
  uint32_t cpr;    // single 3 / first 1 / last 2 / intermediate 0
};
// Return number r and count n mapped to one of 6 contexts; combinations that
// are not 1 <= r <= n still get a context each, as some files have them.
inline constexpr uint8_t kReturnMap[16][16] = {
    {0, 1, 2, 3, 4, 5, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5},
    {1, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3},
    {3, 3, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5},
};

inline ReturnContext returnContext(uint32_t n, uint32_t r) {
  ReturnContext rc;
  rc.map = kReturnMap[n][r];
  // How deep the return lies below the first, |n - r|, at most 7.
  rc.level = std::min<uint32_t>(n > r ? n - r : r - n, 7);
  rc.cpr = (r == 1 ? 1u : 0u) + (r >= n ? 2u : 0u);
  return rc;
}

// Single/first/last of the point before, plus 4 when its GPS time changed.
inline uint32_t previousReturnContext(const Point14& last) {
  return (last.returnNumber == 1 ? 1u : 0u) + (last.returnNumber >= last.returnCount ? 2u : 0u) +
         (last.gpsTimeChanged ? 4u : 0u);
}

// The contexts of a chunk, allocated once per coder and reused.
class Point14Contexts {
 public:
  Point14Context& at(uint32_t c) {
    if (!contexts_[c]) contexts_[c] = std::make_unique<Point14Context>();
    return *contexts_[c];
  }
  void restart();  // every context unused, as at a chunk start

 private:
  std::array<std::unique_ptr<Point14Context>, kChannelContexts> contexts_;
};

// The GPS time multipliers: 500 (or more), -10 (or less), a new sequence.
inline constexpr int32_t kGpsMultiMax = 500;
inline constexpr int32_t kGpsMultiMin = -10;
inline constexpr uint32_t kGpsCodeFull = kGpsMultiMax - kGpsMultiMin + 1;  // 511

class Point14Decoder {
 public:
  // layers[i] holds layer i's bytes (none: its value repeats). Returns the
  // context for the items after this one.
  uint32_t start(const uint8_t* first, const LayerSpan* layers);
  // Decodes the next point into record; returns the channel the items after
  // this one code with (see LayeredChunkDecoder).
  uint32_t decode(uint8_t* record, LayeredVersion version);
  bool overrun() const;

 private:
  void decodeGpsTime(Point14Context& c);
  Point14Context& switchTo(uint32_t channel);

  Point14Contexts contexts_;
  uint32_t current_ = 0;
  std::array<LayerInput, kPoint14Layers> layers_;
};

class Point14Encoder {
 public:
  // Returns the context for the items after this one.
  uint32_t start(const uint8_t* first);
  uint32_t encode(const uint8_t* record, LayeredVersion version);
  // Closes the streams; then sizes and bytes, each layer dropped when its
  // value never changed in the chunk (XY and Z are always kept).
  void finish();
  void appendSizes(std::vector<uint8_t>& out) const;
  void appendLayers(std::vector<uint8_t>& out) const;

 private:
  void encodeGpsTime(Point14Context& c, uint64_t gps);

  Point14Contexts contexts_;
  uint32_t current_ = 0;
  std::array<LayerOutput, kPoint14Layers> layers_;
};

}  // namespace laz

#endif
