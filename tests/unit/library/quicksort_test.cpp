// Index-carrying quicksorts: exact order of equal keys and companions, the
// agreement of the plain and depth-budgeted forms, and bounded nesting depth.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "KELDARO_LiDAR.h"

namespace {

// The shape shared by the whole-array sorts: keys, count, companions. The range forms take
// inclusive bounds, so the tables wrap them in lambdas; these capture nothing, which is what lets
// them convert to this plain function pointer.
template <typename Key>
using Sort = void (*)(Key*, int32_t, int32_t*);

template <typename Key>
struct NamedSort {
  const char* name;
  Sort<Key> sort;
};

// Every entry point, reduced to "sort positions 0 to count - 1".
const NamedSort<int32_t> kIntSorts[] = {
    {"l_quicksort", l_quicksort},
    {"l_parallel_quicksort", l_parallel_quicksort},
    {"l_qs", [](int32_t* p, int32_t n, int32_t* c) { l_qs(p, 0, n - 1, c); }},
    {"l_parallel_qs deep 0",
     [](int32_t* p, int32_t n, int32_t* c) { l_parallel_qs(p, 0, n - 1, c, 0); }},
    {"l_parallel_qs deep 3",
     [](int32_t* p, int32_t n, int32_t* c) { l_parallel_qs(p, 0, n - 1, c, 3); }},
};
// The same five forms for double keys. The tests hold them to the companions expected of the
// integer forms, not only to ascending keys.
const NamedSort<double> kDoubleSorts[] = {
    {"d_quicksort", d_quicksort},
    {"d_parallel_quicksort", d_parallel_quicksort},
    {"d_qs", [](double* p, int32_t n, int32_t* c) { d_qs(p, 0, n - 1, c); }},
    {"d_parallel_qs deep 0",
     [](double* p, int32_t n, int32_t* c) { d_parallel_qs(p, 0, n - 1, c, 0); }},
    {"d_parallel_qs deep 3",
     [](double* p, int32_t n, int32_t* c) { d_parallel_qs(p, 0, n - 1, c, 3); }},
};

// Companions start as their own index, so after a sort companion k tells which input position the
// key now at k came from.
std::vector<int32_t> identity(size_t n) {
  std::vector<int32_t> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

template <typename Key>
struct Sorted {
  std::vector<Key> keys;
  std::vector<int32_t> companions;
};

// Takes the keys by value: the sort works in place on the copy, and the caller's input stays
// intact for the comparison afterwards.
template <typename Key>
Sorted<Key> run(Sort<Key> sort, std::vector<Key> keys) {
  std::vector<int32_t> companions = identity(keys.size());
  sort(keys.data(), static_cast<int32_t>(keys.size()), companions.data());
  return {std::move(keys), std::move(companions)};
}

// Keys 0..n-1 arranged so that the middle key of every range the partition
// sees is that range's largest: each pass splits off a single element, so a
// sort that nested a call per pass would nest n deep.
std::vector<int32_t> middlePivotKiller(size_t n) {
  std::vector<int32_t> a;
  // Each step appends the key at the middle and puts the new largest key, m - 1, in its place. The
  // results are {0}, {1, 0}, {1, 2, 0}, {1, 3, 0, 2}, {1, 3, 4, 2, 0}. Swapping the middle key of
  // the last one with its end gives the step before it plus the 4, so the bad middle key returns
  // at every length.
  for (size_t m = 1; m <= n; ++m) {
    const size_t mid = (m - 1) / 2;
    // The first step has no key to move yet; from m = 2 on, mid is below the old size.
    a.push_back(a.empty() ? 0 : a[mid]);
    a[mid] = static_cast<int32_t>(m - 1);
  }
  return a;
}

// A double holds every int32_t exactly, so converted keys keep their order and their ties, and
// exact comparison is valid.
template <typename To>
std::vector<To> convert(const std::vector<int32_t>& keys) {
  return std::vector<To>(keys.begin(), keys.end());
}

// The contract every result must meet: ascending keys, and each companion
// names the input position its key came from (the pairs are only rearranged).
template <typename Key>
void expectSortedPermutation(const std::vector<Key>& input, const Sorted<Key>& out) {
  ASSERT_EQ(out.keys.size(), input.size());
  EXPECT_TRUE(std::is_sorted(out.keys.begin(), out.keys.end()));
  // With n companions, all in range and none repeated, every input position occurs exactly once.
  // Without this check a key copied over another could pass as long as the keys ascend.
  std::vector<bool> seen(input.size());
  for (size_t k = 0; k < input.size(); ++k) {
    const int32_t from = out.companions[k];
    ASSERT_GE(from, 0);
    ASSERT_LT(static_cast<size_t>(from), input.size());
    ASSERT_FALSE(seen[static_cast<size_t>(from)]) << "companion " << from << " twice";
    seen[static_cast<size_t>(from)] = true;
    ASSERT_EQ(out.keys[k], input[static_cast<size_t>(from)]) << "position " << k;
  }
}

// One input with its exact outcome. The companions tell apart keys that compare equal, which
// sortedKeys alone cannot.
struct EqualKeyCase {
  std::vector<int32_t> keys;
  std::vector<int32_t> sortedKeys;
  std::vector<int32_t> companions;
};

// The order of ties is pinned, and it is not the stable one: four equal keys give {2, 3, 0, 1},
// where a stable sort would leave {0, 1, 2, 3}. A sort that swaps differently fails here even if
// its keys ascend.
const EqualKeyCase kEqualKeyCases[] = {
    {{2, 1}, {1, 2}, {1, 0}},
    {{3, 1, 2}, {1, 2, 3}, {1, 2, 0}},
    {{5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}, {4, 3, 2, 1, 0}},
    {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}},
    {{5, 5, 5, 5}, {5, 5, 5, 5}, {2, 3, 0, 1}},
    {{4, 4, 1, 1}, {1, 1, 4, 4}, {2, 3, 0, 1}},
    {{3, 3, 1, 3, 2}, {1, 2, 3, 3, 3}, {2, 4, 3, 1, 0}},
    {{2, 1, 2, 1, 2, 1}, {1, 1, 1, 2, 2, 2}, {3, 1, 5, 4, 0, 2}},
    {{-3, 7, -3, 0}, {-3, -3, 0, 7}, {2, 0, 3, 1}},
};

TEST(Quicksort, PartitionSchemeFixesTheOrderOfEqualKeysInEveryForm) {
  for (const EqualKeyCase& c : kEqualKeyCases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    for (const auto& s : kIntSorts) {
      SCOPED_TRACE(s.name);
      const Sorted<int32_t> out = run(s.sort, c.keys);
      EXPECT_EQ(out.keys, c.sortedKeys);
      EXPECT_EQ(out.companions, c.companions);
    }
    for (const auto& s : kDoubleSorts) {
      SCOPED_TRACE(s.name);
      const Sorted<double> out = run(s.sort, convert<double>(c.keys));
      EXPECT_EQ(out.keys, convert<double>(c.sortedKeys));
      EXPECT_EQ(out.companions, c.companions);
    }
  }
}

TEST(Quicksort, CountBelowTwoTouchesNothing) {
  // The keys descend and the companions are not an identity, so sorting too much or resetting the
  // companions would show. With count 0 the pointers may be null.
  for (const auto& s : {l_quicksort, l_parallel_quicksort}) {
    s(nullptr, 0, nullptr);
    std::vector<int32_t> keys{9, 8, 7};
    std::vector<int32_t> companions{5, 6, 4};
    s(keys.data(), 0, companions.data());
    s(keys.data(), 1, companions.data());
    EXPECT_EQ(keys, (std::vector<int32_t>{9, 8, 7}));
    EXPECT_EQ(companions, (std::vector<int32_t>{5, 6, 4}));
  }
  for (const auto& s : {d_quicksort, d_parallel_quicksort}) {
    s(nullptr, 0, nullptr);
    std::vector<double> keys{9, 8, 7};
    std::vector<int32_t> companions{5, 6, 4};
    s(keys.data(), 0, companions.data());
    s(keys.data(), 1, companions.data());
    EXPECT_EQ(keys, (std::vector<double>{9, 8, 7}));
    EXPECT_EQ(companions, (std::vector<int32_t>{5, 6, 4}));
  }
}

TEST(Quicksort, RangeFormsSortOnlyTheirRange) {
  const std::vector<int32_t> keys{9, 8, 6, 5, 4, 3, 1, 0};
  // -1 is no depth but selects the plain form; 0 and 15 go to the depth-budgeted one.
  for (const int32_t deep : {-1, 0, 15}) {
    SCOPED_TRACE(deep);
    std::vector<int32_t> p = keys;
    std::vector<int32_t> c = identity(p.size());
    if (deep < 0) {
      // Both bounds are inclusive: positions 2 to 5 hold 6, 5, 4, 3 and become 3, 4, 5, 6. The
      // array descends throughout, so touching a neighbour would change the expected ends.
      l_qs(p.data(), 2, 5, c.data());
    } else {
      l_parallel_qs(p.data(), 2, 5, c.data(), deep);
    }
    EXPECT_EQ(p, (std::vector<int32_t>{9, 8, 3, 4, 5, 6, 1, 0}));
    EXPECT_EQ(c, (std::vector<int32_t>{0, 1, 5, 4, 3, 2, 6, 7}));
  }
}

// Inputs with many equal keys, sorted and reverse runs, a killer sequence and
// random keys over the whole range.
std::vector<std::vector<int32_t>> stressInputs() {
  // The fixed seed repeats the same inputs on every run, so a failure can be reproduced. The
  // lambda below shares this generator, so adding or reordering calls changes the later inputs.
  std::mt19937 rng(20240531);
  std::vector<std::vector<int32_t>> inputs;
  auto random = [&](size_t n, int32_t lo, int32_t hi) {
    std::uniform_int_distribution<int32_t> d(lo, hi);
    std::vector<int32_t> v(n);
    for (auto& x : v) x = d(rng);
    return v;
  };
  inputs.push_back(
      random(40000, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  // Four distinct values over 40000 keys leave about 10000 ties each.
  inputs.push_back(random(40000, 0, 3));
  inputs.push_back(random(40000, -500, 500));
  std::vector<int32_t> runs = random(40000, 0, 1000);
  std::sort(runs.begin(), runs.begin() + 20000);
  std::sort(runs.begin() + 20000, runs.end(), std::greater<>());
  inputs.push_back(runs);
  inputs.push_back(std::vector<int32_t>(5000, 42));
  inputs.push_back(middlePivotKiller(3000));
  return inputs;
}

TEST(Quicksort, DepthBudgetedFormsGiveThePlainResult) {
  for (const std::vector<int32_t>& input : stressInputs()) {
    SCOPED_TRACE(input.size());
    // The reference for all other forms, so it is checked on its own first: agreement alone would
    // not notice an error they all share.
    const Sorted<int32_t> plain = run<int32_t>(l_quicksort, input);
    expectSortedPermutation(input, plain);
    for (const auto& s : kIntSorts) {
      SCOPED_TRACE(s.name);
      const Sorted<int32_t> out = run(s.sort, input);
      EXPECT_EQ(out.keys, plain.keys);
      EXPECT_EQ(out.companions, plain.companions);
    }
    const std::vector<double> dInput = convert<double>(input);
    for (const auto& s : kDoubleSorts) {
      SCOPED_TRACE(s.name);
      const Sorted<double> out = run(s.sort, dInput);
      EXPECT_EQ(out.keys, convert<double>(plain.keys));
      // Integer and double keys compare alike here, so even the ties must end in the same places
      // as in the integer reference.
      EXPECT_EQ(out.companions, plain.companions);
    }
  }
}

TEST(Quicksort, NaNKeysTerminateAndBothDoubleFormsAgree) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-10, 10);
  std::vector<double> input(20000);
  for (size_t k = 0; k < input.size(); ++k) {
    // NaN wins where both rules apply, as at 0 and 85. The rest are whole numbers from -10 to 9,
    // whose +0.0 equals -0.0 in a comparison but differs in its bytes, so the memcmp below notices
    // one standing in for the other.
    input[k] = k % 17 == 0 ? std::nan("") : (k % 5 == 0 ? -0.0 : std::floor(d(rng)));
  }
  // No ascending order is asserted, since NaN compares false with everything. What remains
  // testable is that the forms agree and that each key travels with its companion.
  const Sorted<double> plain = run<double>(d_quicksort, input);
  for (const auto& s : kDoubleSorts) {
    SCOPED_TRACE(s.name);
    const Sorted<double> out = run(s.sort, input);
    EXPECT_EQ(out.companions, plain.companions);
    for (size_t k = 0; k < input.size(); ++k) {
      // Same position, same input element (NaN != NaN, so compare the origin).
      ASSERT_EQ(
          std::memcmp(&out.keys[k], &input[static_cast<size_t>(out.companions[k])], sizeof(double)),
          0);
    }
  }
}

// Sorting is undone by a second sort with the roles exchanged. Keys {3, 1, 2} become {1, 2, 3}
// with order {1, 2, 0}; sorting that order carries the keys back to {3, 1, 2}. The order has no
// duplicates, so ties cannot blur the result.
TEST(Quicksort, SortingTheCompanionsBackRestoresTheKeyOrder) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int32_t> d(0, 200);
  std::vector<int32_t> keys(10000);
  for (auto& k : keys) k = d(rng);
  std::vector<int32_t> sortedKeys = keys;
  std::vector<int32_t> order = identity(keys.size());
  l_quicksort(sortedKeys.data(), static_cast<int32_t>(keys.size()), order.data());
  l_quicksort(order.data(), static_cast<int32_t>(keys.size()), sortedKeys.data());
  EXPECT_EQ(sortedKeys, keys);
  EXPECT_EQ(order, identity(keys.size()));
}

// Runs fn on a thread with a small stack: a sort whose nesting grew with the
// number of keys would overflow it.
template <typename Fn>
void onSmallStack(Fn fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  // pthread_create wants a plain function, so the lambda captures nothing and gets fn through its
  // argument. That pointer refers to this call's own parameter, which stays valid because the
  // thread is joined before returning.
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<Fn*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Spread over 20000 nested calls, 256 KiB leaves about 13 bytes for each, less than a call frame
// needs. An overflow kills the whole test program rather than failing one expectation.
TEST(Quicksort, NestingDepthStaysSmallOnAdversarialInput) {
  // One single-element split per pass: 20000 nested calls would need far
  // more than 256 KiB of stack.
  const std::vector<int32_t> killer = middlePivotKiller(20000);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> few(0, 2);
  // Long runs of ties are the other risk: a partition that put all equal keys on one side would
  // nest with their number.
  std::vector<int32_t> manyEqual(2'000'000);
  for (auto& k : manyEqual) k = few(rng);

  const std::vector<int32_t>* inputs[] = {&killer, &manyEqual};
  for (const std::vector<int32_t>* input : inputs) {
    for (const auto& s : {l_quicksort, l_parallel_quicksort}) {
      std::vector<int32_t> keys = *input;
      std::vector<int32_t> companions = identity(keys.size());
      // The arrays are heap storage owned by the calling thread, so the small stack carries little
      // besides the sort's own frames.
      onSmallStack([&] { s(keys.data(), static_cast<int32_t>(keys.size()), companions.data()); });
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
    for (const auto& s : {d_quicksort, d_parallel_quicksort}) {
      std::vector<double> keys = convert<double>(*input);
      std::vector<int32_t> companions = identity(keys.size());
      onSmallStack([&] { s(keys.data(), static_cast<int32_t>(keys.size()), companions.data()); });
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
  }
}

}  // namespace
