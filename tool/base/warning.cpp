/*
 * Formats each warning, prints it if the grouping rules let it through, and keeps its text either
 * way in one list for the process. The list can also be cut to a length, or extended with texts
 * parsed back from printed lines, which are not printed again.
 */
#include "base/warning.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "base/warning_groups.h"

namespace {
std::vector<std::string> warnings;
}

void warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The measuring pass has used up args, so it is started afresh for the pass that writes.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  // Standard output may hold a progress line ending in a carriage return;
  // flushing it first keeps the two streams in order on a shared terminal.
  std::fflush(stdout);
  if (printWarningNow(text)) std::fprintf(stderr, "warning: %s\n", text.c_str());
  warnings.push_back(std::move(text));
}

const std::vector<std::string>& runWarnings() { return warnings; }

void forgetWarnings() {
  warnings.clear();
  forgetWarningGroups();
}

void keepFirstWarnings(size_t count) {
  if (count < warnings.size()) warnings.resize(count);
}

void keepPrintedWarnings(const std::string& printed) {
  constexpr std::string_view kPrefix = "warning: ";
  size_t from = 0;
  while (from < printed.size()) {
    size_t end = printed.find('\n', from);
    if (end == std::string::npos) end = printed.size();
    const std::string_view line(printed.data() + from, end - from);
    // Only the text after the prefix is kept: "warning: ab" adds "ab".
    if (line.starts_with(kPrefix)) warnings.emplace_back(line.substr(kPrefix.size()));
    from = end + 1;
  }
}
