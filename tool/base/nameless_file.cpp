#include "base/nameless_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/temp_files.h"

NamelessFile::~NamelessFile() { close(); }

NamelessFile::NamelessFile(NamelessFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NamelessFile& NamelessFile::operator=(NamelessFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void NamelessFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool NamelessFile::open(const std::string& folder) {
  close();
  // Where the file system allows it the file never has a name, so that not
  // even a kill -9 between making and unlinking it leaves one behind.
  const int unnamed =
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    fd_ = unnamed;
    return true;
  }
  std::string path = folder.empty() ? std::string(".") : folder;
  if (path.back() != '/') path += '/';
  path += "tmp_vordix_XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  // A stop by a signal waits for the lists, so it finds the file either not
  // made or already without its name.
  FileCreation creating;
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  if (::unlink(name.data()) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  fd_ = fd;
  return true;
}

bool NamelessFile::writeAt(const void* data, size_t bytes, uint64_t offset) const {
  const auto* from = static_cast<const unsigned char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::pwrite(fd_, from, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += n;
    bytes -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool NamelessFile::readAt(void* data, size_t bytes, uint64_t offset) const {
  auto* to = static_cast<unsigned char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::pread(fd_, to, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    to += n;
    bytes -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}
