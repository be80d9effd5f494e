/*
 * Deletes partial files whose writer has ended. removeLeftoversOf() scans the folder of name,
 * picks entries by isPartialOf(), and tries to take the same lock a writer holds through
 * holdWhileWriting(); getting it shows that nobody is writing the file.
 */
#include "base/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>

// Does not wait: a lock held through another open of the file makes this return false at once.
bool holdWhileWriting(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool isPartialOf(const std::string& entry, const std::string& name) {
  const std::string prefix = name + ".partial.";
  if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (size_t k = prefix.size(); k < entry.size(); ++k) {
    if (!std::isalnum(static_cast<unsigned char>(entry[k]))) return false;
  }
  return true;
}

std::vector<std::string> removeLeftoversOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  // Keeps its final slash, so that entry names can be appended directly, also for a file in "/".
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::vector<std::string> removed;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return removed;
  while (const dirent* e = ::readdir(dir.get())) {
    if (!isPartialOf(e->d_name, base)) continue;
    const std::string path = (slash == std::string::npos ? std::string() : folder) + e->d_name;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a named
    // pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // Held by a running process, or not a plain file: left alone.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && holdWhileWriting(fd) &&
        ::unlink(path.c_str()) == 0) {
      removed.push_back(path);
    }
    ::close(fd);
  }
  return removed;
}
