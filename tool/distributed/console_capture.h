// Standard output (or standard error) kept in memory instead of shown: the
// text a step prints can be taken and shown elsewhere later (a distributed
// run shows every rank's per-file text on rank 0, in list order).
#ifndef VORDIX_CONSOLE_CAPTURE_H
#define VORDIX_CONSOLE_CAPTURE_H

#include <cstdio>
#include <string>

class ConsoleCapture {
 public:
  // stream is stdout or stderr (the variable: a filter may take its place
  // later, as -q does), fd its descriptor. While capturing, the stream is
  // the one it was here, so that what is kept is the text as printed; the
  // filter sees it when it is shown.
  ConsoleCapture(std::FILE*& stream, int fd);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // The stream goes to memory from here on.
  void begin();
  // The text printed since begin or the previous take; it is forgotten.
  std::string take();
  // take(), and the stream goes where it went before begin.
  std::string end();
  bool capturing() const { return saved_ >= 0; }

 private:
  std::FILE** variable_;  // stdout or stderr
  std::FILE* stream_;     // the stream it named at the start
  std::FILE* shown_;      // the stream it names outside captures
  int target_;      // the stream's descriptor
  int fd_ = -1;     // the memory file
  int saved_ = -1;  // the stream's descriptor before begin, while capturing
};

#endif
