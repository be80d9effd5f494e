#include "las/laz_input.h"

#include <algorithm>
#include <vector>

#include "base/console.h"
#include "base/text_words.h"
#include "laz/chunk_codec.h"
#include "laz/las_header_fields.h"
#include "laz/little_endian.h"

namespace {
using ull = unsigned long long;

// Whether chunk e of the file f holds the records it claims, found by
// decoding its first k records for k doubling from the plausible bound: the
// first k records decode alike whatever the chunk claims, so a chunk whose
// bytes end before its k-th record ends before its last, and no step sizes
// more than twice the records its bytes were found to hold. A layered
// chunk's own count word is set to k for each step.
bool holdsItsClaim(std::FILE* f, const laz::LazLayout& layout, const laz::ChunkEntry& e) {
  std::vector<uint8_t> bytes(static_cast<size_t>(e.bytes));
  if (!laz::readAt(f, e.offset, bytes.data(), bytes.size())) return false;
  const bool layered =
      layout.vlr.compressor == static_cast<uint16_t>(laz::Compressor::LayeredChunked);
  if (layered && bytes.size() < uint64_t{layout.recordLength} + 4) return false;
  laz::ChunkDecoder decoder(layout.vlr, layout.recordLength);
  std::vector<uint8_t> records;
  uint64_t k = std::max<uint64_t>(e.bytes * kPlausibleRecordsPerChunkByte, 1);
  for (;;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(k, e.points));
    if (layered) laz::storeLe<uint32_t>(bytes.data() + layout.recordLength, n);
    records.resize(static_cast<size_t>(n) * layout.recordLength);
    std::string why;
    if (!decoder.decode(bytes.data(), bytes.size(), n, records.data(), why)) return false;
    if (n == e.points) return true;
    k *= 2;
  }
}
}  // namespace

bool isLazName(const std::string& name) {
  return name.size() > 4 && endsWithNoCase(name, ".laz");
}

std::string readLazInput(const std::string& name, std::FILE* f, uint64_t size,
                         std::shared_ptr<const laz::LazLayout>& layout) {
  auto read = std::make_shared<laz::LazLayout>();
  std::string why;
  if (!laz::readLazLayout(f, size, *read, why) ||
      !laz::validateLazVlr(read->vlr, read->recordLength, why)) {
    return formatted("\nFile %s cannot be read as LAZ: %s\n", name.c_str(), why.c_str());
  }
  const size_t count = read->chunks.size();
  for (size_t c = 0; c < count; ++c) {
    const laz::ChunkEntry& e = read->chunks[c];
    if (e.offset > size || e.bytes > size - e.offset) {
      return formatted(
          "\nFile %s cannot be read as LAZ: chunk %zu of %zu (%llu bytes at byte %llu) lies "
          "beyond the end of the file (%llu bytes)\n",
          name.c_str(), c + 1, count, static_cast<ull>(e.bytes), static_cast<ull>(e.offset),
          static_cast<ull>(size));
    }
    if (e.points > e.bytes * kMaxRecordsPerChunkByte) {
      return formatted(
          "\nFile %s cannot be read as LAZ: chunk %zu of %zu claims %u records in %llu bytes, "
          "more than that many bytes can hold\n",
          name.c_str(), c + 1, count, e.points, static_cast<ull>(e.bytes));
    }
    if (e.points > e.bytes * kPlausibleRecordsPerChunkByte && !holdsItsClaim(f, *read, e)) {
      return formatted(
          "\nFile %s cannot be read as LAZ: chunk %zu of %zu claims %u records in %llu bytes, "
          "more than its bytes decode to\n",
          name.c_str(), c + 1, count, e.points, static_cast<ull>(e.bytes));
    }
  }
  layout = std::move(read);
  return {};
}
