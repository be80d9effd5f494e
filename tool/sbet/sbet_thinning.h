// Choosing the SBET records a trajectory keeps: those around the LAS files'
// time span, at most one per period of a rate.
#ifndef VORDIX_SBET_THINNING_H
#define VORDIX_SBET_THINNING_H

#include <vector>

#include "sbet/sbet_file.h"

// The records from the last one at or before first (the first record when
// none is) to the first one after last (the last record when none is), so
// that every time from first to last lies inside the kept span.
std::vector<SbetPosition> cutToSpan(const std::vector<SbetPosition>& p, double first, double last);

// The first record, then every record at least 1 / rate seconds after the
// record kept before it, and always the last record.
std::vector<SbetPosition> thinToRate(const std::vector<SbetPosition>& p, double rate);

#endif
