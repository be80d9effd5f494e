// The run steps of the QC page (-html): the check of its name before any
// file is paired, and the writing of the page at the end of the run.
#ifndef VORDIX_PAGE_FILE_H
#define VORDIX_PAGE_FILE_H

#include <string>
#include <vector>

#include "base/output_paths.h"

// Ends the run when the page's name is that of one of files (the files
// the run reads or writes) or of the -qc file, or when its folder cannot
// take it.
void checkPagePath(std::vector<RunFile> files);

// Writes the page under a temporary name in its folder (FILE.partial.XXXXXX)
// and renames it into place; ends the run when that fails, leaving no
// partial page.
void writeQcPage(int argc, char** argv);

// Where every warning of a kind told by one line can be read: "all in the
// -qc record", "all on the QC page", or "" without either.
std::string warningGroupsNote();

#endif
