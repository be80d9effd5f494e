// The arithmetic decoder over one coded stream held in memory. It starts by
// reading the stream's first 4 bytes. Reading past the end never touches
// memory beyond it: missing bytes read as zeros and overrun() turns true, so
// the caller can report a truncated chunk instead of garbage.
//
// decodeBit and decodeSymbol run for every field of every point, so they
// live here, where the item coders can inline them.
#ifndef VORDIX_LAZ_ARITHMETIC_DECODER_H
#define VORDIX_LAZ_ARITHMETIC_DECODER_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "laz/arithmetic_models.h"

namespace laz {

class ArithmeticDecoder {
 public:
  ArithmeticDecoder() = default;
  // Starts decoding data[0, size); reads the first 4 bytes.
  void init(const uint8_t* data, size_t size);

  uint32_t decodeBit(BitModel& m) {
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

  uint32_t decodeSymbol(SymbolModel& m) {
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

  // n raw bits, n <= 32.
  uint32_t readBits(uint32_t n);
  uint32_t readShort() { return readBits(16); }
  uint32_t readInt();
  uint64_t readInt64();

  // True once the decoder has wanted a byte beyond the stream.
  bool overrun() const { return overrun_; }
  // Bytes of the stream consumed so far.
  size_t position() const { return pos_; }

 private:
  static constexpr uint32_t kMinLength = 1u << 24;

  uint8_t nextByte() {
    if (pos_ < size_) return data_[pos_++];
    overrun_ = true;
    return 0;
  }
  // Brings length_, in [1, 2^24), back to 2^24 or more: that takes as many
  // bytes as its leading zero bits hold whole bytes, 1 to 3, read at once
  // away from the stream's end. (The callers' test of length_ is worth
  // keeping: the not-taken branch lets the next symbol start before the
  // shift is known.)
  void renormalise() {
    const uint32_t shift = static_cast<uint32_t>(std::countl_zero(length_)) & ~7u;
    if (size_ - pos_ >= 4) [[likely]] {
      const uint64_t next = (uint64_t{data_[pos_]} << 24) | (uint64_t{data_[pos_ + 1]} << 16) |
                            (uint64_t{data_[pos_ + 2]} << 8) | uint64_t{data_[pos_ + 3]};
      value_ = static_cast<uint32_t>((uint64_t{value_} << shift) | (next >> (32 - shift)));
      length_ <<= shift;
      pos_ += shift >> 3;
    } else if (shift != 0) {
      renormaliseAtEnd();
    }
  }
  void renormaliseAtEnd();
  uint32_t readRawBits(uint32_t n);  // n <= 19 (as the encoder splits them)

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  uint32_t value_ = 0;
  uint32_t length_ = 0;
  bool overrun_ = false;
};

}  // namespace laz

#endif
