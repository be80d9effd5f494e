/*
 * Codes bits, symbols and raw integers by narrowing an interval that starts at base_ and is
 * length_ wide. Each coding step shrinks the interval, carries an overflow of base_ into the
 * stored bytes, and moves settled bytes out once length_ drops below 2^24. The carry has to come
 * before that move, or it would land on the wrong byte.
 */
#include "laz/arithmetic_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace laz {

ArithmeticEncoder::ArithmeticEncoder(std::vector<uint8_t>& out)
    : out_(out), start_(out.size()), end_(out.size()) {}

// Adds one to the stored bytes as to one long number: 12 FF FF becomes 13 00 00. Stopping at
// start_ leaves alone what out_ held before this stream.
void ArithmeticEncoder::propagateCarry() {
  size_t i = end_;
  while (i > start_) {
    --i;
    if (out_[i] != 0xFF) {
      ++out_[i];
      return;
    }
    out_[i] = 0;
  }
}

// length_ is in [1, 2^24): its leading zero bits that make whole bytes say
// how many of base_'s top bytes are settled, 1 to 3. The four top bytes are
// stored at once and the end moved past the settled ones.
void ArithmeticEncoder::renormalise() {
  // A length_ of 0x1234 has 19 leading zero bits, rounded down to a shift of 16: two bytes go out
  // and length_ becomes 0x12340000.
  const uint32_t shift = static_cast<uint32_t>(std::countl_zero(length_)) & ~7u;
  if (out_.size() - end_ < 4) out_.resize(end_ + std::max<size_t>(4096, end_ - start_));
  const uint8_t top[4] = {static_cast<uint8_t>(base_ >> 24), static_cast<uint8_t>(base_ >> 16),
                          static_cast<uint8_t>(base_ >> 8), static_cast<uint8_t>(base_)};
  std::memcpy(out_.data() + end_, top, 4);
  end_ += shift >> 3;
  base_ <<= shift;
  length_ <<= shift;
}

void ArithmeticEncoder::encodeBit(BitModel& m, uint32_t bit) {
  const uint32_t x = m.bit0Prob * (length_ >> kBitModelLengthShift);
  if (bit == 0) {
    length_ = x;
    ++m.bit0Count;
  } else {
    const uint32_t before = base_;
    base_ += x;
    length_ -= x;
    // A sum smaller than before means the 32-bit addition wrapped, which is the carry.
    if (before > base_) propagateCarry();
  }
  if (length_ < kMinLength) renormalise();
  if (--m.bitsUntilUpdate == 0) m.update();
}

void ArithmeticEncoder::encodeSymbol(SymbolModel& m, uint32_t sym) {
  const uint32_t* dist = m.distribution.data();
  const uint32_t before = base_;
  const uint32_t unit = length_ >> kSymbolLengthShift;
  const uint32_t x = dist[sym] * unit;
  base_ += x;
  // The last symbol takes all that remains, including what the shift rounded off, and has no next
  // entry in dist to read.
  length_ = sym == m.lastSymbol ? length_ - x : dist[sym + 1] * unit - x;
  if (before > base_) propagateCarry();
  if (length_ < kMinLength) renormalise();
  ++m.symbolCount[sym];
  if (--m.symbolsUntilUpdate == 0) m.update();
}

void ArithmeticEncoder::writeRawBits(uint32_t n, uint32_t value) {
  const uint32_t before = base_;
  length_ >>= n;
  base_ += value * length_;
  if (before > base_) propagateCarry();
  if (length_ < kMinLength) renormalise();
}

void ArithmeticEncoder::writeBits(uint32_t n, uint32_t value) {
  if (n > 19) {
    // The low 16 bits go first because the decoder's readBits takes them in that order.
    writeRawBits(16, value & 0xFFFFu);
    value >>= 16;
    n -= 16;
  }
  writeRawBits(n, value);
}

void ArithmeticEncoder::writeInt(uint32_t value) {
  writeRawBits(16, value & 0xFFFFu);
  writeRawBits(16, value >> 16);
}

void ArithmeticEncoder::writeInt64(uint64_t value) {
  writeInt(static_cast<uint32_t>(value));
  writeInt(static_cast<uint32_t>(value >> 32));
}

void ArithmeticEncoder::done() {
  const uint32_t before = base_;
  bool anotherByte = true;
  // A wide interval is settled by one byte (length_ 2^23 shifts by 8), a narrow one needs two
  // (2^15 shifts by 16). With three or two zeros after them, either case ends the stream with four
  // bytes.
  if (length_ > 2 * kMinLength) {
    base_ += kMinLength;
    length_ = kMinLength >> 1;
  } else {
    base_ += kMinLength >> 1;
    length_ = kMinLength >> 9;
    anotherByte = false;
  }
  if (before > base_) propagateCarry();
  renormalise();
  out_.resize(end_);
  out_.push_back(0);
  out_.push_back(0);
  if (anotherByte) out_.push_back(0);
}

}  // namespace laz
