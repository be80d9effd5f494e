// Diagnostics beside the report: one line each on standard error, beginning
// "warning:", so that standard output keeps exactly the report's text.
#ifndef VORDIX_WARNING_H
#define VORDIX_WARNING_H

#include <string>
#include <vector>

// Prints "warning: " followed by the printf-style text and a line end to
// standard error (while warnings are grouped, only the first few of a kind:
// warning_groups.h). The run keeps every text for its -qc record.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The texts of the warnings of this run so far (without "warning: "), and
// their reset.
const std::vector<std::string>& runWarnings();
void forgetWarnings();

// For a process that prints warnings on behalf of others, in an order of its
// own: drops the texts kept after the first count, and keeps the texts of
// the "warning: " lines of printed (text printed on standard error).
void keepFirstWarnings(size_t count);
void keepPrintedWarnings(const std::string& printed);

#endif
