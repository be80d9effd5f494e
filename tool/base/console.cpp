/*
 * Brings every failing end of the run to one form: the message on standard output, one error line
 * on standard error, then exit with -1. The fail functions go there directly; an exit handler and
 * a terminate handler lead ends that no fail call announced to the same error line. The hint, the
 * exit note and the hook are kept in variables of this file, so they must be set before the
 * failure they are meant for.
 */
#include "base/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "base/warning.h"
#include "base/warning_groups.h"
#include "base/signal_stop.h"

namespace {

std::string errorHint;
std::string exitNote;
bool exitNoteActive = false;
void (*failureHook)(const std::string&) = nullptr;

// Joins the message, the system's reason and the hint into one line. For example, "\nCannot open
// input file a.las\n" with ENOENT becomes "error: Cannot open input file a.las: No such file or
// directory".
void printErrorLine(std::string_view text, int error) {
  // After the message on standard output, also on a shared terminal; the
  // kinds of warnings not all printed yet told before it.
  std::fflush(stdout);
  if (warningsHeldBack()) {
    // Needs memory; a failure to allocate is itself a reason to end here.
    try {
      printWarningGroups(runWarnings(), "");
    } catch (const std::bad_alloc&) {
    }
  }
  std::string line = oneLine(text);
  if (error != 0) line += std::string(": ") + std::strerror(error);
  if (!errorHint.empty()) line += " (" + errorHint + ")";
  std::fprintf(stderr, "error: %s\n", line.c_str());
  std::fflush(stderr);
  // Cleared before the call so that a failure inside the hook cannot call it again.
  if (void (*const hook)(const std::string&) = failureHook) {
    failureHook = nullptr;
    hook(line);
  }
}

// Formats twice: the first pass only measures, the second fills a string of that length. The first
// works on a copy because vsnprintf uses up its va_list. A format error gives a negative length
// and so an empty text.
std::string formattedFrom(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

[[noreturn]] void failWith(int error, const char* format, va_list args) {
  stoppingForFailure();
  const std::string text = formattedFrom(format, args);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  // std::exit below runs explainExit; without this reset a second error line would follow.
  exitNoteActive = false;
  printErrorLine(text, error);
  std::exit(-1);
}

// Run at exit. std::exit does not destroy the objects of the calling functions, so when a library
// ends the process inside the scope of an ErrorOnExit, the flag is still set here and the note is
// printed.
void explainExit() {
  if (exitNoteActive) printErrorLine(exitNote, 0);
  exitNoteActive = false;
}

}  // namespace

namespace {
std::atomic<bool> progressQuiet{false};
}  // namespace

void progress(const char* format, ...) {
  if (progressQuiet.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

// Keeps the earlier state, so that the end of an inner object does not bring progress text back
// while an outer one still lives.
QuietProgress::QuietProgress() : was_(progressQuiet.exchange(true)) {}

QuietProgress::~QuietProgress() { progressQuiet.store(was_); }

std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formattedFrom(format, args);
  va_end(args);
  return text;
}

void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  failWith(0, format, args);
}

void failBecause(int error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  failWith(error, format, args);
}

void failLine(const char* text) { fail("%s\n", text); }

void failWithErrorLine(std::string_view text) {
  stoppingForFailure();
  std::fflush(stdout);
  exitNoteActive = false;
  printErrorLine(text, 0);
  std::exit(-1);
}

void setFailureHook(void (*hook)(const std::string& reason)) { failureHook = hook; }

namespace {
int64_t failingFileIndex = -1;
}  // namespace

void noteFailingFile(int64_t index) { failingFileIndex = index; }

int64_t failingFile() { return failingFileIndex; }

void setErrorHint(std::string hint) { errorHint = std::move(hint); }

std::string oneLine(std::string_view text) {
  std::string line;
  // A run of blanks is only remembered and written before the next visible character, so trailing
  // ones vanish; the test for an empty line drops leading ones. "\n a \n b\n" becomes "a b", and
  // the UTF-8 bytes of é become \xC3\xA9.
  bool blank = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    if (byte < 0x20 || byte >= 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      line += hex;
    } else {
      line += c;
    }
  }
  return line;
}

std::string passOnPrinted(const std::function<void()>& call) {
  // Text printed earlier leaves the buffer first, so it stays ahead of what call prints.
  std::fflush(stdout);
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* memory = ::open_memstream(&buffer, &size);
  // Without a memory stream the output still appears, but the caller gets an empty text.
  if (memory == nullptr) {
    call();
    return {};
  }
  // The C library lets a program point stdout elsewhere for a while.
  std::FILE* const console = stdout;
  stdout = memory;
  call();
  stdout = console;
  // Closing flushes the stream and makes buffer and size final, so the text is copied only
  // afterwards; the buffer then belongs to this function and is freed with free.
  std::fclose(memory);
  std::string text(buffer, size);
  std::free(buffer);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return text;
}

ErrorOnExit::ErrorOnExit(std::string text) {
  // A static, so the handler is registered once however many objects are made. They share one
  // note, so they are not meant to be nested.
  static const bool registered = std::atexit(explainExit) == 0;
  (void)registered;
  exitNote = std::move(text);
  exitNoteActive = true;
}

ErrorOnExit::~ErrorOnExit() { exitNoteActive = false; }

namespace {
bool stdoutWasClosed = false;
}

void guardConsole() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: the ones below it are open.
    if (::open("/dev/null", O_RDWR) != fd) std::exit(-1);
    // Remembered because writes to /dev/null succeed, and consoleDelivered could not otherwise
    // tell that nobody received the text.
    if (fd == STDOUT_FILENO) stdoutWasClosed = true;
  }
  std::signal(SIGPIPE, SIG_IGN);
}

bool consoleDelivered() {
  // fflush reports what was still buffered, ferror an earlier write that failed.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) && !stdoutWasClosed;
}

void failOnUncaughtExceptions() {
  std::set_terminate([] {
    // The failure's own message could not be had (no memory even for the
    // exception of a failed allocation): the error line, without allocating.
    static thread_local bool failing = false;
    if (failing) {
      static const char kLine[] =
          "error: Failed to allocate memory: the run needs more memory or address space than it "
          "may use\n";
      std::fflush(stdout);
      (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
      std::exit(-1);
    }
    failing = true;
    try {
      // Rethrown so that the catch clauses can tell its type. Terminate can also be called with no
      // exception in flight, which leads to the plain message below. The clause for std::exception
      // must stay behind those for bad_alloc and RunFailure, which derive from it.
      if (const std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
      fail("\nThe run ended unexpectedly\n");
    } catch (const std::bad_alloc&) {
      fail(
          "\nFailed to allocate memory: the run needs more memory or address space than it may "
          "use\n");
    } catch (const RunFailure& f) {
      failBecause(f.error(), "%s", f.what());
    } catch (const std::exception& e) {
      fail("\nThe run ended unexpectedly: %s\n", e.what());
    } catch (...) {
      fail("\nThe run ended unexpectedly\n");
    }
  });
}
