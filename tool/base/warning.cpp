#include "base/warning.h"

#include <cstdarg>
#include <cstdio>

namespace {
std::vector<std::string> warnings;
}

void warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  va_start(args, format);
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  // Standard output may hold a progress line ending in a carriage return;
  // flushing it first keeps the two streams in order on a shared terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "warning: %s\n", text.c_str());
  warnings.push_back(std::move(text));
}

const std::vector<std::string>& runWarnings() { return warnings; }

void forgetWarnings() { warnings.clear(); }
