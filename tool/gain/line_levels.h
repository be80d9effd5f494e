// The level of a line whose gain the pairs do not fit (no pairs, or too few
// with other lines): its gain matches the median of its sampled first
// returns, under the rest of the model, to the median of the fitted lines'
// first returns under the whole model.
#ifndef VORDIX_LINE_LEVELS_H
#define VORDIX_LINE_LEVELS_H

#include "gain/gain_model.h"
#include "pairing/gain_pairs.h"

// Sets the gain (and levelMatched) of every line with returns that is not
// fitted; says so with warn() when loud.
void matchUnpairedLevels(const GainPairs& pairs, GainModel& model, bool loud);

#endif
