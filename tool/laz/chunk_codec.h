// One chunk of a LAZ file, decoded to or encoded from its point records.
// Every chunk is independent: models and predictors start afresh, so chunks
// can be decoded or encoded on several threads, each with its own object.
// The objects dispatch on the VLR's compressor to the point-wise coder
// (formats 0-5) or the layered one (formats 6-10), and may be reused for
// any number of chunks.
#ifndef VORDIX_LAZ_CHUNK_CODEC_H
#define VORDIX_LAZ_CHUNK_CODEC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "laz/laz_items.h"

namespace laz {

class PointWiseChunkDecoder;
class PointWiseChunkEncoder;
class LayeredChunkDecoder;
class LayeredChunkEncoder;

class ChunkDecoder {
 public:
  // vlr must pass validateLazVlr for recordLength.
  ChunkDecoder(const LazVlr& vlr, uint32_t recordLength);
  ~ChunkDecoder();
  ChunkDecoder(ChunkDecoder&&) noexcept;
  ChunkDecoder& operator=(ChunkDecoder&&) noexcept;

  // Decodes points records from the chunk's bytes[0, size) into records
  // (points * recordLength bytes). False with why set ("the chunk ends
  // early", ...) when the bytes cannot hold them; records are then undefined
  // but never written beyond points * recordLength.
  bool decode(const uint8_t* bytes, size_t size, uint32_t points, uint8_t* records,
              std::string& why);

 private:
  std::unique_ptr<PointWiseChunkDecoder> pointWise_;
  std::unique_ptr<LayeredChunkDecoder> layered_;
};

class ChunkEncoder {
 public:
  ChunkEncoder(const LazVlr& vlr, uint32_t recordLength);
  ~ChunkEncoder();
  ChunkEncoder(ChunkEncoder&&) noexcept;
  ChunkEncoder& operator=(ChunkEncoder&&) noexcept;

  // Appends the chunk of points records (points >= 1) to out.
  void encode(const uint8_t* records, uint32_t points, std::vector<uint8_t>& out);

 private:
  std::unique_ptr<PointWiseChunkEncoder> pointWise_;
  std::unique_ptr<LayeredChunkEncoder> layered_;
};

}  // namespace laz

#endif
