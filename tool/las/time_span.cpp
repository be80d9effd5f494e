#include "las/time_span.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "las/las_input.h"

std::optional<TimeSpan> readTimeSpan(const std::string& name) {
  LasInput in;
  if (!tryOpenLasInput(name, "%s", in).empty()) return std::nullopt;
  TimeSpan span;
  const uint32_t perChunk = chunkRecords(in.length);
  std::vector<unsigned char> chunk;
  for (uint64_t first = 0; first < in.count; first += perChunk) {
    const uint64_t n = std::min<uint64_t>(perChunk, in.count - first);
    chunk.resize(static_cast<size_t>(n) * in.length);
    const uint64_t at = in.header.OffsetToData + first * in.length;
    if (fseeko(in.file.get(), static_cast<off_t>(at), SEEK_SET) != 0 ||
        std::fread(chunk.data(), 1, chunk.size(), in.file.get()) != chunk.size()) {
      return std::nullopt;
    }
    for (size_t k = 0; k < n; ++k) {
      double t;
      std::memcpy(&t, chunk.data() + k * in.length + in.layout->gpsTime, sizeof t);
      span.first = std::fmin(span.first, t);
      span.last = std::fmax(span.last, t);
    }
  }
  return span;
}
