/*
 * Numbers the keys in two sweeps: the first marks class combinations in a 16-bit mask per line
 * pair, the second hands out slots in ascending bit order, which KeySlots::slot() relies on when
 * it counts the lower bits set.
 */
#include "gain/key_slots.h"

#include <algorithm>

KeySlots keySlots(const GainPairs& pairs) {
  KeySlots s;
  const size_t linePairs = std::max<size_t>(1, pairs.linePairs().size());
  s.present.assign(linePairs, 0);
  s.present[0] = 0xFFFF;
  pairs.forEachBlock(
      0, pairs.size(),
      [&](const GainPairBlock& block) {
        for (uint64_t p = 0; p < block.count; ++p) {
          const PairKey k = block.terms[p].key;
          s.present[k.linePair()] |= static_cast<uint16_t>(1u << k.classes());
        }
      },
      kTermsColumn);
  s.first.resize(linePairs);
  uint32_t next = 0;
  for (size_t lp = 0; lp < linePairs; ++lp) {
    s.first[lp] = next;
    for (uint32_t c = 0; c < PairKey::kPerLinePair; ++c) {
      if ((s.present[lp] >> c & 1u) == 0) continue;
      // c = 6 splits into 2 (low two bits) and 1.
      s.key.push_back(PairKey::of(static_cast<uint32_t>(lp), c & 3u, c >> 2));
      ++next;
    }
  }
  return s;
}
