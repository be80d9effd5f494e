/*
 * Compares and examines output paths through the file system before anything is written, then
 * writes by replacement. resolvedPath() and the device and inode numbers let sameFile() recognise
 * one file under two names, and clashingRunFile() and refuseClashingOutputPath() build on it.
 * whyNotWritable() and creationError() make the same checks in the same order on the folder that
 * folderToCheck() picks, one answering in words, the other in errno values, so a change to one
 * belongs in both.
 */
#include "base/output_paths.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/replacing_output.h"

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // The root keeps its slash: "/a.las" gives "/", where the substring would be empty.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

std::string resolvedPath(const std::string& path) {
  if (std::string whole = realPath(path); !whole.empty()) return whole;
  // An absent "link/new.las", with link leading to /data, becomes "/data/new.las".
  const std::string folder = realPath(folderOf(path));
  if (folder.empty()) return path;
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Hard links resolve to different paths, so device and inode decide where both files exist.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return resolvedPath(a) == resolvedPath(b);
}

const RunFile* clashingRunFile(const std::string& path, const std::vector<RunFile>& files) {
  for (const RunFile& file : files) {
    if (sameFile(path, file.path)) return &file;
  }
  return nullptr;
}

void refuseClashingOutputPath(const std::string& path, const char* option,
                              const std::vector<RunFile>& files) {
  if (path.empty()) fail("\nOption %s needs a file name, not an empty word\n", option);
  if (const RunFile* file = clashingRunFile(path, files)) {
    fail("\nThe file of %s (%s) is %s of this run: choose another name\n", option, path.c_str(),
         file->role.c_str());
  }
}

namespace {

// The folder path goes into or, with foldersCreated, the deepest of its
// folders that exists.
std::string folderToCheck(const std::string& path, bool foldersCreated) {
  std::string folder = folderOf(path);
  struct stat st {};
  // Only ENOENT climbs: with just "out" present, "out/a/b.las" moves from "out/a" to "out". Other
  // errors stop here, and the caller's own stat reports them.
  while (foldersCreated && folder != "." && folder != "/" && ::stat(folder.c_str(), &st) != 0 &&
         errno == ENOENT) {
    folder = folderOf(folder);
  }
  return folder;
}

}  // namespace

std::string whyNotWritable(const std::string& path, bool foldersCreated) {
  const std::string folder = folderToCheck(path, foldersCreated);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return "its folder " + folder + " cannot be reached (" + std::strerror(errno) + ")";
  }
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  // A new entry in a folder needs both write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "its folder " + folder + " cannot be written (" + std::strerror(errno) + ")";
  }
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path + " is a folder";
  return {};
}

int creationError(const std::string& path, bool foldersCreated) {
  const std::string folder = folderToCheck(path, foldersCreated);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return 0;
}

int writeFileReplacing(const std::string& path, std::string_view bytes, const char* pattern) {
  ReplacingOutput output(path, pattern);
  // A failed write is kept in output, and commit() returns it.
  output.write(bytes);
  return output.commit();
}
