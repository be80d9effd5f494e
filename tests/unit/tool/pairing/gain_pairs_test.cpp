// The pair store in memory and spilled to a file without a name: every
// reader gets the same bytes in the same order either way.
#include "pairing/gain_pairs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pairing/pair_memory.h"
#include "pairing/pair_store.h"
#include "settings/run_settings.h"

namespace {

namespace fs = std::filesystem;

struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "vordix_gain_pairs_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchFolder() { fs::remove_all(path); }
  bool empty() const { return fs::is_empty(path); }
  fs::path path;
};

// Pairs n = from .. to - 1 among lines (first + n / 700 % 3, 9): runs of one
// line pair; every 37th pair has an intensity of 0 (left out, key 0).
void appendPairs(GainPairs& p, uint32_t from, uint32_t to, uint16_t first = 1) {
  for (uint32_t n = from; n < to; ++n) {
    const auto line = static_cast<uint16_t>(first + n / 700 % 3);
    const auto i1 = static_cast<uint16_t>(n % 37 == 5 ? 0 : 100 + n % 500);
    p.append({i1, static_cast<uint16_t>(120 + n % 311), static_cast<uint16_t>(800 + n % 97),
              static_cast<uint16_t>(810 + n % 89), 0.9 + (n % 7) * 0.01, 0.95 - (n % 5) * 0.01,
              line, 9, static_cast<uint8_t>(n % 4), static_cast<uint8_t>(n / 3 % 4),
              static_cast<float>(n % 6000) / 100.0f, static_cast<float>(n % 4500) / 100.0f,
              static_cast<int>(n / 5 % 2)});
  }
}

// The bytes of the columns held of pairs from .. to - 1, and the blocks
// they came in.
struct Read {
  std::vector<unsigned char> bytes;
  std::vector<uint64_t> firsts, counts;
};
Read readBack(const GainPairs& p, uint64_t from, uint64_t to, uint8_t wanted = kAllColumns) {
  Read r;
  p.forEachBlock(
      from, to,
      [&r](const GainPairBlock& b) {
        r.firsts.push_back(b.first);
        r.counts.push_back(b.count);
        auto put = [&r](const auto* column, uint64_t k) {
          if (column == nullptr) return;
          const auto* at = reinterpret_cast<const unsigned char*>(column + k);
          r.bytes.insert(r.bytes.end(), at, at + sizeof *column);
        };
        for (uint64_t k = 0; k < b.count; ++k) {
          put(b.terms, k);
          put(b.levels, k);
          put(b.angles, k);
          put(b.cos1, k);
          put(b.cos2, k);
        }
      },
      wanted);
  return r;
}

TEST(GainPairs, SpilledPairsReadBackAsTheyWereAppendedInBoundedBlocks) {
  ScratchFolder folder;
  GainPairs memory, spilled;
  ASSERT_EQ(spilled.columns(), kAllColumns);
  appendPairs(memory, 0, 5300);
  // The first 2500 pairs go to the file as 2 blocks of 1000 and 500 left in
  // memory; the later ones follow block by block, the last 300 stay.
  appendPairs(spilled, 0, 2500);
  spilled.spill(folder.path.string(), 1000);
  appendPairs(spilled, 2500, 5300);
  ASSERT_TRUE(spilled.spilled());
  EXPECT_FALSE(memory.spilled());
  EXPECT_TRUE(folder.empty()) << "the file has no name";
  EXPECT_EQ(spilled.size(), memory.size());
  EXPECT_EQ(spilled.memoryBytes(), 300 * pairBytes(kAllColumns));
  EXPECT_EQ(spilled.linePairs(), memory.linePairs());

  struct Case {
    uint64_t from, to;
    std::vector<uint64_t> counts;  // of the spilled store's blocks
  };
  const Case cases[] = {
      {0, 5300, {1000, 1000, 1000, 1000, 1000, 300}},
      {999, 1001, {1, 1}},       // across a block's end
      {1000, 2000, {1000}},      // one whole block
      {4500, 5100, {500, 100}},  // from the file into memory
      {5000, 5300, {300}},       // memory only
      {2999, 5300, {1, 1000, 1000, 300}},
      {7, 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    const Read fromFile = readBack(spilled, c.from, c.to);
    const Read fromMemory = readBack(memory, c.from, c.to);
    EXPECT_TRUE(fromFile.bytes == fromMemory.bytes);
    EXPECT_EQ(fromFile.bytes.size(), (c.to - c.from) * pairBytes(kAllColumns));
    // A reader of some columns gets those alone, from the file as from memory.
    for (const uint8_t wanted : {kSearchColumns, kGainColumns, uint8_t{kLevelsColumn}}) {
      const Read some = readBack(spilled, c.from, c.to, wanted);
      EXPECT_TRUE(some.bytes == readBack(memory, c.from, c.to, wanted).bytes);
      EXPECT_EQ(some.bytes.size(), (c.to - c.from) * pairBytes(wanted));
    }
    EXPECT_EQ(fromFile.counts, c.counts);
    uint64_t next = c.from;
    for (size_t b = 0; b < fromFile.firsts.size(); ++b) {
      EXPECT_EQ(fromFile.firsts[b], next);
      next += fromFile.counts[b];
    }
    // In memory: one block of the segment itself.
    EXPECT_EQ(fromMemory.counts.size(), c.from < c.to ? 1u : 0u);
  }
}

// Pairs of another store (lines 4 to 6 with 9) appended after this store's
// own (lines 5 to 7 with 9) get the keys they would have got here: in memory
// and spilled alike.
TEST(GainPairs, AdoptedPairsTakeTheKeysOfPairsAppendedHere) {
  ScratchFolder folder;
  // The gain model's columns, which are all that travel between ranks.
  GainPairs source(2.0, kGainColumns);
  appendPairs(source, 0, 3000, 4);
  GainPairs direct(2.0, kGainColumns);
  appendPairs(direct, 0, 1000, 5);
  appendPairs(direct, 0, 3000, 4);
  for (const bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "spilled" : "in memory");
    GainPairs adopting(2.0, kGainColumns);
    appendPairs(adopting, 0, 1000, 5);
    if (spill) adopting.spill(folder.path.string(), 256);
    source.forEachBlock(0, source.size(), [&](const GainPairBlock& b) {
      // In pieces of 700, so that they end inside and at the end of blocks.
      for (uint64_t k = 0; k < b.count; k += 700) {
        const uint64_t n = std::min<uint64_t>(700, b.count - k);
        adopting.appendAdopted({b.terms + k, b.levels + k, b.angles + k, b.first + k, n},
                               source.linePairs());
      }
    });
    EXPECT_EQ(adopting.linePairs(), direct.linePairs());
    EXPECT_TRUE(readBack(adopting, 0, 4000).bytes == readBack(direct, 0, 4000).bytes);
  }
}

// The pairs spill when they and the other pairs held would pass the budget.
TEST(GainPairs, SpillWhenTheBudgetWouldBePassed) {
  ScratchFolder folder;
  _tempFolder = folder.path.string();
  struct Case {
    uint64_t held, had, more;
    bool spilled;
  };
  const uint64_t budget = 1000 * kGainPairBytes;
  const Case cases[] = {
      {0, 0, 1000, false},
      {0, 0, 1001, true},
      {0, 600, 400, false},
      {0, 600, 401, true},
      {budget - 10 * kGainPairBytes, 0, 10, false},
      {budget - 10 * kGainPairBytes, 0, 11, true},
  };
  setMaxInMemoryPairBytes(budget);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.held) + " held, " + std::to_string(c.had) + " and " +
                 std::to_string(c.more) + " pairs");
    GainPairs pairs(2.0, kGainColumns);
    appendPairs(pairs, 0, static_cast<uint32_t>(c.had));
    makeRoomForPairs(pairs, c.more, c.held);
    EXPECT_EQ(pairs.spilled(), c.spilled);
  }
  setMaxInMemoryPairBytes(0);
  _tempFolder.clear();
  EXPECT_TRUE(folder.empty());
}

}  // namespace
