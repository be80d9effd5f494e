// The report's section on the gain model (-gains) and the JSON file of the
// model and its pair figures (-qc).
#ifndef VORDIX_GAIN_REPORT_H
#define VORDIX_GAIN_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/pair_differences.h"

// Prints the section after the exponent line.
void gainReport(const GainModel& model, const SeamFigures& figures, const GainChecks& checks);

// The factor a line's intensities were multiplied by in its outputs: the
// median of output / input over its returns; not a number where it has no
// return with an input intensity.
struct AppliedFactor {
  uint16_t pointSourceId = 0;
  double factor = 0;
};

// The JSON text of the run's model and figures; model may be null (without
// -gains), which leaves out the gain model's keys; checks may be null.
// outcome: how the run ended ("complete", or the failure's error line), or
// "running" while it writes its outputs. applied: the lines' factors once
// the outputs are written, sorted by line; null before, or without outputs,
// which makes every line's factor_applied null.
std::string qualityControlJson(const GainModel* model, const SeamFigures& figures,
                               const GainChecks* checks = nullptr,
                               const std::string& outcome = "running",
                               const std::vector<AppliedFactor>* applied = nullptr);

// Run step after the report: prints the section with -gains and writes the
// JSON file with -qc, its outcome "running". Ends the run when the file
// cannot be written. From then on a failure rewrites the record with its
// error line as the outcome, and a stop by a signal removes it.
void reportGains();

// At the end of the run: writes the record once more with every warning of
// the run, outcome and the lines' factors applied (null without outputs);
// the errno value when it could not be written, or 0.
int completeQcRecord(const std::string& outcome, const std::vector<AppliedFactor>* applied);

#endif
