// The pair memory budget: the bytes that the pairs held for the exponent
// search and the gain model's pairs may take in memory together.
#ifndef VORDIX_PAIR_MEMORY_H
#define VORDIX_PAIR_MEMORY_H

#include <cstdint>

// A quarter of the memory of the machine, or of the job where its limit is
// lower; the environment variable LAS_VORDIX_PAIR_MEMORY (bytes) sets it.
uint64_t maxInMemoryPairBytes();
// For tests and the distributed run: overrides the budget (0 restores the
// default).
void setMaxInMemoryPairBytes(uint64_t bytes);

#endif
