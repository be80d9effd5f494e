/*
 * Ends the run through fail() when an output path is empty, names an input or leads to something
 * other than a regular file. The comparison with the inputs comes from clashingRunFile(), the file
 * type from stat.
 */
#include "base/protected_output.h"

#include <sys/stat.h>

#include "base/console.h"

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::string whyNotReplaceable(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a device counts as the device; a path it cannot
  // reach raises no objection.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return path + " is " + kindOf(st.st_mode) + ", which is never replaced or written";
}

void refuseUnsafeOutput(const std::string& path, const char* what,
                        const std::vector<RunFile>& inputs) {
  if (path.empty()) fail("\nThe name of %s is an empty word\n", what);
  if (const RunFile* file = clashingRunFile(path, inputs)) {
    fail("\nThe name of %s (%s) is %s, which is never written: choose another name\n", what,
         path.c_str(), file->role.c_str());
  }
  if (const std::string why = whyNotReplaceable(path); !why.empty()) {
    fail("\nCannot write %s: %s; choose another name\n", what, why.c_str());
  }
}
