// The arithmetic encoder, appending its bytes to a vector. A carry out of the
// 32-bit base is added back into the bytes already written; done() writes
// the closing bytes so that the decoder's 4-byte look-ahead stays inside the
// stream. While it codes, the vector may hold spare bytes past the stream's
// end (it grows in steps); done() cuts them off. encodeBit and encodeSymbol live here, where the item coders can
// inline them.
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
  // use and is the caller's again, holding the stream, once done() has run.
  // Starts a fresh stream.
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
  static constexpr uint32_t kMinLength = 1u << 24;

  void writeRawBits(uint32_t n, uint32_t value);  // n <= 19
  void propagateCarry();
  void renormalise();

  std::vector<uint8_t>& out_;
  size_t start_;  // where this stream's bytes begin in out_
  size_t end_;    // where they end; out_ may hold spare bytes past it
  uint32_t base_ = 0;
  uint32_t length_ = 0xFFFFFFFFu;
};

}  // namespace laz

#endif
