// RGB14 (6 bytes: red, green, blue) and RGBNIR14 (8 bytes: the same and
// near infrared) in a layered chunk: an RGB layer, and for RGBNIR14 a NIR
// layer, each coded per scanner channel context.
#ifndef VORDIX_LAZ_RGB14_LAYERS_H
#define VORDIX_LAZ_RGB14_LAYERS_H

#include <array>
#include <cstdint>
#include <vector>

#include "laz/arithmetic_models.h"
#include "laz/channel_contexts.h"
#include "laz/layer_streams.h"

namespace laz {

struct Rgb14Context {
  Rgb14Context();
  void start(const std::array<uint16_t, 4>& seed);

  bool used = false;
  std::array<uint16_t, 4> last{};    // red, green, blue, NIR
  SymbolModel rgbChanges{128};       // which bytes changed, and whether not grey
  std::vector<SymbolModel> rgbDiff;  // per byte: red low, red high, green low, ...
  SymbolModel nirChanges{4};
  SymbolModel nirDiffLow{256};
  SymbolModel nirDiffHigh{256};
};

class Rgb14Decoder {
 public:
  // nir: RGBNIR14 (2 layers), else RGB14 (1 layer).
  Rgb14Decoder(bool nir, LayeredVersion version) : nir_(nir), contexts_(version, {}) {}
  uint32_t layers() const { return nir_ ? 2 : 1; }
  void start(const uint8_t* first, uint32_t context, const LayerSpan* layers);
  void decode(uint8_t* item, uint32_t context);
  bool overrun() const { return rgbLayer_.overrun() || nirLayer_.overrun(); }

 private:
  bool nir_;
  ChannelContexts<Rgb14Context> contexts_;
  LayerInput rgbLayer_;
  LayerInput nirLayer_;
};

class Rgb14Encoder {
 public:
  Rgb14Encoder(bool nir, LayeredVersion version) : nir_(nir), contexts_(version, {}) {}
  void start(const uint8_t* first, uint32_t context);
  void encode(const uint8_t* item, uint32_t context);
  void finish();
  void appendSizes(std::vector<uint8_t>& out) const;
  void appendLayers(std::vector<uint8_t>& out) const;

 private:
  bool nir_;
  ChannelContexts<Rgb14Context> contexts_;
  LayerOutput rgbLayer_;
  LayerOutput nirLayer_;
};

}  // namespace laz

#endif
