#include "model/model_warnings.h"

#include <cmath>

#include "base/warning.h"
#include "settings/run_settings.h"

void warnAboutModel() {
  // Under -gains the outputs use the gain model's fixed range exponent, not
  // this one.
  for (const double bound : {kExponentLow, kExponentHigh}) {
    if (!_fitGainsFlag && std::fabs(_normFactor - bound) <= 0.01) {
      warn(
          "the exponent %.3f lies within 0.01 of the searched range's bound %g (%g to %g): the "
          "best exponent may lie outside it; check the pairs (distance, time window) and the "
          "trajectory before using it",
          _normFactor, bound, kExponentLow, kExponentHigh);
    }
  }
  if (_allPairs < kFewPairsInAll) {
    warn(
        "the model rests on %.0f pairs in all; an exponent from fewer than %.0f pairs is "
        "unreliable: widen the distance or the time window, or add files",
        _allPairs, kFewPairsInAll);
  }
  // With -across a file's pairs with earlier files count for those: a file
  // of few pairs of its own is no weakness of the model.
  for (const pairStruct& entry : _pairInfo) {
    if (!_pairAcrossFiles && entry.nPairs < kFewPairsOfAFile) {
      warn(
          "%s: %u pairs; an exponent from fewer than %.0f pairs of a file is unreliable: check "
          "its overlap with other passes, the distance and the time window",
          entry.LASName.c_str(), entry.nPairs, kFewPairsOfAFile);
    }
  }
}
