// Standard output kept in memory instead of shown: the text a step prints
// can be taken and shown elsewhere later (a distributed run shows every
// rank's per-file text on rank 0, in list order).
#ifndef VORDIX_CONSOLE_CAPTURE_H
#define VORDIX_CONSOLE_CAPTURE_H

#include <string>

class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Standard output goes to memory from here on.
  void begin();
  // The text printed since begin or the previous take; it is forgotten.
  std::string take();
  // take(), and standard output goes where it went before begin.
  std::string end();
  bool capturing() const { return saved_ >= 0; }

 private:
  int fd_ = -1;     // the memory file
  int saved_ = -1;  // standard output before begin, while capturing
};

#endif
