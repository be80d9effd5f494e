// One layer of a layered chunk, on either side: each layer is its own
// arithmetic stream. A layer whose value never changes in a chunk is written
// with 0 bytes (its symbols are coded, then dropped), and the decoder repeats
// the value instead of reading it.
#ifndef VORDIX_LAZ_LAYER_STREAMS_H
#define VORDIX_LAZ_LAYER_STREAMS_H

#include <cstdint>
#include <optional>
#include <vector>

#include "laz/arithmetic_decoder.h"
#include "laz/arithmetic_encoder.h"

namespace laz {

inline void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class LayerOutput {
 public:
  LayerOutput() = default;
  LayerOutput(const LayerOutput&) = delete;  // the encoder refers to bytes_
  LayerOutput& operator=(const LayerOutput&) = delete;

  // A fresh stream; kept layers (XY, Z) are written whether or not they change.
  void start(bool kept = false) {
    bytes_.clear();
    encoder_.emplace(bytes_);
    changed_ = kept;
  }
  ArithmeticEncoder& encoder() { return *encoder_; }
  void noteChange(bool changed) { changed_ = changed_ || changed; }
  void finish() { encoder_->done(); }
  void appendSize(std::vector<uint8_t>& out) const {
    appendU32(out, changed_ ? static_cast<uint32_t>(bytes_.size()) : 0u);
  }
  void appendBytes(std::vector<uint8_t>& out) const {
    if (changed_) out.insert(out.end(), bytes_.begin(), bytes_.end());
  }

 private:
  std::vector<uint8_t> bytes_;
  std::optional<ArithmeticEncoder> encoder_;
  bool changed_ = false;
};

// A layer's bytes in a chunk being decoded: none means the value repeats.
struct LayerSpan {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

struct LayerInput {
  void start(LayerSpan span) {
    present = span.size > 0;
    if (present) decoder.init(span.data, span.size);
  }
  bool overrun() const { return present && decoder.overrun(); }

  ArithmeticDecoder decoder;
  bool present = false;
};

}  // namespace laz

#endif
