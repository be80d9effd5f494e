#include "base/thread_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/cpu_count.h"
#include "base/parallel.h"

namespace {

// Waits until count reaches expected; false after a few seconds (the parts
// then did not run side by side).
bool meet(std::atomic<size_t>& count, size_t expected) {
  count.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (count.load() < expected) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Sums of a few thousand uneven values in parts of a fixed cut, combined in
// part order: bit for bit those of the parts summed one after the other.
std::vector<double> partSums(ThreadPool& pool, size_t parts) {
  std::vector<double> sums(parts);
  pool.run(parts, [&sums, parts](size_t part) {
    double s = 0;
    for (size_t k = part; k < 5000; k += parts) s += 1.0 / static_cast<double>(k * k + 3);
    sums[part] = s;
  });
  return sums;
}

TEST(ThreadPool, RunsEveryPartOnceWithTheSameResultsWhateverItsSize) {
  ThreadPool one(1);
  ASSERT_EQ(one.threads(), 1u);
  for (const size_t threads : {1, 2, 3, 8}) {
    ThreadPool pool(threads);
    for (const size_t parts : {0, 1, 2, 7, 100}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(parts) + " parts");
      std::vector<std::atomic<int>> runs(parts);
      pool.run(parts, [&runs](size_t part) { runs[part].fetch_add(1); });
      for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
      EXPECT_EQ(partSums(pool, parts), partSums(one, parts));
    }
  }
}

TEST(ThreadPool, RunsPartsSideBySideOnItsThreadsAndTheCallers) {
  for (const size_t threads : {2, 3}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    ASSERT_EQ(pool.threads(), threads);
    std::atomic<size_t> arrived{0};
    std::vector<char> met(threads);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> callerTookOne{false};
    pool.run(threads, [&](size_t part) {
      if (std::this_thread::get_id() == caller) callerTookOne = true;
      met[part] = meet(arrived, threads);
    });
    for (const char m : met) EXPECT_TRUE(m);
    EXPECT_TRUE(callerTookOne.load());
  }
}

TEST(ThreadPool, ThrowsTheLowestFailingPartsExceptionOnceNoPartRuns) {
  const struct {
    std::vector<size_t> failing;
    size_t thrown;
  } cases[] = {{{0}, 0}, {{1}, 1}, {{0, 1}, 0}, {{3, 2}, 2}, {{5}, 5}};
  for (const size_t threads : {1, 2, 3}) {
    ThreadPool pool(threads);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(threads) + " threads, thrown by part " +
                   std::to_string(c.thrown));
      std::atomic<int> running{0};
      std::string message;
      try {
        pool.run(6, [&](size_t part) {
          running.fetch_add(1);
          std::this_thread::sleep_for(std::chrono::milliseconds(part == 0 ? 20 : 1));
          running.fetch_sub(1);
          for (const size_t f : c.failing) {
            if (part == f) throw std::runtime_error("part " + std::to_string(part));
          }
        });
      } catch (const std::runtime_error& e) {
        message = e.what();
        EXPECT_EQ(running.load(), 0);
      }
      EXPECT_EQ(message, "part " + std::to_string(c.thrown));
      // The pool serves the next call as before.
      std::atomic<int> after{0};
      pool.run(4, [&after](size_t) { after.fetch_add(1); });
      EXPECT_EQ(after.load(), 4);
    }
  }
}

TEST(ThreadPool, WorkAskedForWithinPartsOrBesideThemRunsInline) {
  ThreadPool pool(3);
  // Nested: every inner part runs once, on the thread of its outer part.
  std::vector<std::vector<int>> cells(4, std::vector<int>(5, 0));
  pool.run(4, [&](size_t outer) {
    const std::thread::id here = std::this_thread::get_id();
    pool.run(5, [&](size_t inner) {
      if (std::this_thread::get_id() == here) cells[outer][inner] += 1;
    });
  });
  for (const std::vector<int>& row : cells) EXPECT_EQ(row, std::vector<int>(5, 1));
  // Two callers at once: both get every part done.
  std::atomic<int> done[2] = {0, 0};
  std::thread other([&] {
    for (int k = 0; k < 200; ++k) pool.run(3, [&](size_t) { done[1].fetch_add(1); });
  });
  for (int k = 0; k < 200; ++k) pool.run(3, [&](size_t) { done[0].fetch_add(1); });
  other.join();
  EXPECT_EQ(done[0].load(), 600);
  EXPECT_EQ(done[1].load(), 600);
}

TEST(ThreadPool, ItsThreadsNeverTakeTheStopSignals) {
  ThreadPool pool(2);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<size_t> arrived{0};
  std::atomic<int> blocked{-1};
  pool.run(2, [&](size_t) {
    meet(arrived, 2);
    if (std::this_thread::get_id() == caller) return;
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    blocked = sigismember(&mask, SIGTERM) + sigismember(&mask, SIGINT) + sigismember(&mask, SIGHUP);
  });
  EXPECT_EQ(blocked.load(), 3);
  // The caller's own mask is left as it was.
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
}

// A child forked while the pool's threads wait (a death test, a program
// that forks) holds none of them: its parts run inline and its pools, the
// run's included, end without waiting for them.
[[noreturn]] void runInForkedChild(std::optional<ThreadPool>& pool,
                                   const std::vector<double>& expected) {
  const bool same = partSums(*pool, 7) == expected;
  pool.reset();
  std::vector<int> halves(2, 0);
  parallelFor(2, true, [&halves](size_t part) { halves[part] += 1; });
  const bool both = halves == std::vector<int>{1, 1};
  std::exit(same && both ? 0 : 1);
}

TEST(ThreadPool, InAForkedChildRunsThePartsInlineAndEndsWithoutItsThreads) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator is not made safe across fork: a child forked
  // while one of the pool's threads holds its lock waits for it for ever.
  GTEST_SKIP() << "AddressSanitizer's allocator cannot be used in a child forked with threads";
#endif
  std::optional<ThreadPool> pool(std::in_place, 3);
  const std::vector<double> expected = partSums(*pool, 7);
  parallelFor(2, true, [](size_t) {});  // the run's pool started too
  EXPECT_EXIT(runInForkedChild(pool, expected), testing::ExitedWithCode(0), "");
}

#if !defined(__SANITIZE_ADDRESS__)
// Exits with 0 when a pool started under an address-space limit that leaves
// no room for a thread's stack has no threads of its own and still gives the
// expected sums.
[[noreturn]] void startWithoutRoomForThreads(const std::vector<double>& expected) {
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t room =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
  const rlimit limit{room, room};
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  ThreadPool pool(4);
  const bool same = partSums(pool, 7) == expected;
  std::_Exit(pool.threads() == 1 && same ? 0 : 1);
}

TEST(ThreadPool, WithoutRoomForThreadsRunsThePartsOnTheCaller) {
  ThreadPool reference(1);
  const std::vector<double> expected = partSums(reference, 7);
  // In a process of its own: a forked one would reuse the stacks of the
  // threads that earlier tests joined.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(startWithoutRoomForThreads(expected), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
#endif

TEST(ThreadPool, TakesItsSizeFromTheEnvironmentWhenItHoldsANumber) {
  const struct {
    const char* value;
    size_t threads;
  } cases[] = {{nullptr, 2}, {"1", 1},  {"3", 3},  {"0", 2},  {"", 2},
               {"two", 2},   {"4x", 2}, {"-1", 2}, {" 2", 2}, {"100000", kMaxThreads}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) {
      ::setenv("LAS_VORDIX_THREADS", c.value, 1);
    } else {
      ::unsetenv("LAS_VORDIX_THREADS");
    }
    EXPECT_EQ(threadsFromEnvironment(2), c.threads);
  }
  ::unsetenv("LAS_VORDIX_THREADS");
}

// The fixed cuts the steps use: every element in exactly one part, the
// halves at n / 2 whether or not they are spread.
TEST(ParallelFor, CutsHalvesAndRangesWhereTheCallerSays) {
  for (const size_t n : {size_t{0}, size_t{1}, size_t{5}, kMinParallelElements + 1}) {
    SCOPED_TRACE(n);
    std::vector<int> seen(n, 0);
    size_t cut[2][2] = {};
    parallelHalves(n, [&](int half, size_t from, size_t to) {
      cut[half][0] = from;
      cut[half][1] = to;
      for (size_t k = from; k < to; ++k) seen[k] += 1;
    });
    EXPECT_EQ(cut[0][0], 0u);
    EXPECT_EQ(cut[0][1], n / 2);
    EXPECT_EQ(cut[1][0], n / 2);
    EXPECT_EQ(cut[1][1], n);
    EXPECT_EQ(seen, std::vector<int>(n, 1));
  }
  std::vector<int> part(10, -1);
  parallelRanges(std::array<size_t, 4>{0, 3, 3, 10}, true, [&](int p, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) part[k] = p;
  });
  EXPECT_EQ(part, (std::vector<int>{0, 0, 0, 2, 2, 2, 2, 2, 2, 2}));
}

// The pieces of the halves: within each half, of at most kPieceElements,
// sizes differing by at most one, the cut set by n alone.
TEST(ParallelFor, CutsHalvesIntoPiecesByTheElementsAlone) {
  for (const size_t n : {size_t{0}, size_t{1}, size_t{3}, 2 * kPieceElements,
                         2 * kPieceElements + 3, 10 * kPieceElements + 17}) {
    SCOPED_TRACE(n);
    const HalfPieces cut = halfPieces(n);
    ASSERT_GE(cut.pieces(), 2u);
    EXPECT_EQ(cut.bounds.front(), 0u);
    EXPECT_EQ(cut.bounds[cut.secondHalf], n / 2);
    EXPECT_EQ(cut.bounds.back(), n);
    // Sizes by half: at most kPieceElements, differing by at most one.
    size_t least[2] = {SIZE_MAX, SIZE_MAX}, most[2] = {0, 0};
    for (size_t p = 0; p < cut.pieces(); ++p) {
      const size_t size = cut.bounds[p + 1] - cut.bounds[p];
      const int half = cut.half(p);
      EXPECT_EQ(half, p < cut.secondHalf ? 0 : 1);
      least[half] = std::min(least[half], size);
      most[half] = std::max(most[half], size);
    }
    for (int half = 0; half < 2; ++half) {
      EXPECT_LE(most[half], kPieceElements);
      EXPECT_LE(most[half] - least[half], 1u);
    }
  }
}

// A quota of QUOTA microseconds per PERIOD: the CPUs rounded up; none for
// "max" or what is no quota.
TEST(CpuCount, QuotaGivesItsCpusRoundedUp) {
  const struct {
    const char* text;
    std::optional<size_t> cpus;
  } cases[] = {{"200000 100000", 2}, {"150000 100000", 2}, {"50000 100000", 1},
               {"max 100000", std::nullopt}, {"-1 100000", std::nullopt}, {"", std::nullopt},
               {"1600000 100000\n", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cpusOfQuota(c.text), c.cpus);
  }
  EXPECT_GE(availableCpus(), 1u);
}

}  // namespace
