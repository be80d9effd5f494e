/*
 * Codes a point's colour and its extra bytes against those of the point before. Both coders keep
 * the previous values in last_, which init loads from the raw first record and each decode or
 * encode replaces, so the two directions stay in step only over the same points in the same order.
 * Decoding uses the models in the sequence encoding does and predicts only from bytes it already
 * has.
 */
#include "laz/pointwise_items.h"

namespace laz {

// Colour: a mask of which low and high bytes of R, G and B changed (bit 6:
// the colour is not grey, so G and B follow); each changed byte as its
// difference mod 256, G predicted from R's change and B from R's and G's.
namespace {
// A colour's change added to another's last byte can leave the byte range: 250 + 10 predicts 255,
// and 3 - 10 predicts 0.
inline uint32_t clampByte(int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : static_cast<uint32_t>(v); }
inline uint32_t lo(uint32_t v) { return v & 0xFFu; }
inline uint32_t hi(uint32_t v) { return v >> 8; }
inline int32_t sub(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) - static_cast<int32_t>(b); }
}  // namespace

Rgb12Item::Rgb12Item()
    : diff_{SymbolModel(256), SymbolModel(256), SymbolModel(256), SymbolModel(256),
            SymbolModel(256), SymbolModel(256)} {}

void Rgb12Item::init(const uint8_t* first) {
  used_.reset();
  for (SymbolModel& m : diff_) m.reset();
  for (int i = 0; i < 3; ++i) last_[i] = loadLe<uint16_t>(first + 2 * i);
}

void Rgb12Item::decode(ArithmeticDecoder& dec, uint8_t* item) {
  const uint32_t sym = dec.decodeSymbol(used_);
  uint32_t rgb[3];
  const uint32_t last[3] = {last_[0], last_[1], last_[2]};
  // The sum wraps: a last byte of 250 and a symbol of 10 give 260, stored as 4. The encoder got
  // that 10 from 4 - 250 = -246, mod 256.
  rgb[0] = (sym & 1) ? lo(dec.decodeSymbol(diff_[0]) + lo(last[0])) : lo(last[0]);
  rgb[0] |= ((sym & 2) ? lo(dec.decodeSymbol(diff_[1]) + hi(last[0])) : hi(last[0])) << 8;
  if (sym & 64) {
    // The signed change of the byte, not the symbol read: for red going from 250 to 4 it is -246,
    // not 10.
    int32_t diff = sub(lo(rgb[0]), lo(last[0]));
    rgb[1] = (sym & 4) ? lo(dec.decodeSymbol(diff_[2]) + clampByte(diff + static_cast<int32_t>(lo(last[1]))))
                       : lo(last[1]);
    if (sym & 16) {
      // Averages the changes of red and green, so green's byte must be decoded first. Division
      // truncates toward zero (-3 / 2 is -1), which a right shift would not match.
      diff = (diff + sub(lo(rgb[1]), lo(last[1]))) / 2;
      rgb[2] = lo(dec.decodeSymbol(diff_[4]) + clampByte(diff + static_cast<int32_t>(lo(last[2]))));
    } else {
      rgb[2] = lo(last[2]);
    }
    diff = sub(hi(rgb[0]), hi(last[0]));
    if (sym & 8) {
      rgb[1] |= lo(dec.decodeSymbol(diff_[3]) + clampByte(diff + static_cast<int32_t>(hi(last[1])))) << 8;
    } else {
      rgb[1] |= last[1] & 0xFF00u;
    }
    if (sym & 32) {
      diff = (diff + sub(hi(rgb[1]), hi(last[1]))) / 2;
      rgb[2] |= lo(dec.decodeSymbol(diff_[5]) + clampByte(diff + static_cast<int32_t>(hi(last[2])))) << 8;
    } else {
      rgb[2] |= last[2] & 0xFF00u;
    }
  } else {
    // Bits 2 to 5 may be set here, but no symbols follow them. Going from (10, 20, 30) to (12, 12,
    // 12) gives mask 21, and only red's low byte is coded.
    rgb[1] = rgb[0];
    rgb[2] = rgb[0];
  }
  for (int i = 0; i < 3; ++i) {
    last_[i] = static_cast<uint16_t>(rgb[i]);
    storeLe<uint16_t>(item + 2 * i, last_[i]);
  }
}

void Rgb12Item::encode(ArithmeticEncoder& enc, const uint8_t* item) {
  uint32_t c[3];
  for (int i = 0; i < 3; ++i) c[i] = loadLe<uint16_t>(item + 2 * i);
  const uint32_t l[3] = {last_[0], last_[1], last_[2]};
  uint32_t sym = 0;
  sym |= uint32_t{lo(l[0]) != lo(c[0])} << 0;
  sym |= uint32_t{hi(l[0]) != hi(c[0])} << 1;
  sym |= uint32_t{lo(l[1]) != lo(c[1])} << 2;
  sym |= uint32_t{hi(l[1]) != hi(c[1])} << 3;
  sym |= uint32_t{lo(l[2]) != lo(c[2])} << 4;
  sym |= uint32_t{hi(l[2]) != hi(c[2])} << 5;
  sym |= uint32_t{c[0] != c[1] || c[0] != c[2]} << 6;
  enc.encodeSymbol(used_, sym);
  // Left at 0 when red's byte is unchanged, the same value the decoder gets by subtracting equal
  // bytes.
  int32_t diffLo = 0;
  int32_t diffHi = 0;
  if (sym & 1) {
    diffLo = sub(lo(c[0]), lo(l[0]));
    enc.encodeSymbol(diff_[0], lo(static_cast<uint32_t>(diffLo)));
  }
  if (sym & 2) {
    diffHi = sub(hi(c[0]), hi(l[0]));
    enc.encodeSymbol(diff_[1], lo(static_cast<uint32_t>(diffHi)));
  }
  if (sym & 64) {
    if (sym & 4) {
      const int32_t corr = sub(lo(c[1]), clampByte(diffLo + static_cast<int32_t>(lo(l[1]))));
      enc.encodeSymbol(diff_[2], lo(static_cast<uint32_t>(corr)));
    }
    // Blue's low byte goes before green's high byte; the decoder reads them in this order from the
    // one stream.
    if (sym & 16) {
      diffLo = (diffLo + sub(lo(c[1]), lo(l[1]))) / 2;
      const int32_t corr = sub(lo(c[2]), clampByte(diffLo + static_cast<int32_t>(lo(l[2]))));
      enc.encodeSymbol(diff_[4], lo(static_cast<uint32_t>(corr)));
    }
    if (sym & 8) {
      const int32_t corr = sub(hi(c[1]), clampByte(diffHi + static_cast<int32_t>(hi(l[1]))));
      enc.encodeSymbol(diff_[3], lo(static_cast<uint32_t>(corr)));
    }
    if (sym & 32) {
      diffHi = (diffHi + sub(hi(c[1]), hi(l[1]))) / 2;
      const int32_t corr = sub(hi(c[2]), clampByte(diffHi + static_cast<int32_t>(hi(l[2]))));
      enc.encodeSymbol(diff_[5], lo(static_cast<uint32_t>(corr)));
    }
  }
  for (int i = 0; i < 3; ++i) last_[i] = static_cast<uint16_t>(c[i]);
}

ByteItem::ByteItem(uint32_t bytes) : last_(bytes, 0), models_(bytes, SymbolModel(256)) {}

void ByteItem::init(const uint8_t* first) {
  for (SymbolModel& m : models_) m.reset();
  std::memcpy(last_.data(), first, last_.size());
}

void ByteItem::decode(ArithmeticDecoder& dec, uint8_t* item) {
  for (size_t i = 0; i < last_.size(); ++i) {
    last_[i] = static_cast<uint8_t>(last_[i] + dec.decodeSymbol(models_[i]));
    item[i] = last_[i];
  }
}

void ByteItem::encode(ArithmeticEncoder& enc, const uint8_t* item) {
  for (size_t i = 0; i < last_.size(); ++i) {
    // The inverse of decode's wrapping sum: 44 after 200 is sent as 100, and 200 + 100 = 300 wraps
    // to 44.
    enc.encodeSymbol(models_[i], static_cast<uint8_t>(item[i] - last_[i]));
    last_[i] = item[i];
  }
}

}  // namespace laz
