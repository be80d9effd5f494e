/*
 * Ends a failed run through std::exit, so that registered exit handlers still run.
 */
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
  std::exit(-1);
}

void failLine(const char* text) { fail("%s\n", text); }
