#include "laz/arithmetic_decoder.h"

namespace laz {

namespace {
constexpr uint32_t kMinLength = 1u << 24;
}

void ArithmeticDecoder::init(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  pos_ = 0;
  overrun_ = false;
  length_ = 0xFFFFFFFFu;
  value_ = 0;
  for (int i = 0; i < 4; ++i) value_ = (value_ << 8) | nextByte();
}

uint32_t ArithmeticDecoder::decodeBit(BitModel& m) {
  const uint32_t x = m.bit0Prob * (length_ >> kBitModelLengthShift);
  const uint32_t bit = value_ >= x ? 1u : 0u;
  if (bit == 0) {
    length_ = x;
    ++m.bit0Count;
  } else {
    value_ -= x;
    length_ -= x;
  }
  if (length_ < kMinLength) renormalise();
  if (--m.bitsUntilUpdate == 0) m.update();
  return bit;
}

uint32_t ArithmeticDecoder::decodeSymbol(SymbolModel& m) {
  uint32_t sym = 0;
  uint32_t x = 0;
  uint32_t y = length_;
  if (m.tableSize != 0) {
    length_ >>= kSymbolLengthShift;
    const uint32_t dv = length_ ? value_ / length_ : 0;
    uint32_t t = dv >> m.tableShift;
    if (t > m.tableSize) t = m.tableSize;  // only a damaged stream gets here
    sym = m.decoderTable[t];
    uint32_t n = m.decoderTable[t + 1] + 1;
    while (n > sym + 1) {
      const uint32_t k = (sym + n) >> 1;
      if (m.distribution[k] > dv) n = k;
      else sym = k;
    }
    x = m.distribution[sym] * length_;
    if (sym != m.lastSymbol) y = m.distribution[sym + 1] * length_;
  } else {
    length_ >>= kSymbolLengthShift;
    uint32_t n = m.symbols();
    uint32_t k = n >> 1;
    do {
      const uint32_t z = length_ * m.distribution[k];
      if (z > value_) {
        n = k;
        y = z;
      } else {
        sym = k;
        x = z;
      }
    } while ((k = (sym + n) >> 1) != sym);
  }
  value_ -= x;
  length_ = y - x;
  if (length_ < kMinLength) renormalise();
  ++m.symbolCount[sym];
  if (--m.symbolsUntilUpdate == 0) m.update();
  return sym;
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
