// Console output helpers: every failure prints its message and ends the run.
#ifndef VORDIX_CONSOLE_H
#define VORDIX_CONSOLE_H

// Prints the printf-style message to standard output and exits with status -1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the text followed by a line end, then exits with status -1.
[[noreturn]] void failLine(const char* text);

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

// Flushes standard output; true when everything printed reached it (false
// when it was closed at the start or a write to it failed).
bool consoleDelivered();

#endif
