#include "base/replacing_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/leftovers.h"
#include "base/temp_files.h"

namespace {

constexpr size_t kBufferBytes = 1 << 20;

}  // namespace

ReplacingOutput::ReplacingOutput(std::string path, const char* pattern)
    : path_(std::move(path)), temporary_(path_ + pattern) {
  {
    // Made and named at once, so that a stop by a signal never misses it.
    FileCreation creating;
    fd_ = ::mkostemp(temporary_.data(), O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    creating.pending(temporary_);
  }
  // Held while written: a later run knows its writer is alive.
  holdWhileWriting(fd_);
  buffer_.reserve(kBufferBytes);
}

ReplacingOutput::~ReplacingOutput() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
  forgetPendingFile(temporary_);
}

void ReplacingOutput::write(std::string_view bytes) {
  if (error_ != 0) return;
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) flush();
}

void ReplacingOutput::flush() {
  for (size_t done = 0; done < buffer_.size() && error_ == 0;) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  buffer_.clear();
}

int ReplacingOutput::commit() {
  if (fd_ < 0) return error_;
  flush();
  // mkostemp makes the file private; the result gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (error_ == 0 && ::fchmod(fd_, 0666 & ~mask) != 0) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  // A special file that appeared since the check is not renamed over.
  if (struct stat st{}; error_ == 0 && ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  }
  if (error_ == 0 && !completePendingFile(temporary_, path_)) error_ = errno;
  if (error_ != 0) ::unlink(temporary_.c_str());
  forgetPendingFile(temporary_);
  return error_;
}
