#include "base/warning.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::vector<std::string> printed;

}  // namespace

void warn(const char* format, ...) {
  // Standard output may hold a progress line ending in a carriage return;
  // flushing it first keeps the two streams in order on a shared terminal.
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  std::fprintf(stderr, "warning: %s\n", text.c_str());
  printed.push_back(std::move(text));
}

const std::vector<std::string>& runWarnings() { return printed; }

void forgetRunWarnings() { printed.clear(); }
