// What the layered items share: the scanner channel contexts (each channel of
// a chunk codes with models and predictions of its own) and the models that a
// context makes when a key first comes up.
#ifndef VORDIX_LAZ_CHANNEL_CONTEXTS_H
#define VORDIX_LAZ_CHANNEL_CONTEXTS_H

#include <cstdint>
#include <optional>
#include <vector>

#include "laz/arithmetic_models.h"

namespace laz {

// A record has 2 bits of scanner channel, so a chunk has up to 4 contexts.
inline constexpr uint32_t kChannelContexts = 4;

// Item versions 3 and 4 differ only in how the items after POINT14 follow
// its channel (see followChannel).
enum class LayeredVersion : uint8_t { V3 = 3, V4 = 4 };

// Symbol models chosen by a key (the previous value of a field): each one
// starts fresh the first time its key comes up after restart().
class KeyedSymbolModels {
 public:
  KeyedSymbolModels(uint32_t keys, uint32_t symbols)
      : symbols_(symbols), models_(keys), live_(keys, 0) {}
  void restart() { live_.assign(live_.size(), 0); }
  SymbolModel& operator[](uint32_t key) {
    if (!live_[key]) {
      if (models_[key]) {
        models_[key]->reset();
      } else {
        models_[key].emplace(symbols_);
      }
      live_[key] = 1;
    }
    return *models_[key];
  }

 private:
  uint32_t symbols_;
  std::vector<std::optional<SymbolModel>> models_;
  std::vector<uint8_t> live_;
};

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
