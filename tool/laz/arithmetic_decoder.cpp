#include "laz/arithmetic_decoder.h"

namespace laz {

void ArithmeticDecoder::init(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  pos_ = 0;
  overrun_ = false;
  length_ = 0xFFFFFFFFu;
  value_ = 0;
  for (int i = 0; i < 4; ++i) value_ = (value_ << 8) | nextByte();
}

void ArithmeticDecoder::renormaliseAtEnd() {
  do {
    value_ = (value_ << 8) | nextByte();
    length_ <<= 8;
  } while (length_ < kMinLength);
}

uint32_t ArithmeticDecoder::readRawBits(uint32_t n) {
  length_ >>= n;
  const uint32_t sym = length_ ? value_ / length_ : 0;
  value_ -= length_ * sym;
  if (length_ < kMinLength) renormalise();
  return sym & ((1u << n) - 1);
}

uint32_t ArithmeticDecoder::readBits(uint32_t n) {
  if (n > 19) {
    const uint32_t low = readRawBits(16);
    const uint32_t high = readRawBits(n - 16);
    return (high << 16) | low;
  }
  return readRawBits(n);
}

uint32_t ArithmeticDecoder::readInt() {
  const uint32_t low = readRawBits(16);
  const uint32_t high = readRawBits(16);
  return (high << 16) | low;
}

uint64_t ArithmeticDecoder::readInt64() {
  const uint64_t low = readInt();
  const uint64_t high = readInt();
  return (high << 32) | low;
}

}  // namespace laz
