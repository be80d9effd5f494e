// The QC page's table of the flight lines (PointSourceID): returns, pairs,
// median intensity before and after, the factor their intensities were
// actually multiplied by, the fitted gain and the seam figures against the
// lines it overlaps; the matrix of those where the lines are few, and the
// chart of the factors.
#ifndef VORDIX_LINE_SECTION_H
#define VORDIX_LINE_SECTION_H

#include <string>

#include "gain/gain_fit.h"
#include "raster/line_pair_seams.h"
#include "raster/line_tallies.h"

// model may be null (no gain model: no pairs or gains per line).
std::string lineSection(const LineTallies& tallies, const LinePairSeams& seams,
                        const GainModel* model);

#endif
