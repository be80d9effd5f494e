#include "pairing/pair_memory.h"

#include <cstdlib>

#include "base/job_memory.h"

namespace {
uint64_t limitOverride = 0;
}  // namespace

uint64_t maxInMemoryPairBytes() {
  if (limitOverride != 0) return limitOverride;
  // For measuring the spilled store: a limit in bytes.
  if (const char* text = std::getenv("LAS_VORDIX_PAIR_MEMORY")) {
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(text, &end, 10);
    if (end != text && *end == '\0' && bytes > 0) return bytes;
  }
  // A quarter of the memory of the machine, or of the job where its limit is lower.
  static const uint64_t memory = jobMemoryBytes();
  if (memory == 0) return uint64_t{1} << 30;
  return memory / 4;
}

void setMaxInMemoryPairBytes(uint64_t bytes) { limitOverride = bytes; }
