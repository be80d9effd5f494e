// POINT14's state per scanner channel, started afresh for each chunk.

#include "laz/point14_layers.h"

namespace laz {

// Resets one scanner channel's models and predictors from a seed point when the channel first
// appears in a chunk; restart clears only the used marks, so allocated contexts serve the next
// chunk.
Point14Context::Point14Context() : changedValues(8, SymbolModel(128)) {}

void Point14Context::start(const Point14& seed) {
  used = true;
  last = seed;
  last.gpsTimeChanged = false;
  for (SymbolModel& m : changedValues) m.reset();
  channelStep.reset();
  returnCounts.reset();
  returnNumbers.reset();
  returnNumberSameTime.reset();
  dx.reset();
  dy.reset();
  z.reset();
  for (auto& m : lastDx) m.reset();
  for (auto& m : lastDy) m.reset();
  lastZ.fill(seed.z);
  classification.reset();
  flags.reset();
  userData.reset();
  intensity.reset();
  lastIntensity.fill(seed.intensity);
  scanAngle.reset();
  pointSource.reset();
  gpsMultiplier.reset();
  gpsZeroDiff.reset();
  gpsDiff.reset();
  gpsLast = 0;
  gpsNext = 0;
  // The seed's time opens sequence 0; the other three start at 0 with no difference known.
  gpsValue = {seed.gpsTime, 0, 0, 0};
  gpsLastDiff.fill(0);
  gpsExtremes.fill(0);
}

void Point14Contexts::restart() {
  for (auto& c : contexts_) {
    if (c) c->used = false;
  }
}

}  // namespace laz
