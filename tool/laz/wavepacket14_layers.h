// WAVEPACKET14 (29 bytes: descriptor index, waveform data offset, packet
// size, return point location, x/y/z(t)) in a layered chunk: one layer,
// coded per scanner channel context.
#ifndef VORDIX_LAZ_WAVEPACKET14_LAYERS_H
#define VORDIX_LAZ_WAVEPACKET14_LAYERS_H

#include <array>
#include <cstdint>
#include <vector>

#include "laz/arithmetic_models.h"
#include "laz/channel_contexts.h"
#include "laz/integer_compressor.h"
#include "laz/layer_streams.h"

namespace laz {

inline constexpr uint32_t kWavepacket14Bytes = 29;

struct Wavepacket14Context {
  Wavepacket14Context();
  void start(const std::array<uint8_t, kWavepacket14Bytes>& seed);

  bool used = false;
  std::array<uint8_t, kWavepacket14Bytes> last{};
  int32_t lastOffsetDiff = 0;
  uint32_t lastOffsetCase = 0;  // 0 same, 1 after the last packet, 2 a difference, 3 raw
  SymbolModel descriptor{256};
  std::vector<SymbolModel> offsetCase;  // 4, by the last case
  IntegerCompressor offsetDiff{32, 1};
  IntegerCompressor packetSize{32, 1};
  IntegerCompressor returnPoint{32, 1};
  IntegerCompressor xyz{32, 3};
};

class Wavepacket14Decoder {
 public:
  explicit Wavepacket14Decoder(LayeredVersion version) : contexts_(version, {}) {}
  uint32_t layers() const { return 1; }
  void start(const uint8_t* first, uint32_t context, const LayerSpan* layers);
  void decode(uint8_t* item, uint32_t context);
  bool overrun() const { return layer_.overrun(); }

 private:
  ChannelContexts<Wavepacket14Context> contexts_;
  LayerInput layer_;
};

class Wavepacket14Encoder {
 public:
  explicit Wavepacket14Encoder(LayeredVersion version) : contexts_(version, {}) {}
  void start(const uint8_t* first, uint32_t context);
  void encode(const uint8_t* item, uint32_t context);
  void finish() { layer_.finish(); }
  void appendSizes(std::vector<uint8_t>& out) const { layer_.appendSize(out); }
  void appendLayers(std::vector<uint8_t>& out) const { layer_.appendBytes(out); }

 private:
  ChannelContexts<Wavepacket14Context> contexts_;
  LayerOutput layer_;
};

}  // namespace laz

#endif
