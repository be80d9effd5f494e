// The run steps of the QC page (-html): the check of its name before any
// file is paired, and the writing of the page at the end of the run.
#ifndef VORDIX_PAGE_FILE_H
#define VORDIX_PAGE_FILE_H

#include <string>

// True when a and b name the same file: the same file on disk where both
// exist, else the same absolute path.
bool sameFile(const std::string& a, const std::string& b);

// Ends the run when the page's name is that of the list file, the
// trajectory, a listed file, an output that the run writes or the -qc file.
void checkPagePath(char** argv);

// Writes the page under a temporary name in its folder and renames it into
// place; ends the run when that fails, leaving no partial page.
void writeQcPage(int argc, char** argv);

#endif
