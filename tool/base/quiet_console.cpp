/*
 * Replaces stdout with a stream whose writes pass through withoutProgress() on their way to the
 * standard output descriptor. One Filter carries the unfinished line and the blank-line state
 * between writes, since stdio may hand over text cut at any byte. Closing the stream writes the
 * line still unfinished.
 */
#include "base/quiet_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

struct Filter {
  std::string pending;
  bool lastBlank = false;
};

bool writeAll(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

ssize_t writeFiltered(void* cookie, const char* data, size_t size) {
  Filter& filter = *static_cast<Filter*>(cookie);
  const std::string kept =
      withoutProgress(std::string_view(data, size), filter.pending, filter.lastBlank);
  // Success reports the full size, dropped text included, since a smaller count would read as a
  // failed write.
  return writeAll(kept) ? static_cast<ssize_t>(size) : -1;
}

int closeFiltered(void* cookie) {
  Filter& filter = *static_cast<Filter*>(cookie);
  const bool written = writeAll(filter.pending);
  filter.pending.clear();
  return written ? 0 : EOF;
}

}  // namespace

std::string withoutProgress(std::string_view text, std::string& pending, bool& lastBlank) {
  std::string kept;
  for (const char c : text) {
    if (c == '\r') {
      pending.clear();
      continue;
    }
    if (c != '\n') {
      pending += c;
      continue;
    }
    const size_t first = pending.find_first_not_of(' ');
    const bool blank = first == std::string::npos;
    // A line "  ... 40 %" is dropped and leaves lastBlank alone, so blank lines on either side of
    // it still merge into one.
    const bool progress = !blank && pending.compare(first, 3, "...") == 0;
    if (!progress && !(blank && lastBlank)) {
      kept += pending;
      kept += '\n';
      lastBlank = blank;
    }
    pending.clear();
  }
  return kept;
}

void dropProgressLines() {
  // Static, because the stream uses it after this function returns.
  static Filter filter;
  std::fflush(stdout);
  cookie_io_functions_t functions{};
  functions.write = writeFiltered;
  functions.close = closeFiltered;
  if (std::FILE* filtered = ::fopencookie(&filter, "w", functions)) stdout = filtered;
}
