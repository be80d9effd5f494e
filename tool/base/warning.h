// Diagnostics beside the report: one line each on standard error, beginning
// "warning:", so that standard output keeps exactly the report's text.
#ifndef VORDIX_WARNING_H
#define VORDIX_WARNING_H

#include <string>
#include <vector>

// Prints "warning: " followed by the printf-style text and a line end to
// standard error.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The texts of the run's warnings so far (without "warning: "), in the
// order they were printed: the QC page shows them.
const std::vector<std::string>& runWarnings();
void forgetRunWarnings();

#endif
