// Memory faulted in on a thread of its own. Fresh pages cost the kernel a
// page fault and zeroing at first touch, which is dear in a virtual machine;
// asked for ahead, that work runs beside the loop that fills the memory
// instead of inside it. Contents are never touched.
#ifndef VORDIX_PREFAULT_H
#define VORDIX_PREFAULT_H

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

class Prefault {
 public:
  Prefault() = default;
  ~Prefault() { wait(); }
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;

  // Faults in the ranges (address, bytes) in the background, once the ranges
  // asked for before are done. Without a thread or the kernel's support it
  // does nothing: the memory is then faulted in where it is first written.
  void start(std::vector<std::pair<void*, size_t>> ranges);
  // Waits until the ranges asked for are done; call it before they are freed.
  void wait();

 private:
  std::thread thread_;
};

#endif
