#include "base/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {
// The lists are shared with the thread that stops the run on a signal. A
// failure while this thread holds them (an allocation within a
// FileCreation) ends the run through the exit handlers, which take them
// again: the lock is recursive.
std::recursive_mutex listsLock;
std::vector<std::string> createdFolders;
std::vector<std::string> pendingFiles;
std::vector<std::string> temporaryFiles;
std::vector<std::string> runNames;
std::string runRoot;

// A folder that still holds files (those of the normalised writer, kept
// until their output is written) stays on the list for a later call.
void removeFolders() {
  std::vector<std::string> kept;
  for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it) {
    if (::rmdir(it->c_str()) != 0 && errno != ENOENT) kept.insert(kept.begin(), *it);
  }
  createdFolders = std::move(kept);
}
}  // namespace

// Every ending of the process, failures included, removes incomplete files.
void removePendingFiles() {
  const std::lock_guard<std::recursive_mutex> hold(listsLock);
  for (const std::string& path : pendingFiles) ::unlink(path.c_str());
  pendingFiles.clear();
}

namespace {
// At the end of the process the incomplete files go first, then the folders
// they emptied.
void removeLeftovers() {
  const std::lock_guard<std::recursive_mutex> hold(listsLock);
  removePendingFiles();
  removeFolders();
}

void removeLeftoversAtExit() {
  static const bool registered = std::atexit(removeLeftovers) == 0;
  (void)registered;
}

void namePending(const std::string& path) {
  removeLeftoversAtExit();
  pendingFiles.push_back(path);
}
}  // namespace

void addPendingFile(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> hold(listsLock);
  namePending(path);
}

FileCreation::FileCreation() : hold_(listsLock) {}

void FileCreation::pending(const std::string& path) { namePending(path); }

void FileCreation::temporary(const std::string& path) { temporaryFiles.push_back(path); }

void forgetPendingFile(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> hold(listsLock);
  std::erase(pendingFiles, path);
}

bool completePendingFile(const std::string& path, const std::string& name) {
  const std::lock_guard<std::recursive_mutex> hold(listsLock);
  if (std::rename(path.c_str(), name.c_str()) != 0) return false;
  std::erase(pendingFiles, path);
  return true;
}

void forgetTemporaryFile(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> hold(listsLock);
  std::erase(temporaryFiles, path);
}

bool createParentFolders(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> hold(listsLock);
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) == 0) {
      removeLeftoversAtExit();
      createdFolders.push_back(folder);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return true;
}

void removeCreatedFolders() {
  const std::lock_guard<std::recursive_mutex> hold(listsLock);
  removeFolders();
}

std::vector<std::string> namingFoldersOf(const std::string& name, const std::string& root) {
  std::vector<std::string> folders;
  if (name.compare(0, root.size(), root) != 0) return folders;
  const std::string own = name.substr(root.size());
  if (own.rfind("tmp_RAI_", 0) != 0 && own.rfind("tmp_RET_", 0) != 0) return folders;
  for (size_t slash = own.rfind('/'); slash != std::string::npos && slash > 0;
       slash = own.rfind('/', slash - 1)) {
    folders.push_back(root + own.substr(0, slash));
  }
  return folders;
}

void holdRunTemporaryNames(std::vector<std::string> names, std::string root) {
  const std::lock_guard<std::recursive_mutex> hold(listsLock);
  runNames = std::move(names);
  runRoot = std::move(root);
}

void removeEverythingAndHold() {
  listsLock.lock();
  for (const std::string& path : pendingFiles) ::unlink(path.c_str());
  for (const std::string& path : temporaryFiles) ::unlink(path.c_str());
  for (const std::string& path : runNames) ::unlink(path.c_str());
  removeFolders();
  // Emptied here, whichever process made them.
  for (const std::string& path : runNames) {
    for (const std::string& folder : namingFoldersOf(path, runRoot)) {
      if (::rmdir(folder.c_str()) != 0) break;
    }
  }
  // Never unlocked: the run makes and completes no file from here on.
}
