// The new intensity of one return: the model's value and its stored form.
#ifndef VORDIX_NORMALIZED_INTENSITY_H
#define VORDIX_NORMALIZED_INTENSITY_H

#include <cmath>
#include <cstdint>

#include "gain/gain_fit.h"
#include "settings/record_types.h"

// A stored value clamped into [1, 255].
inline uint16_t clampTo255(double n) {
  if (n > 255) return 255;
  if (n < 1) return 1;
  return static_cast<uint16_t>(n);
}

// The stored form of a normalised value by the rules of
// normalizedIntensityOfCosine. Inline, as the writer's loop over every
// return calls it.
inline uint16_t storedIntensity(double value, bool truncate, bool& saturated) {
  const double n = std::trunc(value);
  saturated = false;
  if (truncate) {
    // [1, 255]; a value that is not a number counts as 0.
    saturated = n > 255;
    return n == n ? clampTo255(n) : 1;
  }
  if (!(n < 65536)) {
    saturated = n == n;
    return n == n ? 65535 : 0;
  }
  return n < 0 ? 0 : static_cast<uint16_t>(n);
}

// New intensity of a return: cos(angle) * ((range / _meanRange) ^ _normFactor
// * intensity), truncated toward zero, given the power term (range /
// _meanRange) ^ _normFactor and cosine = cos(angle * 0.01745329252). Clamped
// into [1, 255] with truncate (saturated is set for values above 255);
// otherwise values of 65,536 or more are stored as 65,535 (saturated is set).
inline uint16_t normalizedIntensityOfCosine(double power, double cosine, uint16_t intensity,
                                            bool truncate, bool& saturated) {
  return storedIntensity(cosine * (power * intensity), truncate, saturated);
}

// The gain model's value of a return of line (PointSourceID) and return
// class: g_line * g_class * f * ((range / _meanRange) ^ e * intensity),
// given the power term (range / _meanRange) ^ e and the cosine of the
// return's angle; f is cosine ^ -k, or the angle curve at acos(cosine).
double gainNormalizedValue(const GainModel& model, uint16_t line, uint8_t returnClass, double power,
                           double cosine, uint16_t intensity);

#endif
