/*
 * Packs pairs into their 17-byte records and owns the run's single set of them.
 */
#include "gain_pairs.h"

#include <cmath>
#include <new>

#include "console.h"
#include "run_settings.h"

const char* const kReturnClassNames[kReturnClasses] = {"single", "first_of_many", "intermediate",
                                                       "last_of_many"};

namespace {
GainPairs stored;
}  // namespace

void GainPairs::append(uint16_t i1, uint16_t i2, uint16_t r1, uint16_t r2, double cos1, double cos2,
                       uint16_t l1, uint16_t l2, uint8_t c1, uint8_t c2) {
  GainPair pair{};
  pair.intensity1 = i1;
  pair.intensity2 = i2;
  pair.range1 = r1;
  pair.range2 = r2;
  // Both cosines must be above 0 for a finite value; equal ones give 0.
  pair.logCosRatio = static_cast<float>(std::log(cos1 / cos2));
  pair.line1 = l1;
  pair.line2 = l2;
  // Each class fits in two bits: classes 3 and 1 give 3 | 1 << 2 = 7.
  pair.classes = static_cast<uint8_t>(c1 | c2 << 2);
  pairs.push_back(pair);
}

void GainPairs::reserve(uint64_t more) {
  const uint64_t n = size() + more;
  try {
    pairs.reserve(n);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for the pairs of the gain model");
  }
}

bool gainPairsKept() { return _fitGainsFlag || !_qcFileName.empty(); }

GainPairs& gainPairs() { return stored; }

// A fresh GainPairs also restores fileStart to its single 0, which endFile() builds on.
void releaseGainPairs() { stored = GainPairs{}; }
