// The messages of the trajectory sort when memory runs out. Two of them keep
// their odd spelling ("/n" for a line end, "memore"): scripts match the
// tool's messages letter for letter, so they are pinned here as printed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "tool_fixture.h"
#include "trajectory/trajectory.h"

namespace {

// The size of the one allocation that fails; 0: none fails.
std::atomic<std::size_t> failingSize{0};

}  // namespace

// The test program's allocation: a request of failingSize bytes fails, any
// other comes from malloc (and goes back to free). Every form of new and
// delete but the aligned ones is replaced, so that no block is taken by one
// allocator and given back to another (the sanitizers' checks see to that).
void* operator new(std::size_t size) {
  if (size != 0 && size == failingSize.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
// GCC cannot see that every form of new above comes from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using vordix_test::ToolTest;

using TrajectorySort = ToolTest;

TEST_F(TrajectorySort, AFailedAllocationPrintsItsMessageAsSpelt) {
  // 1,001 records out of time order: the sort allocates 8 bytes a record for
  // the times, then 4 for the index, then 32 for the sorted records.
  constexpr size_t kRecords = 1001;
  std::string text;
  for (size_t k = 0; k < kRecords; ++k) {
    text += std::to_string(k % 7) + " " + std::to_string(k % 11) + " " + std::to_string(900 + k) +
            " " + std::to_string(kRecords - k) + "\n";
  }
  keldaro_test::writeFile("traj.txt", keldaro_test::Bytes(text.begin(), text.end()));
  const struct {
    size_t bytesPerRecord;
    const char* message;
  } cases[] = {
      {8, "/nFailed to allocate memory for the reference time vector\n"},
      {4, "\nCannot allocate memore for time index vector\n"},
      {32, "\nCannot allocate memory for sorted reference (aircraft) time data\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXITS_PRINTING(
        {
          std::FILE* f = std::fopen("traj.txt", "r");
          failingSize = kRecords * c.bytesPerRecord;
          sort_reference_data_by_time(f, "traj.txt");
        },
        c.message);
  }
}

}  // namespace
