/*
 * Tells whether a file has a record in a half-open span of GPS time. A sparse sample comes first
 * and can only prove a yes. Without a hit every record is read, which settles the answer and
 * gathers the earliest and latest time on the way.
 */
#include "las/time_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "las/las_input.h"
#include "las/record_chunks.h"

namespace {

// Records at evenly spaced places, a few at each: true when one lies within.
bool sampleWithin(LasInput& in, double from, double to) {
  constexpr uint64_t kPlaces = 64;
  constexpr uint32_t kRun = 16;
  std::vector<unsigned char> buffer;
  for (uint64_t place = 0; place < kPlaces; ++place) {
    // With 1000 records, place 1 starts at record 15 and place 63 at 984, which leaves exactly 16
    // to the end.
    const uint64_t first = in.count * place / kPlaces;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kRun, in.count - first));
    if (n == 0) continue;
    try {
      // A failed read counts as no hit, so the full pass decides.
      if (!in.records->read(first, n, buffer)) return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (uint32_t k = 0; k < n; ++k) {
      double t;
      std::memcpy(&t, buffer.data() + size_t{k} * in.length + in.layout->gpsTime, sizeof t);
      if (t >= from && t < to) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<TimeCoverage> timeCoverage(const std::string& name, double from, double to) {
  LasInput in;
  if (!tryOpenLasInput(name, "%s", in).empty()) return std::nullopt;
  TimeCoverage coverage;
  if (sampleWithin(in, from, to)) {
    coverage.anyWithin = true;
    return coverage;
  }
  RecordChunks chunks(in, name);
  const bool whole = chunks.tryForEach([&](const RecordChunk& chunk) {
    for (size_t k = 0; k < chunk.count; ++k) {
      double t;
      std::memcpy(&t, chunk.record(k) + in.layout->gpsTime, sizeof t);
      // fmin and fmax pass over a NaN time, and the comparisons below are false for it.
      coverage.span.first = std::fmin(coverage.span.first, t);
      coverage.span.last = std::fmax(coverage.span.last, t);
      if (t >= from && t < to) coverage.anyWithin = true;
    }
  });
  if (!whole) return std::nullopt;
  return coverage;
}
