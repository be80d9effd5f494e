// Writing a file as a whole: the bytes go to a new file of a unique name
// beside it, which takes the file's name only once complete.
#ifndef VORDIX_REPLACING_OUTPUT_H
#define VORDIX_REPLACING_OUTPUT_H

#include <string>
#include <string_view>

// A file written beside path under a unique new name (path + pattern, whose
// XXXXXX become six characters, ".partial.XXXXXX" by default, made with O_CREAT|O_EXCL|O_NOFOLLOW
// and named pending, so that a stop by a signal removes it) and renamed to path by commit(). One
// that is never committed is removed.
class ReplacingOutput {
 public:
  explicit ReplacingOutput(std::string path, const char* pattern = ".partial.XXXXXX");
  ~ReplacingOutput();
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;

  // The errno value of the first step that failed, 0 while all went well.
  int error() const { return error_; }
  // Buffered; a failure is kept for error() and commit().
  void write(std::string_view bytes);
  // Writes what is buffered, gives the file the usual permissions and renames
  // it to path. Returns 0 or the errno value of the step that failed (the
  // new file is then removed and path left as it was).
  int commit();

 private:
  void flush();
  std::string path_, temporary_;
  std::string buffer_;
  int fd_ = -1;
  int error_ = 0;
};

#endif
