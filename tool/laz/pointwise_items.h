// The items of point-wise chunks (formats 0-5), version 2: POINT10 (the 20
// bytes every legacy record starts with), GPSTIME11, RGB12 and BYTE (extra
// bytes). Each predicts a point from the one before it in the chunk; init()
// takes the chunk's raw first point and puts every model and predictor back
// to its starting state. The same object decodes or encodes.
#ifndef VORDIX_LAZ_POINTWISE_ITEMS_H
#define VORDIX_LAZ_POINTWISE_ITEMS_H

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "laz/arithmetic_decoder.h"
#include "laz/arithmetic_encoder.h"
#include "laz/integer_compressor.h"
#include "laz/little_endian.h"
#include "laz/point_predictors.h"

namespace laz {

class Point10Item {
 public:
  Point10Item();
  void init(const uint8_t* first);
  void decode(ArithmeticDecoder& dec, uint8_t* item);
  void encode(ArithmeticEncoder& enc, const uint8_t* item);

 private:
  uint8_t last_[20]{};
  uint16_t lastIntensity_[16]{};
  StreamingMedian5 xDiffMedian_[16];
  StreamingMedian5 yDiffMedian_[16];
  int32_t lastHeight_[8]{};
  SymbolModel changed_{64};
  SymbolModel scanAngle_[2] = {SymbolModel(256), SymbolModel(256)};
  LazySymbolModels<256> bitByte_{256};
  LazySymbolModels<256> classification_{256};
  LazySymbolModels<256> userData_{256};
  IntegerCompressor intensity_{16, 4};
  IntegerCompressor pointSource_{16, 1};
  IntegerCompressor dx_{32, 2};
  IntegerCompressor dy_{32, 22};
  IntegerCompressor z_{32, 20};
};

class GpsTime11Item {
 public:
  GpsTime11Item();
  void init(const uint8_t* first);
  void decode(ArithmeticDecoder& dec, uint8_t* item);
  void encode(ArithmeticEncoder& enc, const uint8_t* item);

 private:
  void startSequence(ArithmeticDecoder& dec);

  uint32_t last_ = 0;
  uint32_t next_ = 0;
  uint64_t lastTime_[4]{};
  int32_t lastDiff_[4]{};
  int32_t extremeCount_[4]{};
  SymbolModel multi_;
  SymbolModel zeroDiff_{6};
  IntegerCompressor time_{32, 9};
};

class Rgb12Item {
 public:
  Rgb12Item();
  void init(const uint8_t* first);
  void decode(ArithmeticDecoder& dec, uint8_t* item);
  void encode(ArithmeticEncoder& enc, const uint8_t* item);

 private:
  uint16_t last_[3]{};
  SymbolModel used_{128};
  std::array<SymbolModel, 6> diff_;
};

class ByteItem {
 public:
  explicit ByteItem(uint32_t bytes);
  void init(const uint8_t* first);
  void decode(ArithmeticDecoder& dec, uint8_t* item);
  void encode(ArithmeticEncoder& enc, const uint8_t* item);

 private:
  std::vector<uint8_t> last_;
  std::vector<SymbolModel> models_;
};

}  // namespace laz

#endif
