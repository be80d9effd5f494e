/*
 * Redirects a standard stream at descriptor level, so that text written straight to the descriptor
 * is caught too. begin puts the memory file in place of the descriptor, take reads and empties it,
 * and end takes the rest before putting the old descriptor back.
 */
#include "distributed/console_capture.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

ConsoleCapture::ConsoleCapture(std::FILE*& stream, int fd)
    : variable_(&stream), stream_(stream), shown_(stream), target_(fd) {
  fd_ = ::memfd_create("vordix_console", MFD_CLOEXEC);
  if (fd_ < 0) {
    // Without memory files, an unnamed temporary file serves.
    std::FILE* f = std::tmpfile();
    // The duplicate keeps the file alive after fclose, which closes the stream's own descriptor.
    if (f != nullptr) fd_ = ::dup(::fileno(f));
    if (f != nullptr) std::fclose(f);
  }
  if (fd_ < 0) {
    std::fputs("\nCannot keep console text in memory\n", stderr);
    std::exit(-1);
  }
}

ConsoleCapture::~ConsoleCapture() {
  if (capturing()) end();
  ::close(fd_);
}

void ConsoleCapture::begin() {
  if (capturing()) return;
  shown_ = *variable_;
  // Text still buffered from before the capture must reach its old destination before the
  // descriptor changes.
  std::fflush(shown_);
  *variable_ = stream_;
  saved_ = ::dup(target_);
  ::dup2(fd_, target_);
}

std::string ConsoleCapture::take() {
  std::fflush(stream_);
  std::string text;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      // May return less than asked, so it repeats from where it got to.
      const ssize_t n = ::pread(fd_, text.data() + got, text.size() - got, static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  // The stream shares the file's offset: both start again at 0.
  [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0);
  ::lseek(fd_, 0, SEEK_SET);
  return text;
}

std::string ConsoleCapture::end() {
  std::string text = take();
  if (capturing()) {
    ::dup2(saved_, target_);
    ::close(saved_);
    saved_ = -1;
    *variable_ = shown_;
  }
  return text;
}
