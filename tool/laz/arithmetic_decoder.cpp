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

uint32_t ArithmeticDecoder::decodeBit(BitModel& m) {
  const uint32_t x = m.bit0Prob * (length_ >> kBitModelLengthShift);
  uint32_t bit;
  if (value_ < x) {
    bit = 0;
    length_ = x;
    ++m.bit0Count;
  } else {
    bit = 1;
    value_ -= x;
    length_ -= x;
  }
  if (length_ < kMinLength) renormalise();
  if (--m.bitsUntilUpdate == 0) m.update();
  return bit;
}

uint32_t ArithmeticDecoder::decodeSymbol(SymbolModel& m) {
  const uint32_t* dist = m.distribution.data();
  const uint32_t y0 = length_;
  // At least 2^9, since length_ stays at or above 2^24 between calls.
  const uint32_t unit = length_ >> kSymbolLengthShift;
  uint32_t sym;
  if (m.tableSize != 0) {
    // Only a damaged stream can take the quotient past the table's end;
    // the search then still stays inside the model.
    const uint32_t dv = value_ / unit;
    uint32_t t = dv >> m.tableShift;
    if (t > m.tableSize) t = m.tableSize;
    const uint32_t* table = m.decoderTable.data();
    sym = table[t];
    uint32_t n = table[t + 1] + 1;
    while (n > sym + 1) {
      const uint32_t k = (sym + n) >> 1;
      if (dist[k] > dv) n = k;
      else sym = k;
    }
  } else {
    // The last symbol whose lower end is at or below value_: the lower ends
    // rise strictly, so counting them finds it with neither a branch per
    // step nor a division (unit * dist[k] < 2^32).
    const uint32_t symbols = m.symbols();
    sym = 0;
    for (uint32_t k = 1; k < symbols; ++k) sym += dist[k] * unit <= value_ ? 1u : 0u;
  }
  const uint32_t x = dist[sym] * unit;
  const uint32_t y = sym != m.lastSymbol ? dist[sym + 1] * unit : y0;
  value_ -= x;
  length_ = y - x;
  if (length_ < kMinLength) renormalise();
  ++m.symbolCount[sym];
  if (--m.symbolsUntilUpdate == 0) m.update();
  return sym;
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
