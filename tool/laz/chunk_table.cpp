/*
 * Writes and reads the table of chunk sizes: 8 plain bytes with version and count, then
 * arithmetic-coded entries. Each value is predicted from the same value of the preceding chunk,
 * with 0 before the first. Encoder and decoder must agree on the variable flag, as it decides
 * whether point counts are in the stream.
 */
#include <cstring>

#include "laz/arithmetic_decoder.h"
#include "laz/arithmetic_encoder.h"
#include "laz/integer_compressor.h"
#include "laz/laz_file.h"

namespace laz {

std::vector<uint8_t> encodeChunkTable(const std::vector<ChunkEntry>& chunks, bool variable) {
  // The first four bytes stay 0, which is the version the decoder accepts.
  std::vector<uint8_t> out(8, 0);
  const uint32_t count = static_cast<uint32_t>(chunks.size());
  std::memcpy(out.data() + 4, &count, 4);
  if (chunks.empty()) return out;
  ArithmeticEncoder enc(out);
  IntegerCompressor ic(32, 2);
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (variable)
      ic.compress(enc, i ? static_cast<int32_t>(chunks[i - 1].points) : 0,
                  static_cast<int32_t>(chunks[i].points), 0);
    // Context 1 keeps byte sizes apart from the point counts in context 0. Sizes 1000 and 1200 are
    // coded as differences 1000 and 200.
    ic.compress(enc, i ? static_cast<int32_t>(chunks[i - 1].bytes) : 0,
                static_cast<int32_t>(chunks[i].bytes), 1);
  }
  enc.done();
  return out;
}

bool decodeChunkTable(const uint8_t* data, size_t size, bool variable, uint32_t chunkSize,
                      uint64_t maxChunks, std::vector<ChunkEntry>& chunks, std::string& why) {
  if (size < 8) {
    why = "the chunk table is cut short";
    return false;
  }
  uint32_t version, count;
  std::memcpy(&version, data, 4);
  std::memcpy(&count, data + 4, 4);
  if (version != 0) {
    why = "the chunk table has version " + std::to_string(version) + " (only 0 is known)";
    return false;
  }
  // Checked before the assign below, so a damaged count cannot demand a huge allocation.
  if (count > maxChunks) {
    why = "the chunk table claims " + std::to_string(count) + " chunks, more than the file can hold";
    return false;
  }
  chunks.assign(count, ChunkEntry{});
  if (count == 0) return true;
  ArithmeticDecoder dec;
  dec.init(data + 8, size - 8);
  IntegerCompressor ic(32, 2);
  uint32_t lastPoints = 0;
  uint32_t lastBytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (variable) {
      lastPoints = static_cast<uint32_t>(ic.decompress(dec, static_cast<int32_t>(lastPoints), 0));
      chunks[i].points = lastPoints;
    } else {
      chunks[i].points = chunkSize;
    }
    lastBytes = static_cast<uint32_t>(ic.decompress(dec, static_cast<int32_t>(lastBytes), 1));
    chunks[i].bytes = lastBytes;
    // Testing after each entry ends a truncated table early; chunks is then only partly filled.
    if (dec.overrun()) {
      why = "the chunk table is cut short";
      return false;
    }
  }
  return true;
}

}  // namespace laz
