// A scratch file without a name: made without one where the file system
// allows it (O_TMPFILE), else made in a folder and unlinked at once, under
// the lock of the file lists, so that no ending of the run (a failure,
// a stop by a signal, a crash) leaves it behind. Its space is given back when
// it is closed. Reads and writes take an offset and may come from several
// threads at once.
#ifndef VORDIX_NAMELESS_FILE_H
#define VORDIX_NAMELESS_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

class NamelessFile {
 public:
  NamelessFile() = default;
  ~NamelessFile();
  NamelessFile(NamelessFile&& other) noexcept;
  NamelessFile& operator=(NamelessFile&& other) noexcept;
  NamelessFile(const NamelessFile&) = delete;
  NamelessFile& operator=(const NamelessFile&) = delete;

  // Makes one in folder ("" for the working folder); false, with errno set,
  // when it cannot be made.
  bool open(const std::string& folder);
  bool isOpen() const { return fd_ >= 0; }
  // False, with errno set (0 for a read past the end), unless every byte
  // was written or read.
  bool writeAt(const void* data, size_t bytes, uint64_t offset) const;
  bool readAt(void* data, size_t bytes, uint64_t offset) const;

 private:
  void close();
  int fd_ = -1;
};

#endif
