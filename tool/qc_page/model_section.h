// The QC page's section of the gain model as the run fitted it: its range
// exponent, its incidence term (the angle curve, knot by knot, or the
// exponent of cos), its seam figures beside the held-out ones and the
// return-class gains.
#ifndef VORDIX_MODEL_SECTION_H
#define VORDIX_MODEL_SECTION_H

#include <string>

#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/pair_differences.h"

// checks may be null or not done (no held-out figures).
std::string modelSection(const GainModel& model, const SeamFigures& seams,
                         const GainChecks* checks);

#endif
