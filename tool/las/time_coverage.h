// Whether any record of a LAS file lies within a span of GPS time, told
// before the pairing: a sample of the records answers for most files, the
// whole file only when no sampled record lies within.
#ifndef VORDIX_TIME_COVERAGE_H
#define VORDIX_TIME_COVERAGE_H

#include <optional>
#include <string>

#include "las/time_span.h"

struct TimeCoverage {
  bool anyWithin = false;
  TimeSpan span;  // of every record; filled only when none lies within
};

// Whether a record of the file name has a GPS time within [from, to), the
// times a trajectory from .. to places; none
// when the file cannot be read (the step that reads it for good says why).
std::optional<TimeCoverage> timeCoverage(const std::string& name, double from, double to);

#endif
