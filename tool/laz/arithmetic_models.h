// The adaptive probability models of the arithmetic coder: a two-symbol
// model with a 13-bit probability and a model of 2 to 2048 symbols with a
// 15-bit cumulative distribution. Both adapt as they are used; the decoder
// and the encoder update them identically, so the same model state codes
// and decodes the same symbols.
#ifndef VORDIX_LAZ_ARITHMETIC_MODELS_H
#define VORDIX_LAZ_ARITHMETIC_MODELS_H

#include <cstdint>
#include <vector>

namespace laz {

inline constexpr uint32_t kBitModelLengthShift = 13;
inline constexpr uint32_t kBitModelMaxCount = 1u << kBitModelLengthShift;
inline constexpr uint32_t kSymbolLengthShift = 15;
inline constexpr uint32_t kSymbolMaxCount = 1u << kSymbolLengthShift;

// Two symbols: bit0Prob is the share of 0 in units of 2^-13.
class BitModel {
 public:
  BitModel() { reset(); }
  void reset();
  // Called by the coder when the countdown reaches 0.
  void update();

  uint32_t bit0Count = 0;
  uint32_t bitCount = 0;
  uint32_t bit0Prob = 0;
  uint32_t updateCycle = 0;
  uint32_t bitsUntilUpdate = 0;
};

// symbols of 2..2048. distribution[s] is the lower end of s in units of
// 2^-15; decoderTable (more than 16 symbols) speeds up the decoder's search.
class SymbolModel {
 public:
  explicit SymbolModel(uint32_t symbols);
  void reset();
  void update();
  uint32_t symbols() const { return symbols_; }

  std::vector<uint32_t> distribution;
  std::vector<uint32_t> symbolCount;
  std::vector<uint32_t> decoderTable;
  uint32_t totalCount = 0;
  uint32_t updateCycle = 0;
  uint32_t symbolsUntilUpdate = 0;
  uint32_t lastSymbol = 0;
  uint32_t tableSize = 0;
  uint32_t tableShift = 0;

 private:
  uint32_t symbols_;
};

}  // namespace laz

#endif
