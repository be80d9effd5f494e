#include "laz/arithmetic_encoder.h"

namespace laz {

namespace {
constexpr uint32_t kMinLength = 1u << 24;
}

ArithmeticEncoder::ArithmeticEncoder(std::vector<uint8_t>& out) : out_(out), start_(out.size()) {}

void ArithmeticEncoder::propagateCarry() {
  size_t i = out_.size();
  while (i > start_) {
    --i;
    if (out_[i] != 0xFF) {
      ++out_[i];
      return;
    }
    out_[i] = 0;
  }
}

void ArithmeticEncoder::renormalise() {
  do {
    out_.push_back(static_cast<uint8_t>(base_ >> 24));
    base_ <<= 8;
    length_ <<= 8;
  } while (length_ < kMinLength);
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
    if (before > base_) propagateCarry();
  }
  if (length_ < kMinLength) renormalise();
  if (--m.bitsUntilUpdate == 0) m.update();
}

void ArithmeticEncoder::encodeSymbol(SymbolModel& m, uint32_t sym) {
  const uint32_t before = base_;
  if (sym == m.lastSymbol) {
    const uint32_t x = m.distribution[sym] * (length_ >> kSymbolLengthShift);
    base_ += x;
    length_ -= x;
  } else {
    length_ >>= kSymbolLengthShift;
    const uint32_t x = m.distribution[sym] * length_;
    base_ += x;
    length_ = m.distribution[sym + 1] * length_ - x;
  }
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
  out_.push_back(0);
  out_.push_back(0);
  if (anotherByte) out_.push_back(0);
}

}  // namespace laz
