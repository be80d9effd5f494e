/*
 * Turns symbol counts into the integer probabilities both coders use. Counts are folded in only at
 * the end of a cycle that grows by about a quarter up to a cap, so a model adapts quickly at first
 * and cheaply later. Halving the counts at a limit favours recent symbols. Any change to the
 * rounding here changes the coded stream.
 */
#include "laz/arithmetic_models.h"

namespace laz {

void BitModel::reset() {
  bit0Count = 1;
  bitCount = 2;
  bit0Prob = 1u << (kBitModelLengthShift - 1);
  updateCycle = 4;
  bitsUntilUpdate = 4;
}

void BitModel::update() {
  bitCount += updateCycle;
  if (bitCount > kBitModelMaxCount) {
    bitCount = (bitCount + 1) >> 1;
    bit0Count = (bit0Count + 1) >> 1;
    // Equal counts would give 0 the whole interval and leave none for 1.
    if (bit0Count == bitCount) ++bitCount;
  }
  const uint32_t scale = 0x80000000u / bitCount;
  bit0Prob = (bit0Count * scale) >> (31 - kBitModelLengthShift);
  // The cycle runs 4, 5, 6, 7, 8, 10 and so on, up to 64.
  updateCycle = (5 * updateCycle) >> 2;
  if (updateCycle > 64) updateCycle = 64;
  bitsUntilUpdate = updateCycle;
}

SymbolModel::SymbolModel(uint32_t symbols) : symbols_(symbols) {
  if (symbols_ < 2) symbols_ = 2;
  if (symbols_ > 2048) symbols_ = 2048;
  if (symbols_ > 16) {
    // For 256 symbols this ends at 6 bits: 64 slots, and a shift of 9.
    uint32_t tableBits = 3;
    while (symbols_ > (1u << (tableBits + 2))) ++tableBits;
    tableSize = 1u << tableBits;
    tableShift = kSymbolLengthShift - tableBits;
    decoderTable.assign(tableSize + 2, 0);
  }
  distribution.assign(symbols_, 0);
  symbolCount.assign(symbols_, 0);
  lastSymbol = symbols_ - 1;
  reset();
}

void SymbolModel::reset() {
  totalCount = 0;
  // update() adds updateCycle to the total, so this makes the total equal the sum of the counts of
  // one.
  updateCycle = symbols_;
  for (uint32_t& c : symbolCount) c = 1;
  update();
  updateCycle = (symbols_ + 6) >> 1;
  symbolsUntilUpdate = updateCycle;
}

void SymbolModel::update() {
  totalCount += updateCycle;
  if (totalCount > kSymbolMaxCount) {
    totalCount = 0;
    for (uint32_t& c : symbolCount) {
      // Rounding up keeps each count at 1 or more, so no symbol loses its share.
      c = (c + 1) >> 1;
      totalCount += c;
    }
  }
  const uint32_t scale = 0x80000000u / totalCount;
  uint32_t sum = 0;
  if (tableSize == 0) {
    for (uint32_t k = 0; k < symbols_; ++k) {
      distribution[k] = (scale * sum) >> (31 - kSymbolLengthShift);
      sum += symbolCount[k];
    }
  } else {
    uint32_t s = 0;
    for (uint32_t k = 0; k < symbols_; ++k) {
      distribution[k] = (scale * sum) >> (31 - kSymbolLengthShift);
      sum += symbolCount[k];
      const uint32_t w = distribution[k] >> tableShift;
      while (s < w) decoderTable[++s] = k - 1;
    }
    decoderTable[0] = 0;
    while (s <= tableSize) decoderTable[++s] = symbols_ - 1;
  }
  updateCycle = (5 * updateCycle) >> 2;
  const uint32_t maxCycle = (symbols_ + 6) << 3;
  if (updateCycle > maxCycle) updateCycle = maxCycle;
  symbolsUntilUpdate = updateCycle;
}

}  // namespace laz
