#include "output/normalized_intensity.h"

#include <cmath>

uint16_t normalizedIntensity(double power, float angle, uint16_t intensity, bool truncate,
                             bool& saturated) {
  return normalizedIntensityOfCosine(power, std::cos(angle * kDegreesToRadians), intensity,
                                     truncate, saturated);
}

double gainNormalizedValue(const GainModel& model, uint16_t line, uint8_t returnClass, double power,
                           double cosine, uint16_t intensity) {
  const double incidence =
      model.incidenceForm == IncidenceForm::kCurve
          ? std::exp(curveLogFactor(model.angleCurve, std::acos(cosine) / kDegreesToRadians))
          : std::pow(cosine, -model.incidenceExponent);
  return model.lineGain(line) * model.classGains[returnClass] * incidence * (power * intensity);
}
