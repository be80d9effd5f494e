// The key of a gain pair: the pair's line pair (its index in the store's
// order of first meeting) and the return classes of its two members, in one
// 32-bit word that also indexes the fit's per-key sums. Line pair 0 holds
// the pairs the fit leaves out.
#ifndef VORDIX_PAIR_KEY_H
#define VORDIX_PAIR_KEY_H

#include <cstdint>

struct PairKey {
  // linePair << 4 | class of member 2 << 2 | class of member 1.
  uint32_t value = 0;

  static constexpr int kClassBits = 4;
  // The keys of one line pair: kClassBits bits of the two classes.
  static constexpr uint32_t kPerLinePair = uint32_t{1} << kClassBits;
  // Line pairs a key can tell apart.
  static constexpr uint32_t kMaxLinePairs = (uint32_t{1} << (32 - kClassBits)) - 1;

  static constexpr PairKey of(uint32_t linePair, uint32_t class1, uint32_t class2) {
    return PairKey{linePair << kClassBits | class2 << 2 | class1};
  }
  constexpr uint32_t linePair() const { return value >> kClassBits; }
  constexpr uint32_t class1() const { return value & 3u; }
  constexpr uint32_t class2() const { return value >> 2 & 3u; }
  // Both classes, as of() packs them.
  constexpr uint32_t classes() const { return value & (kPerLinePair - 1); }
  // False for the pairs the fit leaves out.
  constexpr bool fitted() const { return linePair() != 0; }
  // The same classes under another line pair.
  constexpr PairKey withLinePair(uint32_t linePair) const {
    return PairKey{linePair << kClassBits | classes()};
  }
};
static_assert(sizeof(PairKey) == 4, "PairKey is 4 bytes");

// The first key of a line pair the fit uses.
constexpr uint32_t kFirstFittedKey = PairKey::kPerLinePair;

#endif
