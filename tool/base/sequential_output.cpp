/*
 * Collects bytes in one large buffer and writes them to a newly created file whenever it fills.
 * Both constructors go through create(); write() then fills the buffer, and close() sends the rest
 * and tells whether the whole file went out. After a failed flush in write(), failed_ turns away
 * later writes and the final flush, while error_ keeps the errno value.
 */
#include "base/sequential_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/console.h"
#include "base/leftovers.h"

namespace {
constexpr size_t kBufferSize = size_t{8} << 20;
}  // namespace

SequentialOutput::SequentialOutput(const std::string& path) : path_(path) {
  ::unlink(path.c_str());
  create();
}

SequentialOutput::SequentialOutput(const std::string& prefix, UniqueSuffix) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
  // sizeof counts the closing null: 63 bytes, so the last letter is at index 61.
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = prefix + ".";
    for (int k = 0; k < 6; ++k) path_ += kLetters[letter(random)];
    if (create()) {
      // Held while written: a later run knows the file's writer is alive.
      holdWhileWriting(fd_);
      return;
    }
    // Only a taken name leads to another try; a different error ends the search with no file open.
    if (errno != EEXIST) return;
  }
}

bool SequentialOutput::create() {
  // The buffer first: a run out of memory then leaves no file behind.
  if (!buffer_) {
    buffer_ = {static_cast<unsigned char*>(std::malloc(kBufferSize)), &std::free};
    if (!buffer_) fail("\nFailed to allocate memory for the write buffer of %s\n", path_.c_str());
  }
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  fd_ = ::open(path_.c_str(), flags, 0666);
  return fd_ >= 0;
}

SequentialOutput::~SequentialOutput() {
  // Without close(), bytes still in the buffer are lost here.
  if (fd_ >= 0) ::close(fd_);
}

bool SequentialOutput::writeAll(const unsigned char* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // write() sets no errno when it returns 0, so a full disk is reported instead.
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// Writes what the buffer holds.
bool SequentialOutput::flush() {
  if (!writeAll(buffer_.get(), used_)) return false;
  used_ = 0;
  return true;
}

bool SequentialOutput::write(const void* data, size_t bytes) {
  if (failed_ || fd_ < 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  while (bytes > 0) {
    // 10 MB into an empty buffer: 8 MB are copied and flushed, 2 MB stay for later.
    const size_t n = std::min(bytes, kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, p, n);
    used_ += n;
    p += n;
    bytes -= n;
    if (used_ == kBufferSize && !flush()) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

bool SequentialOutput::close() {
  if (fd_ < 0) return false;
  const bool ok = !failed_ && flush();
  // Closed even when the flush failed, so the descriptor is not leaked.
  const bool closed = ::close(fd_) == 0;
  if (!closed && error_ == 0) error_ = errno;
  fd_ = -1;
  return ok && closed;
}
