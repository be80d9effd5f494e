// Console output helpers: every failure prints its message and ends the run.
#ifndef VORDIX_CONSOLE_H
#define VORDIX_CONSOLE_H

// Prints the printf-style message to standard output and exits with status -1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the text followed by a line end, then exits with status -1.
[[noreturn]] void failLine(const char* text);

#endif
