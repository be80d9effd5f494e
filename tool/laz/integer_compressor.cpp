/*
 * Codes integers as corrections to a prediction. compress folds the difference into the corrector
 * range and writeCorrector emits its bit class k and its place within that class; readCorrector
 * and decompress undo these steps in reverse. Both sides adapt the same models, so they must make
 * the same calls with the same contexts, starting from the same state.
 */
#include "laz/integer_compressor.h"

#include <climits>

namespace laz {

IntegerCompressor::IntegerCompressor(uint32_t bits, uint32_t contexts, uint32_t bitsHigh,
                                     uint32_t range)
    : contexts_(contexts ? contexts : 1), bitsHigh_(bitsHigh) {
  if (range != 0) {
    corrBits_ = 0;
    corrRange_ = range;
    while (range != 0) {
      range >>= 1;
      ++corrBits_;
    }
    // The loop counts one bit too many for a power of two: range 256 gives 9, corrected to 8, with
    // correctors from -128 to 127.
    if (corrRange_ == (1u << (corrBits_ - 1))) --corrBits_;
    corrMin_ = -static_cast<int32_t>(corrRange_ / 2);
    corrMax_ = static_cast<int32_t>(static_cast<uint32_t>(corrMin_) + corrRange_ - 1);
  } else if (bits != 0 && bits < 32) {
    corrBits_ = bits;
    corrRange_ = 1u << bits;
    corrMin_ = -static_cast<int32_t>(corrRange_ / 2);
    corrMax_ = static_cast<int32_t>(static_cast<uint32_t>(corrMin_) + corrRange_ - 1);
  } else {
    // A range of 0 marks the full 32 bits, where unsigned arithmetic wraps by itself and no
    // folding is needed.
    corrBits_ = 32;
    corrRange_ = 0;
    corrMin_ = INT32_MIN;
    corrMax_ = INT32_MAX;
  }
  kModels_.assign(contexts_, SymbolModel(corrBits_ + 1));
  corrModels_.reserve(corrBits_);
  for (uint32_t k = 1; k <= corrBits_; ++k)
    corrModels_.emplace_back(k <= bitsHigh_ ? (1u << k) : (1u << bitsHigh_));
}

void IntegerCompressor::reset() {
  k_ = 0;
  for (SymbolModel& m : kModels_) m.reset();
  bit0_.reset();
  for (SymbolModel& m : corrModels_) m.reset();
}

int32_t IntegerCompressor::readCorrector(ArithmeticDecoder& dec, SymbolModel& kModel) {
  k_ = dec.decodeSymbol(kModel);
  if (k_ == 0) return static_cast<int32_t>(dec.decodeBit(bit0_));
  // Class 32 holds a single value, INT32_MIN, so nothing follows k in the stream.
  if (k_ >= 32) return corrMin_;
  uint32_t c;
  if (k_ <= bitsHigh_) {
    c = dec.decodeSymbol(corrModels_[k_ - 1]);
  } else {
    const uint32_t lowBits = k_ - bitsHigh_;
    c = dec.decodeSymbol(corrModels_[k_ - 1]);
    // Only the top bitsHigh_ bits are modelled; the rest are read raw, which keeps the models
    // small.
    c = (c << lowBits) | dec.readBits(lowBits);
  }
  // c in [0, 2^k): the upper half are the positive differences 2^(k-1)..2^k-1
  // shifted down by one, the lower half the negative ones.
  if (c >= (1u << (k_ - 1))) return static_cast<int32_t>(c + 1);
  // For k = 3, c = 5 gives 6 above and c = 2 gives -5 here.
  return static_cast<int32_t>(c - ((1u << k_) - 1));
}

int32_t IntegerCompressor::decompress(ArithmeticDecoder& dec, int32_t pred, uint32_t context) {
  if (context >= contexts_) context = contexts_ - 1;
  uint32_t real = static_cast<uint32_t>(pred) +
                  static_cast<uint32_t>(readCorrector(dec, kModels_[context]));
  if (corrRange_ != 0) {
    if (static_cast<int32_t>(real) < 0) real += corrRange_;
    else if (real >= corrRange_) real -= corrRange_;
  }
  return static_cast<int32_t>(real);
}

void IntegerCompressor::writeCorrector(ArithmeticEncoder& enc, int32_t c, SymbolModel& kModel) {
  // Class k covers -(2^k - 1) to -2^(k-1) and 2^(k-1) + 1 to 2^k, so 5 and -4 both get k = 3.
  // Class 0 holds 0 and 1, told apart by one bit.
  uint32_t c1 = c <= 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c) - 1;
  uint32_t k = 0;
  while (c1 != 0) {
    c1 >>= 1;
    ++k;
  }
  k_ = k;
  enc.encodeSymbol(kModel, k);
  if (k == 0) {
    enc.encodeBit(bit0_, static_cast<uint32_t>(c));
    return;
  }
  if (k >= 32) return;
  uint32_t u = static_cast<uint32_t>(c);
  if (c < 0) u += (1u << k) - 1;
  else u -= 1;
  if (k <= bitsHigh_) {
    enc.encodeSymbol(corrModels_[k - 1], u);
  } else {
    const uint32_t lowBits = k - bitsHigh_;
    enc.encodeSymbol(corrModels_[k - 1], u >> lowBits);
    enc.writeBits(lowBits, u & ((1u << lowBits) - 1));
  }
}

void IntegerCompressor::compress(ArithmeticEncoder& enc, int32_t pred, int32_t real,
                                 uint32_t context) {
  if (context >= contexts_) context = contexts_ - 1;
  int32_t corr = static_cast<int32_t>(static_cast<uint32_t>(real) - static_cast<uint32_t>(pred));
  if (corrRange_ != 0) {
    // With 8 bits, prediction 10 and value 250 differ by 240, folded to -16. The decoder gets -6
    // and adds 256 to return to 250.
    if (corr < corrMin_) corr = static_cast<int32_t>(static_cast<uint32_t>(corr) + corrRange_);
    else if (corr > corrMax_) corr = static_cast<int32_t>(static_cast<uint32_t>(corr) - corrRange_);
  }
  writeCorrector(enc, corr, kModels_[context]);
}

}  // namespace laz
