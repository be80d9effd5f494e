// BYTE14: each extra byte as its difference from the last, mod 256.
#include "laz/byte14_layers.h"

#include <algorithm>

namespace laz {

// The seed must hold at least last.size() bytes. Resetting the models here makes a channel that
// first appears in mid-chunk begin with fresh statistics, even when the object was used for an
// earlier chunk.
void Byte14Context::start(const uint8_t* seed) {
  used = true;
  std::copy(seed, seed + last.size(), last.begin());
  for (SymbolModel& m : models) m.reset();
}

Byte14Decoder::Byte14Decoder(uint32_t bytes, LayeredVersion version)
    : bytes_(bytes), contexts_(version, Byte14Context(bytes)), layers_(bytes) {}

void Byte14Decoder::start(const uint8_t* first, uint32_t context, const LayerSpan* layers) {
  for (uint32_t i = 0; i < bytes_; ++i) layers_[i].start(layers[i]);
  contexts_.begin(context, first);
}

bool Byte14Decoder::overrun() const {
  return std::any_of(layers_.begin(), layers_.end(),
                     [](const LayerInput& l) { return l.overrun(); });
}

void Byte14Decoder::decode(uint8_t* item, uint32_t context) {
  // follow() must run before coding(), since it sets the current channel. The two can give
  // different contexts: on a version 3 return to a used channel, last belongs to the channel being
  // left and the models to the new one.
  uint8_t* last = contexts_.follow(context).last.data();
  Byte14Context& c = contexts_.coding();
  for (uint32_t i = 0; i < bytes_; ++i) {
    // A byte without a layer takes no symbol and repeats its last value.
    if (layers_[i].present) {
      // The cast wraps the sum: last 250 and symbol 10 give 4.
      last[i] = static_cast<uint8_t>(last[i] + layers_[i].decoder.decodeSymbol(c.models[i]));
    }
    item[i] = last[i];
  }
}

Byte14Encoder::Byte14Encoder(uint32_t bytes, LayeredVersion version)
    : bytes_(bytes),
      contexts_(version, Byte14Context(bytes)),
      layers_(std::make_unique<LayerOutput[]>(bytes)) {}

void Byte14Encoder::start(const uint8_t* first, uint32_t context) {
  for (uint32_t i = 0; i < bytes_; ++i) layers_[i].start();
  contexts_.begin(context, first);
}

void Byte14Encoder::encode(const uint8_t* item, uint32_t context) {
  uint8_t* last = contexts_.follow(context).last.data();
  Byte14Context& c = contexts_.coding();
  for (uint32_t i = 0; i < bytes_; ++i) {
    layers_[i].encoder().encodeSymbol(c.models[i], static_cast<uint8_t>(item[i] - last[i]));
    // The comparison has to come before last[i] is overwritten below.
    layers_[i].noteChange(item[i] != last[i]);
    last[i] = item[i];
  }
}

void Byte14Encoder::finish() {
  for (uint32_t i = 0; i < bytes_; ++i) layers_[i].finish();
}

void Byte14Encoder::appendSizes(std::vector<uint8_t>& out) const {
  for (uint32_t i = 0; i < bytes_; ++i) layers_[i].appendSize(out);
}

void Byte14Encoder::appendLayers(std::vector<uint8_t>& out) const {
  for (uint32_t i = 0; i < bytes_; ++i) layers_[i].appendBytes(out);
}

}  // namespace laz
