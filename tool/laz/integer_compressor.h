// Codes an integer as its difference from a prediction: the difference's bit
// length k through a model chosen by a context, then the difference given k.
// The models for each k are shared by all contexts. k() is the last k, which
// the point items use as a context for the next coordinate.
#ifndef VORDIX_LAZ_INTEGER_COMPRESSOR_H
#define VORDIX_LAZ_INTEGER_COMPRESSOR_H

#include <cstdint>
#include <vector>

#include "laz/arithmetic_decoder.h"
#include "laz/arithmetic_encoder.h"
#include "laz/arithmetic_models.h"

namespace laz {

class IntegerCompressor {
 public:
  // bits of the values (up to 32), contexts of the k model; range, when not 0,
  // replaces 2^bits as the span the difference is folded into.
  IntegerCompressor(uint32_t bits, uint32_t contexts, uint32_t bitsHigh = 8, uint32_t range = 0);
  // Every model back to its starting state (each chunk starts so).
  void reset();

  int32_t decompress(ArithmeticDecoder& dec, int32_t pred, uint32_t context);
  void compress(ArithmeticEncoder& enc, int32_t pred, int32_t real, uint32_t context);
  uint32_t k() const { return k_; }

 private:
  int32_t readCorrector(ArithmeticDecoder& dec, SymbolModel& kModel);
  void writeCorrector(ArithmeticEncoder& enc, int32_t c, SymbolModel& kModel);

  uint32_t k_ = 0;
  uint32_t contexts_;
  uint32_t bitsHigh_;
  uint32_t corrBits_;
  uint32_t corrRange_;
  int32_t corrMin_;
  int32_t corrMax_;
  std::vector<SymbolModel> kModels_;     // one per context
  BitModel bit0_;                        // k == 0
  std::vector<SymbolModel> corrModels_;  // index k-1, for k in 1..corrBits_
};

}  // namespace laz

#endif
