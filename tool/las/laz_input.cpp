#include "las/laz_input.h"

#include "base/console.h"
#include "base/text_words.h"

namespace {
using ull = unsigned long long;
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
  }
  layout = std::move(read);
  return {};
}
