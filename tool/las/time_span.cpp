/*
 * Finds a file's earliest and latest GPS time in one streaming pass; a pass cut short gives no
 * value instead of a partial span.
 */
#include "las/time_span.h"

#include <cmath>
#include <cstring>

#include "las/las_input.h"
#include "las/record_chunks.h"

std::optional<TimeSpan> readTimeSpan(const std::string& name) {
  LasInput in;
  if (!tryOpenLasInput(name, "%s", in).empty()) return std::nullopt;
  TimeSpan span;
  RecordChunks chunks(in, name);
  const bool whole = chunks.tryForEach([&](const RecordChunk& chunk) {
    for (size_t k = 0; k < chunk.count; ++k) {
      double t;
      std::memcpy(&t, chunk.record(k) + in.layout->gpsTime, sizeof t);
      // Starting from infinity, the first real time replaces both ends.
      span.first = std::fmin(span.first, t);
      span.last = std::fmax(span.last, t);
    }
  });
  if (!whole) return std::nullopt;
  return span;
}
