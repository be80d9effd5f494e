// The members' intensities and ranges of one pair, as the exponent search
// and the gain model read them.
#ifndef VORDIX_PAIR_LEVELS_H
#define VORDIX_PAIR_LEVELS_H

#include <cstdint>

struct PairLevels {
  uint16_t intensity1, intensity2, range1, range2;
};
static_assert(sizeof(PairLevels) == 8, "PairLevels is 8 bytes");

#endif
