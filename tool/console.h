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

// Flushes standard output; true when everything printed reached it (false
// when it was closed at the start or a write to it failed).
bool consoleDelivered();

#endif
