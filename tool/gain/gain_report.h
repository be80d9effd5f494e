// The report's section on the gain model (-gains) and the JSON file of the
// model and its pair figures (-qc).
#ifndef VORDIX_GAIN_REPORT_H
#define VORDIX_GAIN_REPORT_H

#include <string>

#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/pair_differences.h"

// Prints the section after the exponent line.
void gainReport(const GainModel& model, const SeamFigures& figures, const GainChecks& checks);

// The JSON text of the run's model and figures; model may be null (without
// -gains), which leaves out the gain model's keys; checks may be null.
// outcome: how the run ended ("complete", or the failure's error line), or
// "running" while it writes its outputs.
std::string qualityControlJson(const GainModel* model, const SeamFigures& figures,
                               const GainChecks* checks = nullptr,
                               const std::string& outcome = "running");

// Run step after the report: prints the section with -gains and writes the
// JSON file with -qc, its outcome "running". Ends the run when the file
// cannot be written. From then on a failure rewrites the record with its
// error line as the outcome, and a stop by a signal removes it.
void reportGains();

// At the end of the run: writes the record once more with every warning of
// the run and outcome; the errno value when it could not be written, or 0.
int completeQcRecord(const std::string& outcome);

#endif
