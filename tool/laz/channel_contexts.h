// The scanner channel contexts of the layered items: each channel of a chunk
// codes with models and predictions of its own.
#ifndef VORDIX_LAZ_CHANNEL_CONTEXTS_H
#define VORDIX_LAZ_CHANNEL_CONTEXTS_H

#include <cstdint>

namespace laz {

// A record has 2 bits of scanner channel, so a chunk has up to 4 contexts.
inline constexpr uint32_t kChannelContexts = 4;

// Item versions 3 and 4 differ only in how the items after POINT14 follow
// its channel (see followChannel).
enum class LayeredVersion : uint8_t { V3 = 3, V4 = 4 };

// The items after POINT14 (RGB, NIR, wave packet, extra bytes) keep one
// context per channel, each with its own last value. POINT14 hands them a
// channel per point; when it differs from the current one the item switches:
// a channel not yet seen in the chunk starts from the value last coded.
// Version 4 then predicts from the new channel's own last value. Version 3
// does so only for a channel it has just started; on a return to a channel
// already in use it keeps predicting from, and updating, the value of the
// channel it comes from (the decoder does the same, so such files are
// consistent, and a decoder must follow it to read them).
// Returns the context whose last value the point predicts from; `current`
// becomes the context whose models code it.
template <class Context, class Start>
uint32_t followChannel(Context* contexts, uint32_t& current, uint32_t channel,
                       LayeredVersion version, Start&& start) {
  uint32_t lastOwner = current;
  if (channel != current) {
    current = channel;
    if (!contexts[channel].used) {
      start(contexts[channel], contexts[lastOwner]);
      lastOwner = channel;
    } else if (version == LayeredVersion::V4) {
      lastOwner = channel;
    }
  }
  return lastOwner;
}

}  // namespace laz

#endif
