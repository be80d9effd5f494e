// WAVEPACKET14: the descriptor index as a symbol, the offset as the same,
// the one after the last packet, a difference or raw, the other fields as
// differences from the last.
#include "laz/wavepacket14_layers.h"

#include <algorithm>
#include <cstring>

namespace laz {

namespace {

// Holds bytes 1 to 28 of an item; byte 0, the descriptor index, is coded apart. The return point
// stays an integer so that its differences are exact for any bit pattern.
struct Wavepacket {
  uint64_t offset = 0;
  uint32_t packetSize = 0;
  int32_t returnPoint = 0;  // a float's bit pattern
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
};

// The fields sit at unaligned offsets after the one-byte index, so they are copied rather than
// read through cast pointers.
Wavepacket unpackWavepacket(const uint8_t* item) {
  Wavepacket w;
  std::memcpy(&w.offset, item + 1, 8);
  std::memcpy(&w.packetSize, item + 9, 4);
  std::memcpy(&w.returnPoint, item + 13, 4);
  std::memcpy(&w.x, item + 17, 4);
  std::memcpy(&w.y, item + 21, 4);
  std::memcpy(&w.z, item + 25, 4);
  return w;
}

// Leaves item[0] untouched: decode has already set it when it calls this.
void packWavepacket(const Wavepacket& w, uint8_t* item) {
  std::memcpy(item + 1, &w.offset, 8);
  std::memcpy(item + 9, &w.packetSize, 4);
  std::memcpy(item + 13, &w.returnPoint, 4);
  std::memcpy(item + 17, &w.x, 4);
  std::memcpy(item + 21, &w.y, 4);
  std::memcpy(item + 25, &w.z, 4);
}

std::array<uint8_t, kWavepacket14Bytes> readItem(const uint8_t* item) {
  std::array<uint8_t, kWavepacket14Bytes> a;
  std::memcpy(a.data(), item, kWavepacket14Bytes);
  return a;
}

}  // namespace

Wavepacket14Context::Wavepacket14Context() : offsetCase(4, SymbolModel(4)) {}

// Returns the models and the offset history to a fixed state, so that contexts started from the
// same seed in encoder and decoder code alike.
void Wavepacket14Context::start(const std::array<uint8_t, kWavepacket14Bytes>& seed) {
  used = true;
  last = seed;
  lastOffsetDiff = 0;
  lastOffsetCase = 0;
  descriptor.reset();
  for (SymbolModel& m : offsetCase) m.reset();
  offsetDiff.reset();
  packetSize.reset();
  returnPoint.reset();
  xyz.reset();
}

void Wavepacket14Decoder::start(const uint8_t* first, uint32_t context, const LayerSpan* layers) {
  layer_.start(layers[0]);
  contexts_.begin(context, readItem(first));
}

void Wavepacket14Decoder::decode(uint8_t* item, uint32_t context) {
  auto& last = contexts_.follow(context).last;
  Wavepacket14Context& c = contexts_.coding();
  // Without the layer, last stays as it is and the item written is a repeat of it.
  if (layer_.present) {
    ArithmeticDecoder& dec = layer_.decoder;
    const Wavepacket before = unpackWavepacket(last.data());
    Wavepacket now;
    last[0] = static_cast<uint8_t>(dec.decodeSymbol(c.descriptor));
    // The previous case picks the model for this one, then gives way to it; four symbols match the
    // four models, so the index stays in range.
    c.lastOffsetCase = dec.decodeSymbol(c.offsetCase[c.lastOffsetCase]);
    switch (c.lastOffsetCase) {
      case 0:
        now.offset = before.offset;
        break;
      case 1:
        // A last item at offset 1000 with packet size 256 puts this one at 1256.
        now.offset = before.offset + before.packetSize;
        break;
      case 2:
        c.lastOffsetDiff = c.offsetDiff.decompress(dec, c.lastOffsetDiff, 0);
        // Widening with the sign first lets a negative difference wrap to the right offset: 1000
        // and -256 give 744.
        now.offset = before.offset + static_cast<uint64_t>(static_cast<int64_t>(c.lastOffsetDiff));
        break;
      default:
        now.offset = dec.readInt64();
    }
    now.packetSize = static_cast<uint32_t>(
        c.packetSize.decompress(dec, static_cast<int32_t>(before.packetSize), 0));
    now.returnPoint = c.returnPoint.decompress(dec, before.returnPoint, 0);
    now.x = c.xyz.decompress(dec, before.x, 0);
    now.y = c.xyz.decompress(dec, before.y, 1);
    now.z = c.xyz.decompress(dec, before.z, 2);
    packWavepacket(now, last.data());
  }
  std::memcpy(item, last.data(), kWavepacket14Bytes);
}

void Wavepacket14Encoder::start(const uint8_t* first, uint32_t context) {
  layer_.start();
  contexts_.begin(context, readItem(first));
}

void Wavepacket14Encoder::encode(const uint8_t* item, uint32_t context) {
  auto& last = contexts_.follow(context).last;
  Wavepacket14Context& c = contexts_.coding();
  ArithmeticEncoder& enc = layer_.encoder();
  layer_.noteChange(std::memcmp(item, last.data(), kWavepacket14Bytes) != 0);

  enc.encodeSymbol(c.descriptor, item[0]);
  const Wavepacket now = unpackWavepacket(item);
  const Wavepacket before = unpackWavepacket(last.data());
  // The unsigned subtraction wraps and the cast makes it signed: 744 after 1000 gives -256.
  const int64_t diff64 = static_cast<int64_t>(now.offset - before.offset);
  const int32_t diff32 = static_cast<int32_t>(diff64);
  uint32_t offsetCase = 3;
  // A difference that does not survive narrowing, such as 3000000000, keeps case 3, and the offset
  // goes out whole.
  if (diff64 == diff32) {
    offsetCase = diff32 == 0 ? 0 : (diff32 == static_cast<int32_t>(before.packetSize) ? 1 : 2);
  }
  enc.encodeSymbol(c.offsetCase[c.lastOffsetCase], offsetCase);
  c.lastOffsetCase = offsetCase;
  if (offsetCase == 2) {
    c.offsetDiff.compress(enc, c.lastOffsetDiff, diff32, 0);
    // Updated in case 2 alone, as in decode, since it is the prediction for the next such
    // difference.
    c.lastOffsetDiff = diff32;
  } else if (offsetCase == 3) {
    enc.writeInt64(now.offset);
  }
  c.packetSize.compress(enc, static_cast<int32_t>(before.packetSize),
                        static_cast<int32_t>(now.packetSize), 0);
  c.returnPoint.compress(enc, before.returnPoint, now.returnPoint, 0);
  c.xyz.compress(enc, before.x, now.x, 0);
  c.xyz.compress(enc, before.y, now.y, 1);
  c.xyz.compress(enc, before.z, now.z, 2);
  // Comes last because the comparison and the predictions above need the previous item.
  std::memcpy(last.data(), item, kWavepacket14Bytes);
}

}  // namespace laz
