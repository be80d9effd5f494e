// Writer of the normalised copies of the listed LAS files.
#ifndef VORDIX_NORMALIZE_WRITER_H
#define VORDIX_NORMALIZE_WRITER_H

#include <cstdint>

#include "gain/gain_fit.h"

// New intensity of a return: cos(angle) * ((range / _meanRange) ^ _normFactor
// * intensity), truncated toward zero, given the power term (range /
// _meanRange) ^ _normFactor and cosine = cos(angle * 0.01745329252). Clamped
// into [1, 255] with truncate (saturated is set for values above 255);
// otherwise values of 65,536 or more are stored as 65,535 (saturated is set).
uint16_t normalizedIntensityOfCosine(double power, double cosine, uint16_t intensity, bool truncate,
                                     bool& saturated);

// The stored form of a normalised value by the rules above.
uint16_t storedIntensity(double value, bool truncate, bool& saturated);

// The gain model's value of a return of line (PointSourceID) and return
// class: g_line * g_class * f * ((range / _meanRange) ^ e * intensity),
// given the power term (range / _meanRange) ^ e and the cosine of the
// return's angle; f is cosine ^ -k, or the angle curve at acos(cosine).
double gainNormalizedValue(const GainModel& model, uint16_t line, uint8_t returnClass, double power,
                           double cosine, uint16_t intensity);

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
