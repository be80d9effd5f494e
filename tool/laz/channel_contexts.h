// The scanner channel contexts of the layered items: each channel of a chunk
// codes with models and predictions of its own.
#ifndef VORDIX_LAZ_CHANNEL_CONTEXTS_H
#define VORDIX_LAZ_CHANNEL_CONTEXTS_H

#include <cstdint>
#include <vector>

namespace laz {

// A record has 2 bits of scanner channel, so a chunk has up to 4 contexts.
inline constexpr uint32_t kChannelContexts = 4;

// Item versions 3 and 4 differ only in how the items after POINT14 follow
// its channel (see ChannelContexts).
enum class LayeredVersion : uint8_t { V3 = 3, V4 = 4 };

// The contexts of an item after POINT14 (RGB, NIR, wave packet, extra
// bytes): one per channel, each with its models and its last value `last`.
// Context is a type with `bool used`, `last` and start(seed), where seed is
// a record's item or another context's `last`.
//
// POINT14 hands the item a channel per point; when it differs from the
// current one the item switches: a channel not yet seen in the chunk starts
// from the value last coded. Version 4 then predicts from the new channel's
// own last value. Version 3 does so only for a channel it has just started;
// on a return to a channel already in use it keeps predicting from, and
// updating, the value of the channel it comes from (the decoder does the
// same, so such files are consistent, and a decoder must follow it to read
// them).
template <class Context>
class ChannelContexts {
 public:
  ChannelContexts(LayeredVersion version, const Context& prototype)
      : version_(version), contexts_(kChannelContexts, prototype) {}

  // A chunk starts: every context unused but the first point's.
  template <class Seed>
  void begin(uint32_t channel, const Seed& seed) {
    for (Context& c : contexts_) c.used = false;
    current_ = channel;
    contexts_[channel].start(seed);
  }
  // The point's channel as POINT14 handed it; returns the context whose last
  // value the point predicts from and updates. coding() is then the context
  // whose models code it.
  Context& follow(uint32_t channel) {
    uint32_t owner = current_;
    if (channel != current_) {
      current_ = channel;
      if (!contexts_[channel].used) {
        contexts_[channel].start(contexts_[owner].last);
        owner = channel;
      } else if (version_ == LayeredVersion::V4) {
        owner = channel;
      }
    }
    return contexts_[owner];
  }
  Context& coding() { return contexts_[current_]; }

 private:
  LayeredVersion version_;
  std::vector<Context> contexts_;
  uint32_t current_ = 0;
};

}  // namespace laz

#endif
