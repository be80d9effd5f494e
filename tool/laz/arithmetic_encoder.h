// The arithmetic encoder, appending its bytes to a vector. A carry out of the
// 32-bit base is added back into the bytes already written; done() writes
// the closing bytes so that the decoder's 4-byte look-ahead stays inside the
// stream.
#ifndef VORDIX_LAZ_ARITHMETIC_ENCODER_H
#define VORDIX_LAZ_ARITHMETIC_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "laz/arithmetic_models.h"

namespace laz {

class ArithmeticEncoder {
 public:
  // Appends to out (which it does not clear); out must outlive the encoder's
  // use. Starts a fresh stream.
  explicit ArithmeticEncoder(std::vector<uint8_t>& out);
  void encodeBit(BitModel& m, uint32_t bit);
  void encodeSymbol(SymbolModel& m, uint32_t symbol);
  // The n low bits of value raw, n <= 32.
  void writeBits(uint32_t n, uint32_t value);
  void writeShort(uint32_t value) { writeBits(16, value & 0xFFFFu); }
  void writeInt(uint32_t value);
  void writeInt64(uint64_t value);
  // Ends the stream; nothing may be encoded after it.
  void done();

 private:
  void writeRawBits(uint32_t n, uint32_t value);  // n <= 19
  void propagateCarry();
  void renormalise();

  std::vector<uint8_t>& out_;
  size_t start_;  // where this stream's bytes begin in out_
  uint32_t base_ = 0;
  uint32_t length_ = 0xFFFFFFFFu;
};

}  // namespace laz

#endif
