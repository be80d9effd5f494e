// The gain model's view of the run's pair store (pairing/pair_store): with
// -gains or -qc, or -html where the page's pair figures are to come from
// them, the store keeps the gain model's columns of every pair (the fit's
// terms, the members' angles and the pair's colour) beside the levels, for
// the whole run; the default run keeps none of them.
#ifndef VORDIX_GAIN_PAIRS_H
#define VORDIX_GAIN_PAIRS_H

#include "pairing/pair_columns.h"
#include "pairing/pair_store.h"

using GainPairs = PairStore;
using GainPairBlock = PairBlock;

// The run's pairs, with the run's range exponent.
inline GainPairs& gainPairs() { return pairStore(); }
inline void releaseGainPairs() { releasePairStore(); }

#endif
