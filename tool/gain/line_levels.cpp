/*
 * Gives lines without a fitted gain a level from their first returns. Each usable return becomes a
 * log intensity corrected for range, incidence and class, collected by line; the fitted lines'
 * values, with their gains added, are pooled into one median, and each unfitted line is shifted
 * onto it. Only the model's line entries are changed.
 */
#include "gain/line_levels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/sixteen_bit.h"
#include "base/warning.h"
#include "settings/record_types.h"

namespace {

// Reorders values and needs at least one; the callers test for empty first.
double median(std::vector<double>& values) {
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  // nth_element leaves nothing larger before the middle, so the largest there is the lower of the
  // two middle values: 4, 1, 3, 2 gives 2 and 3, hence 2.5.
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2.0;
}

// "no pairs with any other line" or "60 pairs with other lines, under 100".
std::string pairsText(const LineGain& line) {
  if (line.pairs == 0) return "no pairs with any other line";
  return std::to_string(line.pairs) + " pairs with other lines, under " +
         std::to_string(kMinPairsForGain);
}

}  // namespace

void matchUnpairedLevels(const GainPairs& pairs, GainModel& model, bool loud) {
  std::vector<int> index(kSixteenBitValues, -1);
  for (size_t i = 0; i < model.lines.size(); ++i) {
    index[model.lines[i].pointSourceId] = static_cast<int>(i);
  }
  // log N of every sampled first return without its line gain, by line.
  std::vector<std::vector<double>> levels(model.lines.size());
  const double* logValue = logTable();
  for (const FirstReturn& r : pairs.firstReturns) {
    const int i = index[r.line];
    // Skips returns of lines the model does not list, and zeros, which have no logarithm.
    if (i < 0 || r.intensity == 0 || r.range == 0) continue;
    const double degrees = r.angle / 100.0;
    const double incidence = model.incidenceLog(degrees, std::cos(degrees * kDegreesToRadians));
    const double value = logValue[r.intensity] + model.rangeExponent * logValue[r.range] +
                         incidence + std::log(model.classGains[r.returnClass]);
    // A value that is not finite would upset the ordering the median depends on.
    if (std::isfinite(value)) levels[static_cast<size_t>(i)].push_back(value);
  }
  std::vector<double> paired;
  for (size_t i = 0; i < model.lines.size(); ++i) {
    if (!model.lines[i].fitted) continue;
    // The gain is added here only, so the difference from an unfitted line's bare median is that
    // line's missing log gain.
    const double logGain = std::log(model.lines[i].gain);
    for (double v : levels[i]) paired.push_back(v + logGain);
  }
  const double pairedMedian = paired.empty() ? 0.0 : median(paired);
  for (size_t i = 0; i < model.lines.size(); ++i) {
    LineGain& line = model.lines[i];
    // A line without returns is passed over without a warning.
    if (line.fitted || line.returns == 0) continue;
    if (paired.empty() || levels[i].empty()) {
      if (loud) {
        warn(
            "line %u: %s, and no first returns to match its level with; its gain stays 1: give "
            "it pairs with a wider time window (MAXTIME) or radius",
            line.pointSourceId, pairsText(line).c_str());
      }
      continue;
    }
    const size_t samples = levels[i].size();
    // With a pooled median of 5.0 and a line median of 4.8 the gain is exp(0.2), about 1.2214.
    line.gain = std::exp(pairedMedian - median(levels[i]));
    line.levelMatched = true;
    if (loud) {
      warn(
          "line %u: %s; its gain %.4f only matches the median of its first returns (%zu "
          "sampled) to the paired lines', not its seams: give it pairs with a wider time window "
          "(MAXTIME) or radius",
          line.pointSourceId, pairsText(line).c_str(), line.gain, samples);
    }
  }
}
