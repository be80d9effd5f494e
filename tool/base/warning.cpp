#include "base/warning.h"

#include <cstdarg>
#include <cstdio>

void warn(const char* format, ...) {
  // Standard output may hold a progress line ending in a carriage return;
  // flushing it first keeps the two streams in order on a shared terminal.
  std::fflush(stdout);
  std::fputs("warning: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}
