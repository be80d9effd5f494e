// The gain fit and its run step: the model of gain/gain_model.h fitted to
// the gain pairs with the range exponent held fixed.
#ifndef VORDIX_GAIN_FIT_H
#define VORDIX_GAIN_FIT_H

#include "gain/gain_model.h"
#include "gain/incidence_term.h"
#include "gain/robust_weights.h"
#include "pairing/gain_pairs.h"

struct GainFitSettings {
  IncidenceForm incidence = IncidenceForm::kCurve;
  double knotSpacing = 5.0;  // degrees
  RobustWeights weights = RobustWeights::kTukey;
  int colour = -1;     // 0 or 1: fit the pairs of that checkerboard colour only
  bool quiet = false;  // no warnings (the fits on halves)
};

// Fits the model to pairs, with the range exponent their terms were made
// with. What cannot be fitted is said with warn() unless quiet.
GainModel fitGainModel(const GainPairs& pairs, const GainFitSettings& settings = {});

// The settings of -incidence, -knots and -robust.
GainFitSettings runGainFitSettings();
// Run step after the exponent search: fits the run's pairs with -e's
// exponent and the run's -incidence and -knots.
void fitGains();
// The run's model (the default model until fitGains has run).
const GainModel& gainModel();
// Sets the run's model to one fitted elsewhere (another rank).
void setGainModel(GainModel model);
// The run's gain model back to the empty model.
void forgetGainModel();

#endif
