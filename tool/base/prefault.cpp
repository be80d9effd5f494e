/*
 * Asks the kernel to populate pages from one background thread, which start() launches and wait()
 * joins.
 */
#include "base/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace {

// madvise wants page-aligned starts: the whole pages inside [p, p + bytes).
void populate(void* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The start rounds up and the end down: with 4096-byte pages, 10000 bytes at 5000 give [8192,
  // 12288).
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace

void Prefault::start(std::vector<std::pair<void*, size_t>> ranges) {
  // Assigning to a thread that is still joinable would terminate the program.
  wait();
  try {
    thread_ = std::thread([ranges = std::move(ranges)] {
      for (const auto& [p, bytes] : ranges) populate(p, bytes);
    });
  } catch (const std::system_error&) {
  }
}

void Prefault::wait() {
  if (thread_.joinable()) thread_.join();
}
