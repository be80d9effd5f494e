// RGB14 and RGBNIR14: each colour byte as its difference from the last,
// green and blue predicted from how red (and green) changed.
#include "laz/rgb14_layers.h"

#include <cstring>

namespace laz {

namespace {

// Copies in host byte order, so it relies on a little-endian host. Without NIR the fourth value
// stays 0 and only 6 bytes of the item are read.
std::array<uint16_t, 4> readColours(const uint8_t* item, bool nir) {
  std::array<uint16_t, 4> c{};
  std::memcpy(c.data(), item, nir ? 8 : 6);
  return c;
}

// A difference or sum taken mod 256.
uint32_t fold(int32_t v) { return static_cast<uint32_t>(v) & 0xFFu; }
int32_t clamp255(int32_t v) { return v <= 0 ? 0 : (v >= 255 ? 255 : v); }
// Signed results let callers subtract two bytes and get a negative change without a cast.
int32_t lo(uint32_t v) { return static_cast<int32_t>(v & 0xFFu); }
int32_t hi(uint32_t v) { return static_cast<int32_t>(v >> 8); }

// The change mask: bit 2i / 2i+1 for the low / high byte of colour i that
// differs from the last, bit 6 when green or blue differs from red.
uint32_t rgbChanges(const std::array<uint16_t, 4>& last, const std::array<uint16_t, 4>& c) {
  uint32_t sym = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    if (lo(last[i]) != lo(c[i])) sym |= 1u << (2 * i);
    if (hi(last[i]) != hi(c[i])) sym |= 2u << (2 * i);
  }
  // Compares the new colours with each other, not with the last point. A coloured point that
  // repeats the one before therefore gives 64, and the mask is 0 only for a repeated grey.
  if (c[1] != c[0] || c[2] != c[0]) sym |= 1u << 6;
  return sym;
}

}  // namespace

Rgb14Context::Rgb14Context() : rgbDiff(6, SymbolModel(256)) {}

// Takes the seed as the last colour and resets every model, so nothing learned in an earlier use
// of the context carries over.
void Rgb14Context::start(const std::array<uint16_t, 4>& seed) {
  used = true;
  last = seed;
  rgbChanges.reset();
  for (SymbolModel& m : rgbDiff) m.reset();
  nirChanges.reset();
  nirDiffLow.reset();
  nirDiffHigh.reset();
}

void Rgb14Decoder::start(const uint8_t* first, uint32_t context, const LayerSpan* layers) {
  rgbLayer_.start(layers[0]);
  // The second span is read only with NIR; without it, layers needs to hold just one entry for
  // this item.
  if (nir_) nirLayer_.start(layers[1]);
  contexts_.begin(context, readColours(first, nir_));
}

void Rgb14Decoder::decode(uint8_t* item, uint32_t context) {
  // The last colour comes from the context follow() returns, the models from coding(), called in
  // the same order as in encode. Because last is a reference, assigning to it at the end updates
  // that context.
  std::array<uint16_t, 4>& last = contexts_.follow(context).last;
  Rgb14Context& c = contexts_.coding();
  // Starting from the last colour makes a layer that is not present repeat its values.
  std::array<uint16_t, 4> out = last;
  if (rgbLayer_.present) {
    ArithmeticDecoder& dec = rgbLayer_.decoder;
    const uint32_t sym = dec.decodeSymbol(c.rgbChanges);
    // Reads a symbol only when the bit is set; otherwise it returns the prediction itself. That
    // suits red, whose prediction is its last byte. For green and blue a clear bit means the last
    // byte, not the prediction, so the calls below test the bit first.
    const auto next = [&](uint32_t bit, uint32_t model, int32_t predicted) {
      return (sym & (1u << bit))
                 ? fold(static_cast<int32_t>(dec.decodeSymbol(c.rgbDiff[model])) + predicted)
                 : static_cast<uint32_t>(predicted);
    };
    const uint32_t redLo = next(0, 0, lo(last[0]));
    const uint32_t redHi = next(1, 1, hi(last[0]));
    out[0] = static_cast<uint16_t>(redLo | (redHi << 8));
    if (sym & (1u << 6)) {
      int32_t diff = lo(out[0]) - lo(last[0]);
      const uint32_t greenLo = (sym & 4u) ? next(2, 2, clamp255(diff + lo(last[1])))
                                          : static_cast<uint32_t>(lo(last[1]));
      uint32_t blueLo = static_cast<uint32_t>(lo(last[2]));
      if (sym & 16u) {
        // With red up 10 and green down 3 the change applied to blue is 7 / 2 = 3.
        diff = (diff + (static_cast<int32_t>(greenLo) - lo(last[1]))) / 2;
        blueLo = next(4, 4, clamp255(diff + lo(last[2])));
      }
      // Starts again from red's high byte; the low bytes' changes play no part in the high bytes'
      // predictions.
      diff = hi(out[0]) - hi(last[0]);
      const uint32_t greenHi = (sym & 8u) ? next(3, 3, clamp255(diff + hi(last[1])))
                                          : static_cast<uint32_t>(hi(last[1]));
      uint32_t blueHi = static_cast<uint32_t>(hi(last[2]));
      if (sym & 32u) {
        diff = (diff + (static_cast<int32_t>(greenHi) - hi(last[1]))) / 2;
        blueHi = next(5, 5, clamp255(diff + hi(last[2])));
      }
      out[1] = static_cast<uint16_t>(greenLo | (greenHi << 8));
      out[2] = static_cast<uint16_t>(blueLo | (blueHi << 8));
    } else {
      out[1] = out[0];
      out[2] = out[0];
    }
  }
  // NIR has its own stream and mask, so either layer can be absent while the other is decoded.
  if (nir_ && nirLayer_.present) {
    ArithmeticDecoder& dec = nirLayer_.decoder;
    const uint32_t sym = dec.decodeSymbol(c.nirChanges);
    uint32_t nirLo = static_cast<uint32_t>(lo(last[3]));
    uint32_t nirHi = static_cast<uint32_t>(hi(last[3]));
    if (sym & 1u) nirLo = fold(static_cast<int32_t>(dec.decodeSymbol(c.nirDiffLow)) + lo(last[3]));
    if (sym & 2u) nirHi = fold(static_cast<int32_t>(dec.decodeSymbol(c.nirDiffHigh)) + hi(last[3]));
    out[3] = static_cast<uint16_t>(nirLo | (nirHi << 8));
  }
  // Must come last: the predictions above read the previous colour through this reference.
  last = out;
  std::memcpy(item, out.data(), nir_ ? 8 : 6);
}

void Rgb14Encoder::start(const uint8_t* first, uint32_t context) {
  rgbLayer_.start();
  if (nir_) nirLayer_.start();
  contexts_.begin(context, readColours(first, nir_));
}

void Rgb14Encoder::encode(const uint8_t* item, uint32_t context) {
  std::array<uint16_t, 4>& last = contexts_.follow(context).last;
  Rgb14Context& c = contexts_.coding();
  const std::array<uint16_t, 4> now = readColours(item, nir_);

  ArithmeticEncoder& enc = rgbLayer_.encoder();
  const uint32_t sym = rgbChanges(last, now);
  enc.encodeSymbol(c.rgbChanges, sym);
  int32_t diffLo = 0;
  int32_t diffHi = 0;
  if (sym & 1u) {
    diffLo = lo(now[0]) - lo(last[0]);
    enc.encodeSymbol(c.rgbDiff[0], fold(diffLo));
  }
  if (sym & 2u) {
    diffHi = hi(now[0]) - hi(last[0]);
    enc.encodeSymbol(c.rgbDiff[1], fold(diffHi));
  }
  if (sym & (1u << 6)) {
    // Sends the distance from the clamped prediction, mod 256. A prediction of 255 and a real byte
    // of 3 give -252, sent as 4; the decoder adds 255 and folds 259 back to 3.
    if (sym & 4u) enc.encodeSymbol(c.rgbDiff[2], fold(lo(now[1]) - clamp255(diffLo + lo(last[1]))));
    if (sym & 16u) {
      // Overwrites red's change with the average, so green's correction, which needs red's change
      // alone, is coded before this.
      diffLo = (diffLo + lo(now[1]) - lo(last[1])) / 2;
      enc.encodeSymbol(c.rgbDiff[4], fold(lo(now[2]) - clamp255(diffLo + lo(last[2]))));
    }
    if (sym & 8u) enc.encodeSymbol(c.rgbDiff[3], fold(hi(now[1]) - clamp255(diffHi + hi(last[1]))));
    if (sym & 32u) {
      diffHi = (diffHi + hi(now[1]) - hi(last[1])) / 2;
      enc.encodeSymbol(c.rgbDiff[5], fold(hi(now[2]) - clamp255(diffHi + hi(last[2]))));
    }
  }
  // A mask of 64 counts as a change too, so a coloured point marks the layer even when it equals
  // the one before.
  rgbLayer_.noteChange(sym != 0);

  if (nir_) {
    ArithmeticEncoder& nirEnc = nirLayer_.encoder();
    const uint32_t nirSym =
        (lo(last[3]) != lo(now[3]) ? 1u : 0u) | (hi(last[3]) != hi(now[3]) ? 2u : 0u);
    // The mask is coded even when it is 0, since the decoder reads one for every point while the
    // layer is present.
    nirEnc.encodeSymbol(c.nirChanges, nirSym);
    if (nirSym & 1u) nirEnc.encodeSymbol(c.nirDiffLow, fold(lo(now[3]) - lo(last[3])));
    if (nirSym & 2u) nirEnc.encodeSymbol(c.nirDiffHigh, fold(hi(now[3]) - hi(last[3])));
    nirLayer_.noteChange(nirSym != 0);
  }
  last = now;
}

void Rgb14Encoder::finish() {
  rgbLayer_.finish();
  if (nir_) nirLayer_.finish();
}

// RGB before NIR, here and in appendLayers, matching the order in which the decoder's start()
// takes its spans.
void Rgb14Encoder::appendSizes(std::vector<uint8_t>& out) const {
  rgbLayer_.appendSize(out);
  if (nir_) nirLayer_.appendSize(out);
}

void Rgb14Encoder::appendLayers(std::vector<uint8_t>& out) const {
  rgbLayer_.appendBytes(out);
  if (nir_) nirLayer_.appendBytes(out);
}

}  // namespace laz
