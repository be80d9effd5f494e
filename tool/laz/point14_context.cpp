// POINT14's record fields, return contexts and per-channel state.
#include <algorithm>
#include <bit>
#include <cstring>

#include "laz/point14_layers.h"

namespace laz {

static_assert(std::endian::native == std::endian::little, "LAZ records are little-endian");

Point14 unpackPoint14(const uint8_t* record) {
  Point14 p;
  std::memcpy(&p.x, record + 0, 4);
  std::memcpy(&p.y, record + 4, 4);
  std::memcpy(&p.z, record + 8, 4);
  std::memcpy(&p.intensity, record + 12, 2);
  p.returnNumber = record[14] & 0x0Fu;
  p.returnCount = record[14] >> 4;
  p.flagsByte = record[15];
  p.classification = record[16];
  p.userData = record[17];
  std::memcpy(&p.scanAngle, record + 18, 2);
  std::memcpy(&p.pointSource, record + 20, 2);
  std::memcpy(&p.gpsTime, record + 22, 8);
  return p;
}

void packPoint14(const Point14& p, uint8_t* record) {
  std::memcpy(record + 0, &p.x, 4);
  std::memcpy(record + 4, &p.y, 4);
  std::memcpy(record + 8, &p.z, 4);
  std::memcpy(record + 12, &p.intensity, 2);
  record[14] = static_cast<uint8_t>(p.returnNumber | (p.returnCount << 4));
  record[15] = p.flagsByte;
  record[16] = p.classification;
  record[17] = p.userData;
  std::memcpy(record + 18, &p.scanAngle, 2);
  std::memcpy(record + 20, &p.pointSource, 2);
  std::memcpy(record + 22, &p.gpsTime, 8);
}

namespace {

// Return number r and count n mapped to one of 6 contexts; combinations that
// are not 1 <= r <= n still get a context each, as some files have them.
constexpr uint8_t kReturnMap[16][16] = {
    {0, 1, 2, 3, 4, 5, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5},
    {1, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3},
    {3, 3, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5},
};

}  // namespace

ReturnContext returnContext(uint32_t n, uint32_t r) {
  ReturnContext rc;
  rc.map = kReturnMap[n][r];
  // How deep the return lies below the first, |n - r|, at most 7.
  rc.level = std::min<uint32_t>(n > r ? n - r : r - n, 7);
  rc.cpr = (r == 1 ? 1u : 0u) + (r >= n ? 2u : 0u);
  return rc;
}

uint32_t previousReturnContext(const Point14& last) {
  return (last.returnNumber == 1 ? 1u : 0u) + (last.returnNumber >= last.returnCount ? 2u : 0u) +
         (last.gpsTimeChanged ? 4u : 0u);
}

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
  gpsValue = {seed.gpsTime, 0, 0, 0};
  gpsLastDiff.fill(0);
  gpsExtremes.fill(0);
}

Point14Context& Point14Contexts::at(uint32_t c) {
  if (!contexts_[c]) contexts_[c] = std::make_unique<Point14Context>();
  return *contexts_[c];
}

void Point14Contexts::restart() {
  for (auto& c : contexts_) {
    if (c) c->used = false;
  }
}

}  // namespace laz
