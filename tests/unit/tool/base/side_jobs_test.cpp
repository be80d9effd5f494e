// Jobs shared by the caller and a side thread: every job of a set runs once,
// whoever takes it, set after set; an exception of a job reaches finish().
#include "base/side_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(SideJobs, EveryJobOfEverySetRunsOnce) {
  SideJobs side;
  for (int round = 0; round < 200; ++round) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{300}}) {
      std::vector<std::atomic<int>> runs(count);
      side.start(count, [&runs](size_t j) { runs[j].fetch_add(1); });
      if (round % 2 == 0) std::this_thread::yield();  // the side thread may go first
      side.finish();
      for (size_t j = 0; j < count; ++j) ASSERT_EQ(runs[j].load(), 1) << j << " of " << count;
    }
  }
}

TEST(SideJobs, AJobsExceptionReachesFinishAndTheNextSetRuns) {
  SideJobs side;
  side.start(50, [](size_t j) {
    if (j == 17) throw std::runtime_error("job 17");
  });
  EXPECT_THROW(side.finish(), std::runtime_error);
  std::atomic<int> runs{0};
  side.start(10, [&runs](size_t) { runs.fetch_add(1); });
  EXPECT_NO_THROW(side.finish());
  EXPECT_EQ(runs.load(), 10);
}

}  // namespace
