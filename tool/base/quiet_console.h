// A console without progress lines (-q): what the run prints goes through a
// filter that drops every piece of a line ended by a carriage return (text
// that the next piece overwrites), every line that begins with "..." after
// its indent, and blank lines after a blank line. The report, the summaries
// and every message stay, byte for byte.
#ifndef VORDIX_QUIET_CONSOLE_H
#define VORDIX_QUIET_CONSOLE_H

#include <string>
#include <string_view>

// The text the filter lets through of text (pending: the unfinished line
// carried from one call to the next; lastBlank: whether the last line let
// through was blank).
std::string withoutProgress(std::string_view text, std::string& pending, bool& lastBlank);

// From here on, standard output goes through the filter; what was printed
// before is flushed first.
void dropProgressLines();

#endif
