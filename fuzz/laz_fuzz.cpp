// Fuzz target: a LAZ input on arbitrary file contents, in-process (opening
// and decoding a LAZ file never ends the process): its layout read and
// checked as the tool opens a listed .laz file, then every record decoded
// through its record source as the tool's passes read them.
//
// Whatever the input, opening and decoding end with a refusal or with the
// records, never a crash, a sanitizer report or memory beyond the limit; a
// decoded file's records, encoded again chunk by chunk with its own items,
// decode to the same records.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fork_runner.h"
#include "las/las_input.h"
#include "las/record_chunks.h"
#include "laz/chunk_codec.h"

namespace {

// Encodes the records of every chunk again and decodes the result: the
// records must come back unchanged.
void checkRoundTrip(const laz::LazLayout& z, const std::vector<unsigned char>& records,
                    uint64_t first) {
  for (const laz::ChunkEntry& e : z.chunks) {
    if (e.firstPoint < first || e.points == 0) continue;
    if ((e.firstPoint - first + e.points) * z.recordLength > records.size()) break;
    const uint8_t* chunk = records.data() + (e.firstPoint - first) * z.recordLength;
    std::vector<uint8_t> encoded;
    laz::ChunkEncoder(z.vlr, z.recordLength).encode(chunk, e.points, encoded);
    std::vector<uint8_t> decoded(static_cast<size_t>(e.points) * z.recordLength);
    std::string why;
    if (!laz::ChunkDecoder(z.vlr, z.recordLength)
             .decode(encoded.data(), encoded.size(), e.points, decoded.data(), why)) {
      fuzz::finding("a chunk this codec encoded does not decode: " + why);
    }
    if (!std::equal(decoded.begin(), decoded.end(), chunk)) {
      fuzz::finding("a chunk encoded and decoded again changed its records");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& dir = fuzz::freshWorkDir();
  const std::string name = (dir / "input.laz").string();
  fuzz::writeFile(name, data, size);
  LasInput in;
  if (!tryOpenLasInput(name, "cannot open %s", in).empty()) return 0;
  if (!in.laz) fuzz::finding("a .laz input was opened without its LAZ layout");
  RecordChunks chunks(in, name);
  uint64_t seen = 0;
  const bool whole = chunks.tryForEach([&](const RecordChunk& chunk) {
    if (chunk.first != seen) fuzz::finding("the chunks of a pass are not in file order");
    seen += chunk.count;
    checkRoundTrip(*in.laz, *chunk.bytes, chunk.first);
  });
  if (whole && seen != in.count) {
    fuzz::finding("a pass read " + std::to_string(seen) + " records of " +
                  std::to_string(in.count));
  }
  return 0;
}
