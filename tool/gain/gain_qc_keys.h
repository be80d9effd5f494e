// The gain model's keys of the -qc JSON beyond its gains: the incidence
// term's form and curve, the robust weights, the levels given to lines
// without fitted gains, and the held-out seam figure.
#ifndef VORDIX_GAIN_QC_KEYS_H
#define VORDIX_GAIN_QC_KEYS_H

#include <nlohmann/json.hpp>

#include "gain/gain_checks.h"
#include "gain/gain_fit.h"

// Adds the keys to j; checks may be null (no held-out figure).
void addGainModelDetails(nlohmann::ordered_json& j, const GainModel& model,
                         const GainChecks* checks);

#endif
