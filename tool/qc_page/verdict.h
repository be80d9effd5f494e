// The QC page's first line: the seam figure before and after (and held
// out), the files, the warnings, and whether the model can be trusted, the
// warnings that say it cannot named first.
#ifndef VORDIX_VERDICT_H
#define VORDIX_VERDICT_H

#include <string>
#include <vector>

#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/pair_differences.h"
#include "settings/record_types.h"

// True for a warning that says the model's figures cannot be relied on (an
// unstable or implausible fit, too few pairs, a floor, a worse seam figure).
bool distrustsModel(const std::string& warning);

// model and checks may be null (no gain model).
std::string verdictLine(const SeamFigures& seams, const GainModel* model, const GainChecks* checks,
                        const std::vector<pairStruct>& files,
                        const std::vector<std::string>& warnings);

#endif
