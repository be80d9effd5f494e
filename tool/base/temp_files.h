// Folders and incomplete files of the tool's temporary and output files:
// missing folders are created and remembered so that the clean-up can remove
// them again; files still being written are removed however the run ends.
#ifndef VORDIX_TEMP_FILES_H
#define VORDIX_TEMP_FILES_H

#include <string>

// Creates the folders leading to path that do not exist yet; returns false
// when one cannot be created.
bool createParentFolders(const std::string& path);

// Removes, deepest first, the folders createParentFolders created, where
// they are empty; those that are not stay on the list. The end of the
// process calls it too, after removing the pending files.
void removeCreatedFolders();

// Names a file that is being written and is to be removed if the run ends
// before it is complete; forgetPendingFile() once it is complete.
void addPendingFile(const std::string& path);
void forgetPendingFile(const std::string& path);

// Removes the pending files now; the end of the process does it anyway, but a
// process that may be killed once it has said it is done must not wait.
void removePendingFiles();

#endif
