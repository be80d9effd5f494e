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
  intensity1.push_back(i1);
  intensity2.push_back(i2);
  range1.push_back(r1);
  range2.push_back(r2);
  logCosRatio.push_back(static_cast<float>(std::log(cos1 / cos2)));
  line1.push_back(l1);
  line2.push_back(l2);
  classes.push_back(static_cast<uint8_t>(c1 | c2 << 2));
}

void GainPairs::reserve(uint64_t more) {
  const uint64_t n = size() + more;
  try {
    for (auto* v : {&intensity1, &intensity2, &range1, &range2, &line1, &line2}) v->reserve(n);
    logCosRatio.reserve(n);
    classes.reserve(n);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for the pairs of the gain model");
  }
}

bool gainPairsKept() { return _fitGainsFlag || !_qcFileName.empty(); }

GainPairs& gainPairs() { return stored; }

void releaseGainPairs() { stored = GainPairs{}; }
