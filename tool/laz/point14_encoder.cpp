// POINT14 encoding: each point's fields into the nine layers, noting which
// layers saw a change.
#include <bit>
#include <cstring>

#include "laz/point14_layers.h"

namespace laz {

namespace {

// Must list the layers in the decoder's order, since the sizes and bytes are written in it.
enum Layer : uint32_t { XY, Z, Class, Flags, Intensity, ScanAngle, UserData, Source, Gps };

// A 64-bit difference that fits in 32 bits, as the 32-bit value.
bool fits32(uint64_t a, uint64_t b, int32_t& diff) {
  // The subtraction wraps as unsigned and is then read as signed, so times on either side work.
  // diff is also written when the result is false, and is then only the low 32 bits.
  const int64_t d = static_cast<int64_t>(a - b);
  diff = static_cast<int32_t>(d);
  return d == diff;
}

// The multiplier of the last difference nearest to diff: the ratio taken in
// single precision, rounded half away from zero. A ratio of 2^31 or more
// comes out as INT32_MIN, as the hardware conversion gives it, so that such
// a point codes as the reference writer codes it.
int32_t multiplier(int32_t diff, int32_t lastDiff) {
  // Differences of 1000 and 400 give 2.5, which becomes 3; -1000 and 400 give -3. lastDiff must
  // not be 0.
  const float ratio = static_cast<float>(diff) / static_cast<float>(lastDiff);
  const double rounded =
      ratio >= 0 ? static_cast<double>(ratio) + 0.5 : static_cast<double>(ratio) - 0.5;
  // Converting a double that does not fit to int32_t is undefined, so this case is settled before
  // the cast.
  if (rounded >= 2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

// A time no sequence lies near starts a new one: its high 32 bits predicted
// from the current sequence's, its low 32 bits raw.
void startSequence(Point14Context& c, ArithmeticEncoder& enc, uint64_t gps) {
  // Predicted before gpsLast moves, as the decoder does. The new sequence's value is not stored
  // here; the caller does that.
  c.gpsDiff.compress(enc, static_cast<int32_t>(c.gpsValue[c.gpsLast] >> 32),
                     static_cast<int32_t>(gps >> 32), 8);
  enc.writeInt(static_cast<uint32_t>(gps));
  c.gpsNext = (c.gpsNext + 1) & 3u;
  c.gpsLast = c.gpsNext;
  c.gpsLastDiff[c.gpsLast] = 0;
  c.gpsExtremes[c.gpsLast] = 0;
}

}  // namespace

uint32_t Point14Encoder::start(const uint8_t* first) {
  // encode never notes a change for XY and Z, so they are singled out here.
  for (uint32_t i = 0; i < kPoint14Layers; ++i) layers_[i].start(i == XY || i == Z);
  contexts_.restart();
  const Point14 p = unpackPoint14(first);
  current_ = p.channel();
  contexts_.at(current_).start(p);
  return current_;
}

uint32_t Point14Encoder::encode(const uint8_t* record, LayeredVersion version) {
  const Point14 p = unpackPoint14(record);
  ArithmeticEncoder& xy = layers_[XY].encoder();
  Point14Context* c = &contexts_.at(current_);
  // Taken from the channel coded before, because the decoder picks its model before it knows the
  // new channel.
  const uint32_t previous = previousReturnContext(c->last);
  const uint32_t channel = p.channel();
  // Changes count against the last point of the point's own channel, or of
  // the channel coded before when this channel is new to the chunk.
  Point14* last = &c->last;
  if (channel != current_ && contexts_.at(channel).used) last = &contexts_.at(channel).last;

  const bool sourceChanged = p.pointSource != last->pointSource;
  // Compared as numbers, not bits: 0.0 and -0.0 count as equal, and a NaN counts as changed.
  const bool gpsChanged = std::bit_cast<double>(p.gpsTime) != std::bit_cast<double>(last->gpsTime);
  const bool angleChanged = p.scanAngle != last->scanAngle;
  // Copied now, since last may be pointed at another context below.
  const uint32_t lastN = last->returnCount;
  const uint32_t lastR = last->returnNumber;
  const uint32_t n = p.returnCount;
  const uint32_t r = p.returnNumber;
  // A channel switch with a new time and the return number up by one gives 64 + 16 + 1 = 81.
  uint32_t changes = (channel != current_ ? 1u << 6 : 0u) | (sourceChanged ? 1u << 5 : 0u) |
                     (gpsChanged ? 1u << 4 : 0u) | (angleChanged ? 1u << 3 : 0u) |
                     (n != lastN ? 1u << 2 : 0u);
  if (r != lastR) {
    if (r == ((lastR + 1) & 15u)) {
      changes |= 1;
    } else if (r == ((lastR + 15) & 15u)) {
      changes |= 2;
    } else {
      changes |= 3;
    }
  }
  xy.encodeSymbol(c->changedValues[previous], changes);

  uint32_t following = 0;
  if (changes & (1u << 6)) {
    // The inverse of the decoder's sum: from channel 1 to 0 the step is 2, and 1 + 2 + 1 is 0
    // modulo 4.
    xy.encodeSymbol(c->channelStep, (channel - current_ + 3) & 3u);
    Point14Context& next = contexts_.at(channel);
    if (!next.used) {
      // Seeded with the point the changes were counted against. last then moves to the new
      // context, so that the update at the end reaches this channel and leaves the old one alone.
      next.start(c->last);
      last = &next.last;
    }
    current_ = channel;
    following = channel;
    c = &next;
  }
  if (changes & (1u << 2)) xy.encodeSymbol(c->returnCounts[lastN], n);
  if ((changes & 3u) == 3u) {
    if (gpsChanged) {
      xy.encodeSymbol(c->returnNumbers[lastR], r);
    } else {
      // Return 3 followed by 9 gives 20 & 15 = 4, and the decoder adds the 2 back.
      xy.encodeSymbol(c->returnNumberSameTime, (r - lastR + 14) & 15u);
    }
  }

  const ReturnContext rc = returnContext(n, r);
  const uint32_t slot = (rc.map << 1) | (gpsChanged ? 1u : 0u);
  const uint32_t single = n == 1 ? 1u : 0u;
  const auto delta = [](int32_t a, int32_t b) {
    // Unsigned subtraction wraps, and the decoder's unsigned sum undoes it even for coordinates at
    // opposite ends of the range.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
  };
  const int32_t dx = delta(p.x, last->x);
  c->dx.compress(xy, c->lastDx[slot].get(), dx, single);
  c->lastDx[slot].add(dx);
  const uint32_t kx = c->dx.k();
  const int32_t dy = delta(p.y, last->y);
  c->dy.compress(xy, c->lastDy[slot].get(), dy, single + (kx < 20 ? kx & ~1u : 20u));
  c->lastDy[slot].add(dy);

  const uint32_t k = (c->dx.k() + c->dy.k()) / 2;
  c->z.compress(layers_[Z].encoder(), c->lastZ[rc.level], p.z, single + (k < 18 ? k & ~1u : 18u));
  c->lastZ[rc.level] = p.z;

  // The symbol is coded for every point, changed or not, because a decoder that has this layer
  // reads one per point. The note only records whether the layer carries anything new.
  layers_[Class].noteChange(p.classification != last->classification);
  const uint32_t classKey = ((last->classification & 0x1Fu) << 1) + (rc.cpr == 3 ? 1u : 0u);
  layers_[Class].encoder().encodeSymbol(c->classification[classKey], p.classification);

  layers_[Flags].noteChange(p.flags() != last->flags());
  layers_[Flags].encoder().encodeSymbol(c->flags[last->flags()], p.flags());

  layers_[Intensity].noteChange(p.intensity != last->intensity);
  // Chosen by cpr and the time change, so the prediction may differ from last->intensity, which
  // serves only for the note above.
  uint16_t& predicted = c->lastIntensity[(rc.cpr << 1) | (gpsChanged ? 1u : 0u)];
  c->intensity.compress(layers_[Intensity].encoder(), predicted, p.intensity, rc.cpr);
  predicted = p.intensity;

  // Written only on a change, matching the change bit the decoder tests before it reads.
  if (angleChanged) {
    layers_[ScanAngle].noteChange(true);
    c->scanAngle.compress(layers_[ScanAngle].encoder(), last->scanAngle, p.scanAngle,
                          gpsChanged ? 1u : 0u);
  }
  layers_[UserData].noteChange(p.userData != last->userData);
  layers_[UserData].encoder().encodeSymbol(c->userData[last->userData / 4], p.userData);
  if (sourceChanged) {
    layers_[Source].noteChange(true);
    c->pointSource.compress(layers_[Source].encoder(), last->pointSource, p.pointSource, 0);
  }
  if (gpsChanged) {
    layers_[Gps].noteChange(true);
    encodeGpsTime(*c, p.gpsTime);
  }
  *last = p;
  // Set after the copy, which would otherwise overwrite it with the flag of p.
  last->gpsTimeChanged = gpsChanged;
  return version == LayeredVersion::V4 ? current_ : following;
}

// Mirrors decodeGpsTime. Each pass either codes the time in the current sequence, opens a new one,
// or jumps and goes round once more.
void Point14Encoder::encodeGpsTime(Point14Context& c, uint64_t gps) {
  ArithmeticEncoder& enc = layers_[Gps].encoder();
  for (;;) {
    uint32_t& last = c.gpsLast;
    int32_t& lastDiff = c.gpsLastDiff[last];
    int32_t diff;
    const bool fits = fits32(gps, c.gpsValue[last], diff);
    // Another sequence the time lies near, as the jump 1-3 from this one.
    uint32_t jump = 0;
    if (!fits) {
      int32_t other;
      // Tried in order from the next sequence on; the first that fits wins, even if a later one
      // lies closer.
      for (uint32_t i = 1; i < 4 && jump == 0; ++i) {
        if (fits32(gps, c.gpsValue[(last + i) & 3u], other)) jump = i;
      }
    }
    if (lastDiff == 0) {
      if (fits) {
        enc.encodeSymbol(c.gpsZeroDiff, 0);
        c.gpsDiff.compress(enc, 0, diff, 0);
        lastDiff = diff;
        c.gpsExtremes[last] = 0;
      } else if (jump) {
        // Jumps 1 to 3 become codes 2 to 4, as 0 and 1 are taken.
        enc.encodeSymbol(c.gpsZeroDiff, jump + 1);
        last = (last + jump) & 3u;
        // The time fits the sequence jumped to, so the next pass codes it and returns.
        continue;
      } else {
        enc.encodeSymbol(c.gpsZeroDiff, 1);
        startSequence(c, enc, gps);
      }
      c.gpsValue[c.gpsLast] = gps;
      return;
    }
    if (!fits) {
      if (jump) {
        enc.encodeSymbol(c.gpsMultiplier, kGpsCodeFull + jump);
        last = (last + jump) & 3u;
        continue;
      }
      enc.encodeSymbol(c.gpsMultiplier, kGpsCodeFull);
      startSequence(c, enc, gps);
      c.gpsValue[c.gpsLast] = gps;
      return;
    }
    const auto times = [&](int32_t m) {
      return static_cast<int32_t>(static_cast<uint32_t>(m) * static_cast<uint32_t>(lastDiff));
    };
    const auto extreme = [&] {
      if (++c.gpsExtremes[last] > 3) {
        lastDiff = diff;
        c.gpsExtremes[last] = 0;
      }
    };
    // With a last difference of 100, a step of 310 gives m 3, and 310 is coded against the
    // prediction 300.
    const int32_t m = multiplier(diff, lastDiff);
    if (m == 1) {
      enc.encodeSymbol(c.gpsMultiplier, 1);
      c.gpsDiff.compress(enc, lastDiff, diff, 1);
      c.gpsExtremes[last] = 0;
    } else if (m > 0 && m < kGpsMultiMax) {
      enc.encodeSymbol(c.gpsMultiplier, static_cast<uint32_t>(m));
      c.gpsDiff.compress(enc, times(m), diff, m < 10 ? 2 : 3);
    } else if (m > 0) {
      // Larger multiples are all coded against the greatest one, and the corrector carries the
      // rest.
      enc.encodeSymbol(c.gpsMultiplier, kGpsMultiMax);
      c.gpsDiff.compress(enc, times(kGpsMultiMax), diff, 4);
      extreme();
    } else if (m < 0 && m > kGpsMultiMin) {
      // Negative multiples lie above kGpsMultiMax: -3 is coded as kGpsMultiMax + 3.
      enc.encodeSymbol(c.gpsMultiplier, static_cast<uint32_t>(kGpsMultiMax - m));
      c.gpsDiff.compress(enc, times(m), diff, 5);
    } else if (m < 0) {
      enc.encodeSymbol(c.gpsMultiplier, static_cast<uint32_t>(kGpsMultiMax - kGpsMultiMin));
      c.gpsDiff.compress(enc, times(kGpsMultiMin), diff, 6);
      extreme();
    } else {
      // The step is under half the last difference, so 0 predicts it better than any multiple.
      enc.encodeSymbol(c.gpsMultiplier, 0);
      c.gpsDiff.compress(enc, 0, diff, 7);
      extreme();
    }
    // Stored after coding, since the difference was taken from the old value.
    c.gpsValue[last] = gps;
    return;
  }
}

}  // namespace laz

namespace laz {

// Ends the layers once the chunk's last point has been encoded; start opens them again for the
// next chunk.
void Point14Encoder::finish() {
  for (auto& layer : layers_) layer.finish();
}

// Written in layer order, the same as in appendLayers, so that a reader can split the bytes by
// these sizes.
void Point14Encoder::appendSizes(std::vector<uint8_t>& out) const {
  for (const auto& layer : layers_) layer.appendSize(out);
}

void Point14Encoder::appendLayers(std::vector<uint8_t>& out) const {
  for (const auto& layer : layers_) layer.appendBytes(out);
}

}  // namespace laz
