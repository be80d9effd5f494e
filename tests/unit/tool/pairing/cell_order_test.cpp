/*
 * Checks that a grid index storing cells sparsely leads the pair search to the same pairs, in the
 * same order, as one with a dense cell array. The choice between the two is tested first on bare
 * counts. The comparison then writes a LAS file, builds its index once per choice, searches the
 * pairs and compares the copied results. Order counts as much as content, since pairs are compared
 * as positions in cell order.
 */
#include "pairing/cell_order.h"

#include <cstdint>
#include <string>
#include <vector>

#include "pairing/grid_index.h"
#include "pairing/pair_search.h"
#include "tool_fixture.h"

namespace {

using vordix_test::Return;

TEST(CellIndexChoice, KeepsTheGridDenseWhileItHasFewCellsPerRecord) {
  struct Case {
    uint64_t cells, records;
    CellIndexChoice choice;
    bool sparse;
  };
  constexpr auto kByDensity = CellIndexChoice::kByDensity;
  // The density rule divides the cells by 8, rounding down, and compares the result with the
  // records: 80000007 gives 10000000, which is not more than the records, while 80000008 gives
  // 10000001 and turns sparse. The last two rows show that an explicit choice overrides the
  // counts.
  const Case cases[] = {
      {kDenseCellsAlways, 0, kByDensity, false},  // a small grid is always dense
      {kDenseCellsAlways + 1, 0, kByDensity, true},
      {80000007, 10000000, kByDensity, false},  // 8 cells per record, rounded down
      {80000008, 10000000, kByDensity, true},
      {401250000, 1, kByDensity, true},
      {401250000, 1, CellIndexChoice::kDense, false},
      {1, 1000, CellIndexChoice::kSparse, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cells << " cells, " << c.records << " records");
    EXPECT_EQ(sparseCellsFor(c.cells, c.records, c.choice), c.sparse);
  }
}

// Everything the pair search hands on, for one way of holding the cells.
struct Indexed {
  std::string console;
  bool sparse = false;
  size_t cellArray = 0;  // entries of cellStart
  std::vector<double> x, y, z, t;
  std::vector<uint32_t> fileIndex;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // positions in cell order
};

class SparseCells : public vordix_test::ToolTest {
 protected:
  // Indexes f.las with its cells held as chosen and finds its pairs.
  static Indexed indexed(CellIndexChoice choice) {
    // Cells of 1 m, pairs within 1 m and more than 10 s and less than 100 s apart.
    const std::vector<refDataStruct> trajectory;
    // The settings hold the address of the trajectory, which therefore has to outlive both the
    // indexing and the search.
    PairingSettings settings{1, 1, 10, 100, &trajectory, 0, choice};
    GridIndex grid;
    RecordAttributes attributes;
    Indexed out;
    out.console =
        keldaro_test::stdoutOf([&] { buildGridIndex("f.las", settings, grid, attributes); });
    PairSequence pairs;
    searchPairs(grid, settings, pairs);
    out.sparse = grid.sparse;
    out.cellArray = grid.cellStart.size();
    // The columns are copied because the grid ends with this function, while the results of three
    // runs are compared later.
    out.x.assign(grid.x.begin(), grid.x.end());
    out.y.assign(grid.y.begin(), grid.y.end());
    out.z.assign(grid.z.begin(), grid.z.end());
    out.t.assign(grid.t.begin(), grid.t.end());
    out.fileIndex.assign(grid.fileIndex.begin(), grid.fileIndex.end());
    pairs.forEach([&](const PairIds& p) { out.pairs.push_back({p.first, p.second}); });
    return out;
  }
};

// Raw coordinates at scale 0.01: 100 units a metre, cells of 1 m.
std::vector<Return> scattered(int count, int32_t width, int32_t height) {
  std::vector<Return> returns;
  // A fixed seed gives the same returns on every run. The unsigned product wraps modulo 2^64 by
  // definition, and the shift takes the high bits, which vary better than the low ones.
  uint64_t state = 977;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>((state >> 33) % 1000000);
  };
  for (int k = 0; k < count; ++k) {
    // The times form three passes at 0, 20 and 40 s. With 60000 returns the drift stays below 6 s,
    // so returns of one pass are too close in time to pair, while those of different passes lie 14
    // to 46 s apart, inside the window of 10 to 100 s. The braces fix the order of the next()
    // calls from left to right.
    returns.push_back({next() % width, next() % height, next() % 50, 1, (k % 3) * 20.0 + k * 1e-4});
  }
  return returns;
}

TEST_F(SparseCells, GiveTheDenseGridsPairsInTheSameOrder) {
  struct Case {
    const char* what;
    std::vector<Return> returns;
    double minX, maxX, minY, maxY;  // header bounds
    bool sparseByDensity;
  };
  std::vector<Return> farEast = scattered(100, 1000, 1000);
  farEast.push_back({67000000, 500, 0, 1, 25});  // 670 km outside the header's bounds
  std::vector<Return> farSouth = scattered(300, 1000, 1100);
  // Inserted amid the records, so the outlier is neither the first nor the last one read.
  farSouth.insert(farSouth.begin() + 150, {400, -67000000, 0, 1, 45});
  const Case cases[] = {
      {"60,000 returns, two bands", scattered(60000, 4000, 3000), 0, 40, 0, 30, false},
      {"one return a cell, 2 x 2",
       {{110, 90, 0, 1, 60}, {110, 110, 0, 1, 20}, {90, 110, 0, 1, 0}, {90, 90, 0, 1, 40}},
       0,
       2,
       0,
       2,
       false},
      {"one column",
       {{50, 205, 0, 1, 0}, {50, 150, 0, 1, 20}, {50, 95, 0, 1, 40}},
       0,
       1,
       0,
       3,
       false},
      {"one row", scattered(200, 500, 90), 0, 5, 0, 0.9, false},
      {"a return 670 km east of a 10 m tile", farEast, 0, 10, 0, 10, true},
      {"a return 670 km south of an 11 m tile", farSouth, 0, 10, 0, 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keldaro_test::writeFile(
        "f.las", vordix_test::format1File(c.returns, 0.01, 0, c.minX, c.maxX, c.minY, c.maxY));
    const Indexed dense = indexed(CellIndexChoice::kDense);
    const Indexed sparse = indexed(CellIndexChoice::kSparse);
    const Indexed chosen = indexed(CellIndexChoice::kByDensity);
    // Without these two checks the comparisons below could pass by setting one representation
    // against itself.
    ASSERT_FALSE(dense.sparse);
    ASSERT_TRUE(sparse.sparse);
    EXPECT_EQ(chosen.sparse, c.sparseByDensity);
    // Guards against a comparison of two empty lists, which would prove nothing.
    EXPECT_GT(dense.pairs.size(), 0u);
    EXPECT_EQ(sparse.pairs, dense.pairs);
    EXPECT_EQ(sparse.console, dense.console);
    EXPECT_EQ(sparse.fileIndex, dense.fileIndex);
    EXPECT_EQ(sparse.x, dense.x);
    EXPECT_EQ(sparse.y, dense.y);
    EXPECT_EQ(sparse.z, dense.z);
    EXPECT_EQ(sparse.t, dense.t);
    // Memory for the records: at most one cell entry each, and the end.
    EXPECT_LE(sparse.cellArray, c.returns.size() + 1);
    EXPECT_EQ(chosen.pairs, dense.pairs);
  }
}

}  // namespace
