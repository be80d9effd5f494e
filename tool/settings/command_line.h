// Option scan, threshold checks and usage text of the command line.
#ifndef VORDIX_COMMAND_LINE_H
#define VORDIX_COMMAND_LINE_H

#include <string>
#include <vector>

void findOptionalArgs(int argc, char** argv);
void checkArgs(char** argv);
// The usage: the six positional arguments, then a line (or more) per option
// of the table; usage prints it.
std::string usageText();
void usage();

// Ends the run when an option that takes a value (-e, -qc) is followed by
// another option of the tool ("-qc -n"), naming both. After findOptionalArgs.
void checkOptionValues();

// A call with the one word --help or -h asks for the usage, --version for the
// name and version; any other call is a run.
enum class InformationRequest { kNone, kHelp, kVersion };
InformationRequest informationRequest(int argc, char** argv);

// Why the words of a call whose count does not fit are refused, for the
// error line: an unknown option named, an option without its value, or the
// number of positional arguments found.
std::string argumentCountProblem(int argc, char** argv);

// For a call with an option among the first six words, the note that says
// so (the run then fails, taking it for a positional argument); otherwise
// the empty string.
std::string misplacedOptionHint(int argc, char** argv);

// The words of the command line as findOptionalArgs found them, the
// program's name first (for the -qc record), and their reset.
const std::vector<std::string>& commandLineWords();
void forgetCommandLine();

// LIST, TRAJECTORY, MAXDIST, RADIUS, MINTIME or MAXTIME, for positions 1 to 6.
const char* positionalName(int position);

#endif
