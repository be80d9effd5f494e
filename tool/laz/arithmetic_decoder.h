// The arithmetic decoder over one coded stream held in memory. It starts by
// reading the stream's first 4 bytes. Reading past the end never touches
// memory beyond it: missing bytes read as zeros and overrun() turns true, so
// the caller can report a truncated chunk instead of garbage.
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

  uint32_t decodeBit(BitModel& m);
  uint32_t decodeSymbol(SymbolModel& m);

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
