// POINT14 decoding: each point's fields from the nine layers.
#include <bit>

#include "laz/point14_layers.h"

namespace laz {

namespace {

// These values index layers_ and the spans given to start, so their order must match the
// encoder's.
enum Layer : uint32_t { XY, Z, Class, Flags, Intensity, ScanAngle, UserData, Source, Gps };

}  // namespace

// layers must hold kPoint14Layers spans, and first is the chunk's raw first record. Returns that
// record's channel.
uint32_t Point14Decoder::start(const uint8_t* first, const LayerSpan* layers) {
  for (uint32_t i = 0; i < kPoint14Layers; ++i) layers_[i].start(layers[i]);
  // XY always has its stream: read it even when it claims no bytes, so that
  // the chunk shows as truncated.
  if (!layers_[XY].present) {
    layers_[XY].decoder.init(layers[XY].data, 0);
    layers_[XY].present = true;
  }
  // Clears the used marks of the chunk before; without this a channel would go on from stale
  // models.
  contexts_.restart();
  const Point14 p = unpackPoint14(first);
  current_ = p.channel();
  contexts_.at(current_).start(p);
  return current_;
}

// decode does not look for exhausted layers itself, so truncation shows only through this call.
bool Point14Decoder::overrun() const {
  for (const auto& layer : layers_) {
    if (layer.overrun()) return true;
  }
  return false;
}

// A channel new to the chunk is seeded from the current channel's last point, so this must happen
// before current_ moves. A used one goes on from its own last point, and setChannel replaces the
// channel bits copied with a seed.
Point14Context& Point14Decoder::switchTo(uint32_t channel) {
  Point14Context& next = contexts_.at(channel);
  if (!next.used) next.start(contexts_.at(current_).last);
  current_ = channel;
  next.last.setChannel(channel);
  return next;
}

uint32_t Point14Decoder::decode(uint8_t* record, LayeredVersion version) {
  ArithmeticDecoder& xy = layers_[XY].decoder;
  Point14Context* c = &contexts_.at(current_);
  // The model belongs to the channel coded before, as the new channel is not known until this
  // symbol is read. Bit 6 is the channel, 5 the source, 4 the time, 3 the angle, 2 the return
  // count, and bits 0-1 tell how the return number moves.
  const uint32_t changes = xy.decodeSymbol(c->changedValues[previousReturnContext(c->last)]);
  uint32_t following = 0;
  if (changes & (1u << 6)) {
    const uint32_t step = xy.decodeSymbol(c->channelStep);
    // The step skips the current channel: from channel 1, steps 0, 1 and 2 lead to 2, 3 and 0.
    c = &switchTo((current_ + step + 1) & 3u);
    following = current_;
  }
  Point14& last = c->last;
  const bool sourceChanged = (changes & (1u << 5)) != 0;
  const bool gpsChanged = (changes & (1u << 4)) != 0;
  const bool angleChanged = (changes & (1u << 3)) != 0;

  uint32_t n = last.returnCount;
  if (changes & (1u << 2)) {
    n = xy.decodeSymbol(c->returnCounts[n]);
    last.returnCount = static_cast<uint8_t>(n);
  }
  uint32_t r = last.returnNumber;
  switch (changes & 3u) {
    case 0:
      break;
    case 1:
      r = (r + 1) & 15u;
      break;
    case 2:
      // Adding 15 modulo 16 is a step down, so 0 becomes 15.
      r = (r + 15) & 15u;
      break;
    default:
      if (gpsChanged) {
        r = xy.decodeSymbol(c->returnNumbers[r]);
      } else {
        // Steps of 0, +1 and -1 have codes of their own, so the symbol counts from +2: from r 3,
        // symbol 4 gives 9.
        r = (r + xy.decodeSymbol(c->returnNumberSameTime) + 2) & 15u;
      }
  }
  last.returnNumber = static_cast<uint8_t>(r);

  const ReturnContext rc = returnContext(n, r);
  const uint32_t slot = (rc.map << 1) | (gpsChanged ? 1u : 0u);
  const uint32_t single = n == 1 ? 1u : 0u;
  const int32_t dx = c->dx.decompress(xy, c->lastDx[slot].get(), single);
  last.x = static_cast<int32_t>(static_cast<uint32_t>(last.x) + static_cast<uint32_t>(dx));
  c->lastDx[slot].add(dx);
  const uint32_t kx = c->dx.k();
  // The bit count just used for dx selects the context for dy, so x has to be decoded first.
  const int32_t dy =
      c->dy.decompress(xy, c->lastDy[slot].get(), single + (kx < 20 ? kx & ~1u : 20u));
  last.y = static_cast<int32_t>(static_cast<uint32_t>(last.y) + static_cast<uint32_t>(dy));
  c->lastDy[slot].add(dy);

  // A layer that is not present leaves its field at the channel's last value; the same holds for
  // the layers below.
  if (layers_[Z].present) {
    const uint32_t k = (c->dx.k() + c->dy.k()) / 2;
    last.z =
        c->z.decompress(layers_[Z].decoder, c->lastZ[rc.level], single + (k < 18 ? k & ~1u : 18u));
    c->lastZ[rc.level] = last.z;
  }
  if (layers_[Class].present) {
    // Only the low five bits of the old class count: class 2 gives key 4, or 5 when cpr is 3.
    const uint32_t key = ((last.classification & 0x1Fu) << 1) + (rc.cpr == 3 ? 1u : 0u);
    last.classification =
        static_cast<uint8_t>(layers_[Class].decoder.decodeSymbol(c->classification[key]));
  }
  if (layers_[Flags].present) {
    last.setFlags(layers_[Flags].decoder.decodeSymbol(c->flags[last.flags()]));
  }
  if (layers_[Intensity].present) {
    // A reference, so the decoded value also becomes the next prediction for this slot.
    uint16_t& predicted = c->lastIntensity[(rc.cpr << 1) | (gpsChanged ? 1u : 0u)];
    predicted = static_cast<uint16_t>(
        c->intensity.decompress(layers_[Intensity].decoder, predicted, rc.cpr));
    last.intensity = predicted;
  }
  // The change bit lies in the XY layer and the value in its own, so both must be there before
  // anything is read.
  if (layers_[ScanAngle].present && angleChanged) {
    last.scanAngle = static_cast<int16_t>(
        c->scanAngle.decompress(layers_[ScanAngle].decoder, last.scanAngle, gpsChanged ? 1u : 0u));
  }
  if (layers_[UserData].present) {
    // Dividing by 4 lets 256 old values share 64 models.
    last.userData = static_cast<uint8_t>(
        layers_[UserData].decoder.decodeSymbol(c->userData[last.userData / 4]));
  }
  if (layers_[Source].present && sourceChanged) {
    last.pointSource = static_cast<uint16_t>(
        c->pointSource.decompress(layers_[Source].decoder, last.pointSource, 0));
  }
  if (layers_[Gps].present && gpsChanged) {
    decodeGpsTime(*c);
    last.gpsTime = c->gpsValue[c->gpsLast];
  }
  packPoint14(last, record);
  last.gpsTimeChanged = gpsChanged;
  // V4 reports the channel for every point, other versions only after a switch: staying on channel
  // 2 returns 2 or 0.
  return version == LayeredVersion::V4 ? current_ : following;
}

// The time as a difference from the current sequence's last value, a
// multiple of its last difference where one fits, or a jump to another of
// the four sequences, or a new sequence.
void Point14Decoder::decodeGpsTime(Point14Context& c) {
  ArithmeticDecoder& dec = layers_[Gps].decoder;
  // A time far from every sequence: its high 32 bits from the current
  // sequence's, its low 32 bits raw.
  const auto newSequence = [&] {
    // Sequences are replaced in turn, the fourth being followed by the first. The high half is
    // still predicted from the old gpsLast, which moves only afterwards.
    c.gpsNext = (c.gpsNext + 1) & 3u;
    const int32_t high =
        c.gpsDiff.decompress(dec, static_cast<int32_t>(c.gpsValue[c.gpsLast] >> 32), 8);
    c.gpsValue[c.gpsNext] =
        (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | dec.readInt();
    c.gpsLast = c.gpsNext;
    c.gpsLastDiff[c.gpsLast] = 0;
    c.gpsExtremes[c.gpsLast] = 0;
  };
  // A jump to another sequence is followed by that sequence's own code (the
  // encoder jumps only to a sequence it can then code a value in).
  for (;;) {
    // A reference into the context: assigning to it changes the current sequence, and the next
    // pass binds lastDiff to that sequence.
    uint32_t& last = c.gpsLast;
    int32_t& lastDiff = c.gpsLastDiff[last];
    // Without a last difference there are no multiples, so a smaller code applies: 0 for a
    // difference, 1 for a new sequence, and from 2 on a jump, where 3 means two sequences ahead.
    if (lastDiff == 0) {
      const uint32_t code = dec.decodeSymbol(c.gpsZeroDiff);
      if (code == 0) {
        lastDiff = c.gpsDiff.decompress(dec, 0, 0);
        c.gpsValue[last] += static_cast<uint64_t>(static_cast<int64_t>(lastDiff));
        c.gpsExtremes[last] = 0;
      } else if (code == 1) {
        newSequence();
      } else {
        last = (last + code - 1) & 3u;
        continue;
      }
      return;
    }
    const uint32_t code = dec.decodeSymbol(c.gpsMultiplier);
    const auto times = [&](int32_t m) {
      return static_cast<int32_t>(static_cast<uint32_t>(m) * static_cast<uint32_t>(lastDiff));
    };
    const auto extreme = [&](int32_t diff) {
      // The fourth such code since the counter was last cleared makes its difference the new
      // lastDiff, so the prediction follows a lasting change in spacing.
      if (++c.gpsExtremes[last] > 3) {
        lastDiff = diff;
        c.gpsExtremes[last] = 0;
      }
    };
    // About one last difference: lastDiff stays as it is and the counter is cleared.
    if (code == 1) {
      c.gpsValue[last] +=
          static_cast<uint64_t>(static_cast<int64_t>(c.gpsDiff.decompress(dec, lastDiff, 1)));
      c.gpsExtremes[last] = 0;
      return;
    }
    if (code < kGpsCodeFull) {
      int32_t diff;
      if (code == 0) {
        diff = c.gpsDiff.decompress(dec, 0, 7);
        extreme(diff);
      } else if (code < static_cast<uint32_t>(kGpsMultiMax)) {
        diff = c.gpsDiff.decompress(dec, times(static_cast<int32_t>(code)), code < 10 ? 2 : 3);
      } else if (code == static_cast<uint32_t>(kGpsMultiMax)) {
        diff = c.gpsDiff.decompress(dec, times(kGpsMultiMax), 4);
        extreme(diff);
      } else {
        // Codes above kGpsMultiMax stand for negative multiples: kGpsMultiMax + 3 means -3.
        const int32_t m = kGpsMultiMax - static_cast<int32_t>(code);
        if (m > kGpsMultiMin) {
          diff = c.gpsDiff.decompress(dec, times(m), 5);
        } else {
          diff = c.gpsDiff.decompress(dec, times(kGpsMultiMin), 6);
          extreme(diff);
        }
      }
      c.gpsValue[last] += static_cast<uint64_t>(static_cast<int64_t>(diff));
      return;
    }
    if (code == kGpsCodeFull) {
      newSequence();
      return;
    }
    // No value has been read yet; the next pass decodes one in the sequence jumped to.
    last = (last + code - kGpsCodeFull) & 3u;
  }
}

}  // namespace laz
