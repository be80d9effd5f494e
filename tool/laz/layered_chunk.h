// The layered chunk coder (compressor 3, formats 6-10): POINT14, RGB14,
// RGBNIR14, BYTE14, WAVEPACKET14 in versions 3 and 4. ChunkDecoder and
// ChunkEncoder call it for such chunks; the same contract as theirs.
#ifndef VORDIX_LAZ_LAYERED_CHUNK_H
#define VORDIX_LAZ_LAYERED_CHUNK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "laz/laz_items.h"

namespace laz {

class LayeredChunkDecoder {
 public:
  LayeredChunkDecoder(const LazVlr& vlr, uint32_t recordLength);
  ~LayeredChunkDecoder();
  bool decode(const uint8_t* bytes, size_t size, uint32_t points, uint8_t* records,
              std::string& why);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class LayeredChunkEncoder {
 public:
  LayeredChunkEncoder(const LazVlr& vlr, uint32_t recordLength);
  ~LayeredChunkEncoder();
  void encode(const uint8_t* records, uint32_t points, std::vector<uint8_t>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace laz

#endif
