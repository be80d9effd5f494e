// Option scan, threshold checks and usage text of the command line.
#ifndef VORDIX_COMMAND_LINE_H
#define VORDIX_COMMAND_LINE_H

void findOptionalArgs(int argc, char** argv);
void checkArgs(char** argv);
void usage();

#endif
