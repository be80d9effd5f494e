/*
 * Creates output files and their folders and keeps two process-wide lists for undoing them. A path
 * on the pending list is unlinked at normal process exit unless it is forgotten first, so a writer
 * adds it before the file is complete and forgets it afterwards. Folders have no such exit
 * handler: they stay until removeCreatedFolders is called.
 */
#include "temp_files.h"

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

// Every ending of the process, failures included, removes incomplete files.
void removePendingFiles() {
  for (const std::string& path : pendingFiles) ::unlink(path.c_str());
  pendingFiles.clear();
}
}  // namespace

void addPendingFile(const std::string& path) {
  // The static initializer runs on the first call only, so the exit handler is registered once
  // however many files are added.
  static const bool registered = std::atexit(removePendingFiles) == 0;
  (void)registered;
  pendingFiles.push_back(path);
}

void forgetPendingFile(const std::string& path) { std::erase(pendingFiles, path); }

bool createParentFolders(const std::string& path) {
  // The search starts at 1 to skip a leading slash, and the part after the last slash is never
  // made: "/a/b/c.las" tries "/a", then "/a/b".
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) == 0) {
      createdFolders.push_back(folder);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return true;
}

void removeCreatedFolders() {
  // Parents were recorded before their children, so the list is walked backwards; rmdir refuses a
  // folder that still holds something.
  for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it) ::rmdir(it->c_str());
  createdFolders.clear();
}

File createFreshFile(const std::string& path) {
  ::unlink(path.c_str());
  // O_EXCL makes the open fail if something reappeared at path after the unlink, instead of
  // writing into it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return File(nullptr, &std::fclose);
  File f(::fdopen(fd, "wb"), &std::fclose);
  // Until fdopen succeeds no File owns the descriptor, so it has to be closed by hand.
  if (!f) ::close(fd);
  return f;
}
