/*
 * Multiplies a return's intensity by its gain and incidence factors, leaving truncation and
 * clamping to storedIntensity.
 */
#include "output/normalized_intensity.h"

#include <cmath>

double gainNormalizedValue(const GainModel& model, uint16_t line, uint8_t returnClass, double power,
                           double cosine, uint16_t intensity) {
  // The curve is looked up in degrees, hence the division; with the power form, cosine 0.5 and
  // exponent 1 give a factor of 2.
  const double incidence =
      model.incidenceForm == IncidenceForm::kCurve
          ? std::exp(curveLogFactor(model.angleCurve, std::acos(cosine) / kDegreesToRadians))
          : std::pow(cosine, -model.incidenceExponent);
  return model.lineGain(line) * model.classGains[returnClass] * incidence * (power * intensity);
}
