// Writer of the normalised copies of the listed LAS files.
#ifndef VORDIX_NORMALIZE_WRITER_H
#define VORDIX_NORMALIZE_WRITER_H

#include "output/normalized_intensity.h"

// Writes base name + "_NormI.las" for every listed file: beginNormalization,
// normalizeFile of each, endNormalization. With -gains the outputs take the
// gain model (gainModel()) instead of the one exponent. An entry point of
// the tool's fixed interface, kept with its name and signature: the run no
// longer calls it, since it takes the three steps itself, each file where it
// is held (run_plan.cpp). tests/unit/tool/run/fixed_entry_points_test.cpp
// checks that both write the same bytes.
void normalizeIntensity();

// The power table of the model and the console line that opens the outputs.
void beginNormalization();
// Writes the normalised copy of table entry LASID (after beginNormalization).
void normalizeFile(uint16_t LASID);
// With -html and -n: the same pass without an output, for the QC page's
// images alone: prepareModel (the power table, silently), then
// rasterAfterModel of each file, then releaseNormalization.
void prepareModel();
void rasterAfterModel(uint16_t LASID);
// Releases the table and clears the progress line.
void endNormalization();
// Releases the table and forgets the gain model of the outputs.
void releaseNormalization();

#endif
