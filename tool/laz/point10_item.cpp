/*
 * Codes the 20-byte basic part of a point record against the record before it. init seeds the
 * state from a chunk's first record, then decode or encode runs once per further point, in file
 * order. A symbol of six change bits says which small fields follow; x, y and z are coded for
 * every point. Both directions must use the same models in the same order and leave last_ and the
 * predictors equal, or all later points of the chunk go wrong.
 */
#include "laz/pointwise_items.h"

namespace laz {

// Record bytes: x 0, y 4, z 8, intensity 12, return bits 14 (r 0-2, n 3-5,
// scan direction 6, edge 7), classification 15, scan angle 16, user data 17,
// point source 18.

Point10Item::Point10Item() = default;

// Resets all adaptive state, so a chunk does not depend on the one before. first must have 20
// readable bytes.
void Point10Item::init(const uint8_t* first) {
  for (int i = 0; i < 16; ++i) {
    xDiffMedian_[i].reset();
    yDiffMedian_[i].reset();
    lastIntensity_[i] = 0;
  }
  for (int32_t& h : lastHeight_) h = 0;
  changed_.reset();
  scanAngle_[0].reset();
  scanAngle_[1].reset();
  bitByte_.reset();
  classification_.reset();
  userData_.reset();
  intensity_.reset();
  pointSource_.reset();
  dx_.reset();
  dy_.reset();
  z_.reset();
  std::memcpy(last_, first, 20);
  // The intensity is predicted from lastIntensity_, which starts at 0 in
  // every chunk; the remembered record agrees with it.
  last_[12] = 0;
  last_[13] = 0;
}

namespace {
// Even steps of kx, plus one for single returns: kx 7 with n 1 gives 7, and kx of 20 or more gives
// 20 or 21.
inline uint32_t yContext(uint32_t n, uint32_t kx) { return (n == 1) + (kx < 20 ? (kx & ~1u) : 20); }
// The mean of both bit counts, capped at 18: kx 9 and ky 12 give 10, or 11 for a single return.
inline uint32_t zContext(uint32_t n, uint32_t kx, uint32_t ky) {
  const uint32_t k = (kx + ky) / 2;
  return (n == 1) + (k < 18 ? (k & ~1u) : 18);
}
}  // namespace

void Point10Item::decode(ArithmeticDecoder& dec, uint8_t* item) {
  const uint32_t changed = dec.decodeSymbol(changed_);
  uint32_t r, n, m, l;
  if (changed != 0) {
    // The return bits come first because r and n pick the contexts of the intensity and the
    // coordinates. The old byte selects the model.
    if (changed & 32) last_[14] = static_cast<uint8_t>(dec.decodeSymbol(bitByte_[last_[14]]));
    r = last_[14] & 7u;
    n = (last_[14] >> 3) & 7u;
    m = kReturnContext[n][r];
    l = kReturnLevel[n][r];
    if (changed & 16) {
      const uint16_t v = static_cast<uint16_t>(
          intensity_.decompress(dec, lastIntensity_[m], m < 3 ? m : 3));
      lastIntensity_[m] = v;
      storeLe<uint16_t>(last_ + 12, v);
    } else {
      // Unchanged means equal to the last intensity of context m, which need not be that of the
      // previous point, so it has to be copied in.
      storeLe<uint16_t>(last_ + 12, lastIntensity_[m]);
    }
    if (changed & 8)
      last_[15] = static_cast<uint8_t>(dec.decodeSymbol(classification_[last_[15]]));
    if (changed & 4) {
      // The angle is a byte difference that wraps: 250 plus 10 gives 4.
      const uint32_t v = dec.decodeSymbol(scanAngle_[(last_[14] >> 6) & 1u]);
      last_[16] = static_cast<uint8_t>(v + last_[16]);
    }
    if (changed & 2) last_[17] = static_cast<uint8_t>(dec.decodeSymbol(userData_[last_[17]]));
    if (changed & 1) {
      const int32_t v = pointSource_.decompress(dec, loadLe<uint16_t>(last_ + 18), 0);
      storeLe<uint16_t>(last_ + 18, static_cast<uint16_t>(v));
    }
  } else {
    // With the return bits unchanged m is the previous point's, so last_ already holds
    // lastIntensity_[m].
    r = last_[14] & 7u;
    n = (last_[14] >> 3) & 7u;
    m = kReturnContext[n][r];
    l = kReturnLevel[n][r];
  }

  int32_t diff = dx_.decompress(dec, xDiffMedian_[m].get(), n == 1);
  // Added as unsigned, so that overflow wraps instead of being undefined.
  storeLe<uint32_t>(last_, loadLe<uint32_t>(last_) + static_cast<uint32_t>(diff));
  xDiffMedian_[m].add(diff);

  diff = dy_.decompress(dec, yDiffMedian_[m].get(), yContext(n, dx_.k()));
  storeLe<uint32_t>(last_ + 4, loadLe<uint32_t>(last_ + 4) + static_cast<uint32_t>(diff));
  yDiffMedian_[m].add(diff);

  // The height is predicted from the last one at the same return level, not from the previous
  // point.
  const int32_t z = z_.decompress(dec, lastHeight_[l], zContext(n, dx_.k(), dy_.k()));
  storeLe<int32_t>(last_ + 8, z);
  lastHeight_[l] = z;

  std::memcpy(item, last_, 20);
}

void Point10Item::encode(ArithmeticEncoder& enc, const uint8_t* item) {
  const uint32_t r = item[14] & 7u;
  const uint32_t n = (item[14] >> 3) & 7u;
  const uint32_t m = kReturnContext[n][r];
  const uint32_t l = kReturnLevel[n][r];
  const uint16_t intensity = loadLe<uint16_t>(item + 12);
  // The bit order is the one decode tests: a new intensity and new user data alone give 16 + 2 =
  // 18.
  const uint32_t changed = (uint32_t{last_[14] != item[14]} << 5) |
                           (uint32_t{lastIntensity_[m] != intensity} << 4) |
                           (uint32_t{last_[15] != item[15]} << 3) |
                           (uint32_t{last_[16] != item[16]} << 2) |
                           (uint32_t{last_[17] != item[17]} << 1) |
                           uint32_t{last_[18] != item[18] || last_[19] != item[19]};
  enc.encodeSymbol(changed_, changed);
  if (changed & 32) enc.encodeSymbol(bitByte_[last_[14]], item[14]);
  if (changed & 16) {
    intensity_.compress(enc, lastIntensity_[m], intensity, m < 3 ? m : 3);
    lastIntensity_[m] = intensity;
  }
  if (changed & 8) enc.encodeSymbol(classification_[last_[15]], item[15]);
  // The direction bit comes from the new item, because last_ is still the old record here; decode
  // has already updated its byte 14.
  if (changed & 4)
    enc.encodeSymbol(scanAngle_[(item[14] >> 6) & 1u], static_cast<uint8_t>(item[16] - last_[16]));
  if (changed & 2) enc.encodeSymbol(userData_[last_[17]], item[17]);
  if (changed & 1)
    pointSource_.compress(enc, loadLe<uint16_t>(last_ + 18), loadLe<uint16_t>(item + 18), 0);

  int32_t diff = static_cast<int32_t>(loadLe<uint32_t>(item) - loadLe<uint32_t>(last_));
  dx_.compress(enc, xDiffMedian_[m].get(), diff, n == 1);
  xDiffMedian_[m].add(diff);

  diff = static_cast<int32_t>(loadLe<uint32_t>(item + 4) - loadLe<uint32_t>(last_ + 4));
  dy_.compress(enc, yDiffMedian_[m].get(), diff, yContext(n, dx_.k()));
  yDiffMedian_[m].add(diff);

  const int32_t z = loadLe<int32_t>(item + 8);
  z_.compress(enc, lastHeight_[l], z, zContext(n, dx_.k(), dy_.k()));
  lastHeight_[l] = z;

  // Replaced only at the end, since the models and differences above need the old values.
  std::memcpy(last_, item, 20);
}

}  // namespace laz
