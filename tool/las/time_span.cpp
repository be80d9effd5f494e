#include "las/time_span.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "las/las_input.h"

std::optional<TimeSpan> readTimeSpan(const std::string& name) {
  LasInput in;
  if (!tryOpenLasInput(name, "%s", in).empty()) return std::nullopt;
  TimeSpan span;
  const uint32_t perChunk = chunkRecords(in.length);
  std::vector<unsigned char> chunk;
  for (uint64_t first = 0; first < in.count; first += perChunk) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(perChunk, in.count - first));
    try {
      if (!tryReadRecords(in, first, n, chunk)) return std::nullopt;
    } catch (const std::bad_alloc&) {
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
