// Flight-line gains, return-class gains and an incidence exponent, fitted by
// linear least squares on the log intensity ratios of the pairs with the
// range exponent held fixed:
//   log N = log I + e log(R / Rm) - k log cos(angle) + log g_line + log g_class
// The gains of each group of lines (and of classes) linked by pairs have a
// geometric mean of 1, weighted by returns.
#ifndef VORDIX_GAIN_FIT_H
#define VORDIX_GAIN_FIT_H

#include <array>
#include <cstdint>
#include <vector>

#include "pairing/gain_pairs.h"

// Fewer pairs to other lines (or classes) than this leave a gain at 1.
constexpr uint64_t kMinPairsForGain = 100;

struct LineGain {
  uint16_t pointSourceId = 0;
  uint64_t returns = 0;
  uint64_t pairs = 0;  // usable pairs with a member of another line
  double gain = 1.0;
  bool fitted = false;
};

struct GainModel {
  double rangeExponent = 2.0;
  // -1 is the cos(angle) factor of the one-exponent model, kept when the
  // pairs do not determine k.
  double incidenceExponent = -1.0;
  bool incidenceFitted = false;
  uint64_t pairsUsed = 0;                             // pairs that entered the fit
  std::vector<LineGain> lines;                        // every line with returns, by PointSourceID
  std::array<uint64_t, kReturnClasses> classPairs{};  // usable pairs with another class
  std::array<double, kReturnClasses> classGains{1.0, 1.0, 1.0, 1.0};
  std::array<bool, kReturnClasses> classFitted{};
  // Gain by PointSourceID (1 for lines without returns); empty until fitted.
  std::vector<double> lineGainById;
  double lineGain(uint16_t id) const { return id < lineGainById.size() ? lineGainById[id] : 1.0; }
};

// Fits the model to pairs, with the range exponent their terms were made
// with. What cannot be fitted is said with warn().
GainModel fitGainModel(const GainPairs& pairs);

// Run step after the exponent search: fits the run's pairs with -e's exponent.
void fitGains();
// The run's model (the default model until fitGains has run).
const GainModel& gainModel();
// Sets the run's model to one fitted elsewhere (another rank).
void setGainModel(GainModel model);
// The run's gain model back to the empty model.
void forgetGainModel();

#endif
