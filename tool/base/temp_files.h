// Folders and incomplete files of the tool's temporary and output files:
// missing folders are created and remembered so that the clean-up can remove
// them again; files still being written are removed however the run ends.
#ifndef VORDIX_TEMP_FILES_H
#define VORDIX_TEMP_FILES_H

#include <mutex>
#include <string>
#include <vector>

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

// Holds the lists while a file is made and named, so that a stop by a
// signal finds every file it may remove named (or not yet made). Make no
// other call of this file, and end no run, while one is held.
class FileCreation {
 public:
  FileCreation();
  // Names the file made as pending (addPendingFile) or as temporary: one
  // that the run removes itself in due course (the RAI files) and a stop by
  // a signal removes at once.
  void pending(const std::string& path);
  void temporary(const std::string& path);
  // Lets go of the lists before the end of the scope.
  void done() {
    if (hold_.owns_lock()) hold_.unlock();
  }

 private:
  std::unique_lock<std::recursive_mutex> hold_;
};

// Renames the pending file path to name and forgets it; false when the
// rename failed. A stop by a signal never finds the file half-way.
bool completePendingFile(const std::string& path, const std::string& name);

// A temporary file that the run removes itself in due course (the RAI
// files; FileCreation::temporary names one), removed already.
void forgetTemporaryFile(const std::string& path);

// The folders of a temporary name's own naming, deepest first: for
// ROOT/tmp_RAI_data/sub/t1.dat (root "ROOT/", the folder of -tmp or empty)
// ROOT/tmp_RAI_data/sub and ROOT/tmp_RAI_data; none for a name whose part
// after root does not begin with tmp_RAI_ or tmp_RET_.
std::vector<std::string> namingFoldersOf(const std::string& name, const std::string& root);

// The temporary names of the whole run (every rank's files of a distributed
// run), which this process holds: a stop by a signal removes them too, with
// their naming folders that are left empty, whichever process made them.
void holdRunTemporaryNames(std::vector<std::string> names, std::string root);

// For a stop by a signal: removes the pending and temporary files, the
// run's temporary names and the created folders, and holds the lists for
// good, so that from here on the run can neither make nor complete a file
// (a thread that tries waits).
void removeEverythingAndHold();

// Removes the pending files now; the end of the process does it anyway, but a
// process that may be killed once it has said it is done must not wait.
void removePendingFiles();

#endif
