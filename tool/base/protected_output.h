// The one protection of every file a program we ship writes where the user
// names it (LAS_Vordix's -qc and -html, the trajectory program's OUTPUT):
// it never names a file the run reads, never replaces a special file, and is
// written to a new file of its own that takes the name only once complete
// (ReplacingOutput).
#ifndef VORDIX_PROTECTED_OUTPUT_H
#define VORDIX_PROTECTED_OUTPUT_H

#include <string>
#include <vector>

#include "base/output_paths.h"

// Why path may not be replaced by a file of ours: it exists (through any
// symbolic link) and is not a regular file: a device such as /dev/null, a
// FIFO, a socket or a folder. Empty when it is a regular file or absent.
std::string whyNotReplaceable(const std::string& path);

// Ends the run, before any work, when the output path is empty, names one of
// inputs (by resolved path or by device and inode: a symbolic or hard link
// to an input is refused too) or a file that may not be replaced. what
// names the output in the message ("the output file", "-qc").
void refuseUnsafeOutput(const std::string& path, const char* what,
                        const std::vector<RunFile>& inputs);

#endif
