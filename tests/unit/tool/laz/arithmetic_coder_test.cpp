// The coder's round trips: what the encoder writes, the decoder reads back,
// through every kind of symbol, carries included; and a truncated stream
// reads as zeros with the overrun flagged, never beyond its end.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "laz/arithmetic_decoder.h"
#include "laz/arithmetic_encoder.h"
#include "laz/integer_compressor.h"

namespace laz {
namespace {

// One step of a mixed stream: what kind, and its value.
struct Op {
  int kind;  // 0 bit, 1 symbol of a 5-symbol model, 2 of a 300-symbol model, 3 raw bits, 4 int64
  uint64_t value;
  uint32_t bits;
};

std::vector<Op> mixedStream(uint32_t seed, size_t n) {
  std::mt19937_64 random(seed);
  std::vector<Op> ops;
  for (size_t i = 0; i < n; ++i) {
    Op op{static_cast<int>(random() % 5), random(), 0};
    // Skewed symbols let the models adapt; raw bits keep the base uniform, so
    // carries into bytes already written happen often.
    if (op.kind == 0) op.value = random() % 10 == 0;
    if (op.kind == 1) op.value = random() % 3 == 0 ? random() % 5 : 2;
    if (op.kind == 2) op.value = random() % 4 == 0 ? random() % 300 : random() % 7;
    if (op.kind == 3) {
      op.bits = 1 + static_cast<uint32_t>(random() % 32);
      op.value &= op.bits == 32 ? 0xFFFFFFFFull : (1ull << op.bits) - 1;
    }
    ops.push_back(op);
  }
  return ops;
}

TEST(ArithmeticCoder, MixedStreamsRoundTrip) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::vector<Op> ops = mixedStream(seed, 200000);
    std::vector<uint8_t> bytes = {0xAB};  // a stream may start inside a buffer
    {
      BitModel bit;
      SymbolModel small(5), large(300);
      ArithmeticEncoder enc(bytes);
      for (const Op& op : ops) {
        switch (op.kind) {
          case 0: enc.encodeBit(bit, static_cast<uint32_t>(op.value)); break;
          case 1: enc.encodeSymbol(small, static_cast<uint32_t>(op.value)); break;
          case 2: enc.encodeSymbol(large, static_cast<uint32_t>(op.value)); break;
          case 3: enc.writeBits(op.bits, static_cast<uint32_t>(op.value)); break;
          default: enc.writeInt64(op.value); break;
        }
      }
      enc.done();
    }
    ASSERT_EQ(bytes[0], 0xAB) << "a carry ran into the bytes before the stream";
    BitModel bit;
    SymbolModel small(5), large(300);
    ArithmeticDecoder dec;
    dec.init(bytes.data() + 1, bytes.size() - 1);
    for (size_t i = 0; i < ops.size(); ++i) {
      const Op& op = ops[i];
      uint64_t got;
      switch (op.kind) {
        case 0: got = dec.decodeBit(bit); break;
        case 1: got = dec.decodeSymbol(small); break;
        case 2: got = dec.decodeSymbol(large); break;
        case 3: got = dec.readBits(op.bits); break;
        default: got = dec.readInt64(); break;
      }
      ASSERT_EQ(got, op.value) << "step " << i;
    }
    EXPECT_FALSE(dec.overrun());
    EXPECT_EQ(dec.position(), bytes.size() - 1) << "the closing bytes are the decoder's look-ahead";
  }
}

TEST(ArithmeticCoder, ATruncatedStreamReadsZerosAndSaysSo) {
  std::vector<uint8_t> bytes;
  SymbolModel model(256);
  {
    ArithmeticEncoder enc(bytes);
    for (uint32_t i = 0; i < 5000; ++i) enc.encodeSymbol(model, (i * 37) & 255);
    enc.done();
  }
  // Only the first bytes, in a buffer of exactly that size (ASan would see a
  // read beyond it).
  std::vector<uint8_t> part(bytes.begin(), bytes.begin() + 100);
  SymbolModel fresh(256);
  ArithmeticDecoder dec;
  dec.init(part.data(), part.size());
  for (uint32_t i = 0; i < 5000; ++i) dec.decodeSymbol(fresh);
  EXPECT_TRUE(dec.overrun());
  EXPECT_EQ(dec.position(), part.size());
}

TEST(IntegerCompressor, ValuesRoundTripAtTheEdgesOfTheirRange) {
  struct Case {
    uint32_t bits;
    int32_t pred;
    int32_t real;
  };
  const Case cases[] = {
      {32, 0, INT32_MIN}, {32, 0, INT32_MAX}, {32, INT32_MAX, INT32_MIN}, {32, INT32_MIN, INT32_MAX},
      {32, -5, 5}, {32, 100, 100}, {32, 0, 1}, {32, 0, -1}, {32, 1000, 1 << 20},
      {16, 65535, 0}, {16, 0, 65535}, {16, 40000, 3}, {16, 7, 7}, {16, 0, 32768},
      {8, 255, 0}, {8, 0, 128}, {8, 127, 255},
  };
  for (uint32_t context : {0u, 3u}) {
    std::vector<uint8_t> bytes;
    {
      ArithmeticEncoder enc(bytes);
      for (uint32_t b : {32u, 16u, 8u}) {
        IntegerCompressor ic(b, 4);
        for (const Case& c : cases)
          if (c.bits == b) ic.compress(enc, c.pred, c.real, context);
      }
      enc.done();
    }
    ArithmeticDecoder dec;
    dec.init(bytes.data(), bytes.size());
    for (uint32_t b : {32u, 16u, 8u}) {
      IntegerCompressor ic(b, 4);
      for (const Case& c : cases) {
        if (c.bits != b) continue;
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.pred << " -> " << c.real);
        EXPECT_EQ(ic.decompress(dec, c.pred, context), c.real);
      }
    }
  }
}

}  // namespace
}  // namespace laz
