// BYTE14 (a record's extra bytes) in a layered chunk: one layer per byte,
// each byte coded as its difference from the last, per scanner channel.
#ifndef VORDIX_LAZ_BYTE14_LAYERS_H
#define VORDIX_LAZ_BYTE14_LAYERS_H

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "laz/arithmetic_models.h"
#include "laz/channel_contexts.h"
#include "laz/layer_streams.h"

namespace laz {

struct Byte14Context {
  explicit Byte14Context(uint32_t bytes) : last(bytes), models(bytes, SymbolModel(256)) {}
  void start(const uint8_t* seed);
  void start(const std::vector<uint8_t>& seed) { start(seed.data()); }

  bool used = false;
  std::vector<uint8_t> last;
  std::vector<SymbolModel> models;  // one per byte
};

class Byte14Decoder {
 public:
  Byte14Decoder(uint32_t bytes, LayeredVersion version);
  uint32_t layers() const { return bytes_; }
  void start(const uint8_t* first, uint32_t context, const LayerSpan* layers);
  void decode(uint8_t* item, uint32_t context);
  bool overrun() const;

 private:
  uint32_t bytes_;
  ChannelContexts<Byte14Context> contexts_;
  std::vector<LayerInput> layers_;
};

class Byte14Encoder {
 public:
  Byte14Encoder(uint32_t bytes, LayeredVersion version);
  void start(const uint8_t* first, uint32_t context);
  void encode(const uint8_t* item, uint32_t context);
  void finish();
  void appendSizes(std::vector<uint8_t>& out) const;
  void appendLayers(std::vector<uint8_t>& out) const;

 private:
  uint32_t bytes_;
  ChannelContexts<Byte14Context> contexts_;
  std::unique_ptr<LayerOutput[]> layers_;  // LayerOutput stays in place
};

}  // namespace laz

#endif
