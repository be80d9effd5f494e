// The keys a gain fit sums apart, numbered densely: a key (line pair and
// return classes) gets a slot when some pair has it, so the per-key sums
// take room and time by the keys the pairs have, not by every class
// combination of every line pair. A line pair's slots follow one another in
// the order of its class combinations; line pair 0 (the pairs the fit
// leaves out) has all of its 16.
#ifndef VORDIX_KEY_SLOTS_H
#define VORDIX_KEY_SLOTS_H

#include <bit>
#include <cstdint>
#include <vector>

#include "pairing/gain_pairs.h"
#include "pairing/pair_key.h"

struct KeySlots {
  std::vector<uint32_t> first;     // by line pair: its first slot
  std::vector<uint16_t> present;   // by line pair: bit c for class combination c
  std::vector<PairKey> key;        // by slot

  size_t size() const { return key.size(); }
  // The slot of a key some pair has.
  uint32_t slot(PairKey k) const {
    const uint32_t lp = k.linePair();
    const uint32_t below = present[lp] & ((uint32_t{1} << k.classes()) - 1);
    return first[lp] + static_cast<uint32_t>(std::popcount(below));
  }
};

// The slots of the keys of pairs.
KeySlots keySlots(const GainPairs& pairs);

#endif
