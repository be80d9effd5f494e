#include "base/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
std::vector<std::string> createdFolders;
std::vector<std::string> pendingFiles;
}  // namespace

// Every ending of the process, failures included, removes incomplete files.
void removePendingFiles() {
  for (const std::string& path : pendingFiles) ::unlink(path.c_str());
  pendingFiles.clear();
}

namespace {
// At the end of the process the incomplete files go first, then the folders
// they emptied.
void removeLeftovers() {
  removePendingFiles();
  removeCreatedFolders();
}

void removeLeftoversAtExit() {
  static const bool registered = std::atexit(removeLeftovers) == 0;
  (void)registered;
}
}  // namespace

void addPendingFile(const std::string& path) {
  removeLeftoversAtExit();
  pendingFiles.push_back(path);
}

void forgetPendingFile(const std::string& path) { std::erase(pendingFiles, path); }

bool createParentFolders(const std::string& path) {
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
  // A folder that still holds files (those of the normalised writer, kept
  // until their output is written) stays on the list for a later call.
  std::vector<std::string> kept;
  for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it) {
    if (::rmdir(it->c_str()) != 0 && errno != ENOENT) kept.insert(kept.begin(), *it);
  }
  createdFolders = std::move(kept);
}
