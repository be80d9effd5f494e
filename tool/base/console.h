// Console output helpers: every failure prints its message and ends the run.
// Besides its text on standard output, every failure writes one line on
// standard error beginning "error:", so that a user whose report goes to a
// file still sees why the run stopped.
#ifndef VORDIX_CONSOLE_H
#define VORDIX_CONSOLE_H

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// Prints the printf-style message to standard output, its error line to
// standard error and exits with status -1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text printf would print: what a failure found early, to be shown
// with fail("%s", text) where the run stops.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the text followed by a line end, then exits with status -1.
[[noreturn]] void failLine(const char* text);

// As fail; the error line also gives the system's reason for error (an errno
// value), e.g. "No space left on device". error 0 adds nothing.
[[noreturn]] void failBecause(int error, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Ends the run whose message is already on standard output (printed by the
// utility library): writes only the error line, "error: " + text.
[[noreturn]] void failWithErrorLine(std::string_view text);

// Text appended to the error line of every failure from here on, e.g. that an
// option stands among the positional arguments; empty to forget it.
void setErrorHint(std::string hint);

// Called once with the error line's text (without "error: ") after a
// failure has printed it, before the process ends: a record of the run that
// must say how it ended. nullptr for none; the hook is forgotten before it
// is called, and must not end the process itself.
void setFailureHook(void (*hook)(const std::string& reason));

// The position in the list of the file the coming failure concerns (no
// pairs in it), so that a distributed run whose ranks fail at once names the
// first listed file, as one process would; -1 while none is noted.
void noteFailingFile(int64_t index);
int64_t failingFile();

// The text as one line: leading and trailing blanks and line ends removed,
// every run of blanks and line ends inside made one blank, and bytes that are
// not printable ASCII written as \xNN.
std::string oneLine(std::string_view text);

// Runs call, which prints on standard output through the C stream (the
// utility library's checks), and returns what it printed; the text reaches
// standard output as well, unchanged. call must return (not end the process).
std::string passOnPrinted(const std::function<void()>& call);

// Progress text on standard output, as printf prints it, except while a
// QuietProgress lives (on any thread): the index that -across builds of a
// file beside the paired one says nothing, so that the console does not
// depend on which of those indexes a process builds.
void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
class QuietProgress {
 public:
  QuietProgress();
  ~QuietProgress();
  QuietProgress(const QuietProgress&) = delete;
  QuietProgress& operator=(const QuietProgress&) = delete;

 private:
  bool was_;
};

// While an object of this class lives, an end of the process with status -1
// that no failure above announced (the utility library ends it itself after
// its own message) writes "error: " + text on standard error.
class ErrorOnExit {
 public:
  explicit ErrorOnExit(std::string text);
  ~ErrorOnExit();
  ErrorOnExit(const ErrorOnExit&) = delete;
  ErrorOnExit& operator=(const ErrorOnExit&) = delete;
};

// Makes sure standard input, output and error are open, opening /dev/null
// on any that is closed, so that no file the run opens takes their place and
// receives console text; and ignores SIGPIPE, so that a console that went
// away makes writes to it fail instead of ending the run half-way.
void guardConsole();

// Makes an exception that nobody caught end the run like any failure, with
// a message and status -1 (and the clean-up of incomplete files) instead of
// an abort: an allocation that failed where no step expected it prints
// "\nFailed to allocate memory: the run needs more memory or address space
// than it may use\n".
void failOnUncaughtExceptions();

// A failure met where the run cannot end at once (on a second thread): its
// text and error number, thrown to the run's own thread, end the run there
// as failBecause(error, "%s", text) does once nobody catches it.
class RunFailure : public std::runtime_error {
 public:
  RunFailure(int error, const std::string& text) : std::runtime_error(text), error_(error) {}
  int error() const { return error_; }

 private:
  int error_;
};

// Flushes standard output; true when everything printed reached it (false
// when it was closed at the start or a write to it failed).
bool consoleDelivered();

#endif
