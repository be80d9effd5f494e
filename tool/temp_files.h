// Creation of the tool's temporary and output files: never through an
// existing symbolic link, with missing folders created and remembered so
// that the clean-up can remove them again.
#ifndef VORDIX_TEMP_FILES_H
#define VORDIX_TEMP_FILES_H

#include <string>

#include "las_input.h"

// Creates the folders leading to path that do not exist yet; returns false
// when one cannot be created.
bool createParentFolders(const std::string& path);

// Removes, deepest first, the folders createParentFolders created, where
// they are empty.
void removeCreatedFolders();

// Replaces whatever stands at path (a stale file or a symbolic link, which
// is removed and not followed) by a new empty file opened for binary writing.
// Returns a null File on failure.
File createFreshFile(const std::string& path);

// Names a file that is being written and is to be removed if the run ends
// before it is complete; forgetPendingFile() once it is complete.
void addPendingFile(const std::string& path);
void forgetPendingFile(const std::string& path);

#endif
