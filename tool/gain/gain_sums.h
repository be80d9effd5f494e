// One pass of the gain fit over the pairs: with the current model (a log
// offset per key, the incidence term) and robust weights of the residuals,
// the weighted sums the normal equations are built from, and a histogram of
// the absolute residuals for the next pass's scale. The sums are per key
// (line pair and classes) and for the incidence term; two halves of the
// pairs are summed apart and added in half order, so a pass gives the same
// sums on every run.
#ifndef VORDIX_GAIN_SUMS_H
#define VORDIX_GAIN_SUMS_H

#include "gain/pass_model.h"
#include "pairing/gain_pairs.h"

PassSums sumPass(const GainPairs& pairs, const PassModel& model);

#endif
