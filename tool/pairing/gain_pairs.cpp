#include "pairing/gain_pairs.h"

#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "base/console.h"
#include "settings/run_settings.h"

const char* const kReturnClassNames[kReturnClasses] = {"single", "first_of_many", "intermediate",
                                                       "last_of_many"};

namespace {
std::optional<GainPairs> stored;
}  // namespace

uint16_t storedAngle(float degrees) {
  const float hundredths = std::round(std::fabs(degrees) * 100.0f);
  return hundredths < static_cast<float>(kMaxStoredAngle) ? static_cast<uint16_t>(hundredths)
                                                          : kMaxStoredAngle;
}

int checkerColour(double x, double y) {
  const double sum = std::floor(x / kCheckerSquare) + std::floor(y / kCheckerSquare);
  if (!std::isfinite(sum)) return 0;
  return std::fmod(std::fabs(sum), 2.0) == 1.0 ? 1 : 0;
}

const double* logTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(65536);
    t[0] = std::numeric_limits<double>::quiet_NaN();
    for (size_t v = 1; v < t.size(); ++v) t[v] = std::log(static_cast<double>(v));
    return t;
  }();
  return table.data();
}

uint32_t GainPairs::linePairIndex(uint32_t ids) {
  if (ids == lastIds_) return lastIndex_;
  const auto [it, added] =
      linePairIndex_.try_emplace(ids, static_cast<uint32_t>(linePairs_.size()));
  if (added) {
    if (linePairs_.size() > kMaxLinePairs) {
      failLine("\nMore pairs of flight lines than the gain model can tell apart");
    }
    linePairs_.push_back(ids);
  }
  lastIds_ = ids;
  lastIndex_ = it->second;
  return lastIndex_;
}

void GainPairs::append(uint16_t i1, uint16_t i2, uint16_t r1, uint16_t r2, double cos1, double cos2,
                       uint16_t l1, uint16_t l2, uint8_t c1, uint8_t c2, float angle1, float angle2,
                       int colour) {
  const double* log = logTable();
  // log 0 is NaN: a pair with an intensity or a range of 0 gets a y of NaN
  // and is left out, with those of a d that is not finite.
  const double y = (log[i2] - log[i1]) + (rangeExponent_ * log[r2] - rangeExponent_ * log[r1]);
  GainTerm term{};
  term.y = static_cast<float>(y);
  term.d = static_cast<float>(std::log(cos1 / cos2));
  const uint32_t classes = static_cast<uint32_t>(c1 | c2 << 2);
  const bool usable = std::isfinite(term.d) && std::isfinite(y);
  term.key = (usable ? linePairIndex(static_cast<uint32_t>(l1) << 16 | l2) : 0) << 4 | classes;
  terms.push_back(term);
  levels.push_back({i1, i2, r1, r2});
  angles.push_back(
      {static_cast<uint16_t>(storedAngle(angle1) | (colour & 1) << 15), storedAngle(angle2)});
}

void GainPairs::adoptFile(uint64_t first, const std::vector<uint32_t>& sourceLinePairs) {
  for (uint64_t p = first; p < size(); ++p) {
    GainTerm& term = terms[p];
    const uint32_t source = term.key >> 4;
    if (source >= sourceLinePairs.size())
      failLine("\nGain model pairs of another rank are damaged");
    if (source != 0) term.key = linePairIndex(sourceLinePairs[source]) << 4 | (term.key & 15);
  }
  endFile();
}

void GainPairs::reserve(uint64_t more) {
  const uint64_t n = size() + more;
  try {
    terms.reserve(n);
    levels.reserve(n);
    angles.reserve(n);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for the pairs of the gain model");
  }
}

namespace {
bool keptForPage = false;
}  // namespace

bool gainPairsKept() {
  return _fitGainsFlag || !_qcFileName.empty() || (keptForPage && !_htmlFileName.empty());
}

void keepGainPairsForPage(bool keep) { keptForPage = keep; }

GainPairs& gainPairs() {
  if (!stored) stored.emplace(_gainRangeExponent);
  return *stored;
}

void releaseGainPairs() { stored.reset(); }
