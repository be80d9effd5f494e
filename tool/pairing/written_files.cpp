/*
 * Maps each path to the device and inode of the file written there, under one lock, so that a
 * reopened file is matched by identity.
 */
#include "pairing/written_files.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

namespace {
std::mutex filesLock;
std::map<std::string, std::pair<dev_t, ino_t>> writtenFiles;
}  // namespace

void rememberWrittenFile(const std::string& path, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  const std::lock_guard<std::mutex> hold(filesLock);
  writtenFiles[path] = {st.st_dev, st.st_ino};
}

bool isWrittenFile(const std::string& path, std::FILE* f) {
  struct stat st {};
  // The open handle is examined, not the path, so the answer holds for the very file that will be
  // read.
  if (f == nullptr || ::fstat(::fileno(f), &st) != 0) return false;
  const std::lock_guard<std::mutex> hold(filesLock);
  const auto it = writtenFiles.find(path);
  return it != writtenFiles.end() && it->second == std::make_pair(st.st_dev, st.st_ino);
}

void forgetWrittenFiles() {
  const std::lock_guard<std::mutex> hold(filesLock);
  writtenFiles.clear();
}
