#include "laz/layered_chunk.h"

namespace laz {

struct LayeredChunkDecoder::State {};
struct LayeredChunkEncoder::State {};

LayeredChunkDecoder::LayeredChunkDecoder(const LazVlr&, uint32_t) {}
LayeredChunkDecoder::~LayeredChunkDecoder() = default;
bool LayeredChunkDecoder::decode(const uint8_t*, size_t, uint32_t, uint8_t*, std::string& why) {
  why = "layered chunks (point formats 6-10) are not decoded yet";
  return false;
}

LayeredChunkEncoder::LayeredChunkEncoder(const LazVlr&, uint32_t) {}
LayeredChunkEncoder::~LayeredChunkEncoder() = default;
void LayeredChunkEncoder::encode(const uint8_t*, uint32_t, std::vector<uint8_t>&) {}

}  // namespace laz
