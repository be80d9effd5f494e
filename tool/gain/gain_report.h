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
std::string qualityControlJson(const GainModel* model, const SeamFigures& figures,
                               const GainChecks* checks = nullptr);

// Run step after the report: prints the section with -gains and writes the
// JSON file with -qc. Ends the run when the file cannot be written.
void reportGains();

#endif
