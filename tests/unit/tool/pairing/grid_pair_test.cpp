#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "model/mean_range.h"
#include "model/pair_statistics.h"
#include "pairing/grid_index.h"
#include "pairing/pair_data.h"
#include "pairing/pair_memory.h"
#include "pairing/pair_search.h"
#include "pairing/pair_store.h"
#include "tool_fixture.h"

namespace {

using vordix_test::Return;
using vordix_test::ToolTest;

class GridAndPairs : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    _maxPairDist = 1;
    _resolution = 1;
    _minTimeBWSwaths = 10;
    _maxTimeBWSwaths = 100;
  }
  // Pairing keeps the pairs in memory for the model: none outlives a test.
  void TearDown() override {
    releasePairs();
    ToolTest::TearDown();
  }
  // Indexes the returns (scale 0.01, offset 0) and finds their pairs; returns
  // them as (record of member 1, record of member 2), in file-order numbers.
  std::vector<std::pair<uint32_t, uint32_t>> pairsOf(const std::vector<Return>& returns,
                                                     double minX, double maxX, double minY,
                                                     double maxY, double scale = 0.01) {
    keldaro_test::writeFile("f.las",
                            vordix_test::format1File(returns, scale, 0, minX, maxX, minY, maxY));
    RecordAttributes attributes;
    keldaro_test::stdoutOf(
        [&] { buildGridIndex("f.las", runPairingSettings(), grid, attributes); });
    PairSequence pairs;
    searchPairs(grid, runPairingSettings(), pairs);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    pairs.forEach([&](const PairIds& p) {
      out.push_back({grid.fileIndex[p.first], grid.fileIndex[p.second]});
    });
    return out;
  }
  GridIndex grid;
};

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(GridAndPairs, SnapsTheBoundsAndCountsCells) {
  struct Case {
    double resolution, minX, maxX, minY, maxY;
    double snappedMinX, snappedMaxX, snappedMinY, snappedMaxY;
    uint32_t ncols, nrows;
  };
  const Case cases[] = {
      {1, 1003.7, 1010.2, 500.0, 500.4, 1003, 1011, 500, 501, 8, 1},
      {2.5, 0, 10, 0, 10, 0, 10, 0, 10, 4, 4},
      {1, 7, 7, 3, 3, 7, 7, 3, 3, 1, 1},  // a snapped extent of zero: one column, one row
  };
  for (const Case& c : cases) {
    _resolution = c.resolution;
    GridIndex g;
    layOutGrid(g, _resolution, c.minX, c.minY, c.maxX, c.maxY);
    EXPECT_EQ(double{g.ph12.MinX}, c.snappedMinX);  // packed field: copied
    EXPECT_EQ(double{g.ph12.MaxX}, c.snappedMaxX);  // packed field: copied
    EXPECT_EQ(double{g.ph12.MinY}, c.snappedMinY);  // packed field: copied
    EXPECT_EQ(double{g.ph12.MaxY}, c.snappedMaxY);  // packed field: copied
    EXPECT_EQ(g.ncols, c.ncols);
    EXPECT_EQ(g.nrows, c.nrows);
  }
}

TEST_F(GridAndPairs, CapsTheNumberOfCells) {
  GridIndex g;
  layOutGrid(g, _resolution, 0, 0, 20000, 20062);  // 401,240,000 cells pass
  EXPECT_EQ(static_cast<uint64_t>(g.ncols) * g.nrows, 401240000u);
  const char* message = "\nSpecified max radius resolution is too fine. Degrade it and try again\n";
  EXPECT_EXITS_PRINTING(layOutGrid(g, _resolution, 0, 0, 20000, 20063), message);
  EXPECT_EXITS_PRINTING(layOutGrid(g, _resolution, 0, 0, 1e300, 1), message);
  EXPECT_EXITS_PRINTING(layOutGrid(g, _resolution, 0, 0, NAN, 1), message);
}

TEST_F(GridAndPairs, GridBeyondTheCapIsRefusedAfterTheFileHeading) {
  keldaro_test::writeFile("f.las", vordix_test::format1File({{0, 0, 0, 1, 0}, {100, 100, 0, 1, 50}},
                                                            0.01, 0, 0, 20000, 0, 20063));
  RecordAttributes attributes;
  EXPECT_EXITS_PRINTING(buildGridIndex("f.las", runPairingSettings(), grid, attributes),
                        "\nFile:                               f.las\n"
                        "\nSpecified max radius resolution is too fine. Degrade it and try "
                        "again\n");
}

TEST_F(GridAndPairs, PlacesBorderReturnsInsideTheGrid) {
  GridIndex g;
  layOutGrid(g, _resolution, 0, 0, 3, 2);  // 3 columns, 2 rows
  uint32_t col = 9, row = 9;
  ASSERT_TRUE(cellOf(g, 3, 2, col, row));  // on the snapped MaxX and MaxY
  EXPECT_EQ(col, 2u);
  EXPECT_EQ(row, 0u);
  ASSERT_TRUE(cellOf(g, 0, 0, col, row));  // on the snapped MinX and MinY
  EXPECT_EQ(col, 0u);
  EXPECT_EQ(row, 1u);
  ASSERT_TRUE(cellOf(g, 1.5, 7, col, row));  // above MaxY: row 0
  EXPECT_EQ(row, 0u);
  EXPECT_FALSE(cellOf(g, -0.1, 1, col, row));
  EXPECT_FALSE(cellOf(g, 4.1, 1, col, row));
  EXPECT_FALSE(cellOf(g, 1, -0.1, col, row));
}

TEST_F(GridAndPairs, TwoByTwoGridGivesThePairsInSweepOrder) {
  // One return per cell near the centre; file order lists cells 3, 1, 0, 2.
  const std::vector<Return> returns = {
      {110, 90, 0, 1, 60}, {110, 110, 0, 1, 20}, {90, 110, 0, 1, 0}, {90, 90, 0, 1, 40}};
  // Cells 0..3 hold records 2, 1, 3, 0.
  const uint32_t rec[4] = {2, 1, 3, 0};
  const Pairs expected = {{rec[2], rec[0]}, {rec[2], rec[1]}, {rec[0], rec[1]},
                          {rec[3], rec[2]}, {rec[3], rec[0]}, {rec[3], rec[1]}};
  EXPECT_EQ(pairsOf(returns, 0, 2, 0, 2), expected);
  EXPECT_EQ(grid.ncols, 2u);
  EXPECT_EQ(grid.nrows, 2u);
}

TEST_F(GridAndPairs, PairsWithinACellTakeTheLaterRecordAsMemberOne) {
  const std::vector<Return> returns = {{50, 50, 0, 1, 0}, {60, 50, 0, 1, 20}, {50, 60, 0, 1, 40}};
  EXPECT_EQ(pairsOf(returns, 0, 1, 0, 1), (Pairs{{1, 0}, {2, 0}, {2, 1}}));
}

TEST_F(GridAndPairs, OneColumnPairsOnlyNeighbouringRows) {
  const std::vector<Return> returns = {{50, 205, 0, 1, 0}, {50, 150, 0, 1, 20}, {50, 95, 0, 1, 40}};
  EXPECT_EQ(pairsOf(returns, 0, 1, 0, 3), (Pairs{{1, 0}, {2, 1}}));
  EXPECT_EQ(grid.ncols, 1u);
  EXPECT_EQ(grid.nrows, 3u);
}

TEST_F(GridAndPairs, TimeWindowIsStrictAndDistanceInclusive) {
  _maxPairDist = 5;
  _resolution = 5;
  _minTimeBWSwaths = 10;
  _maxTimeBWSwaths = 20;
  // (0,0,0) against (3,4,0) is exactly 5 apart; (4,4,0) is farther.
  // Against record 0: dt 10 and dt 20 are refused, dt 15 at distance 5 is
  // accepted, dt 15.5 at distance 5.66 is refused; the others are too close in time.
  const std::vector<Return> returns = {{0, 0, 0, 1, 100},
                                       {3, 4, 0, 1, 110},
                                       {3, 4, 0, 1, 120},
                                       {3, 4, 0, 1, 115},
                                       {4, 4, 0, 1, 115.5}};
  EXPECT_EQ(pairsOf(returns, 0, 4, 0, 4, 1), (Pairs{{3, 0}}));
}

TEST_F(GridAndPairs, HeaderThatDoesNotEncloseItsReturnsLosesNoPair) {
  // Header says 0..1 but the returns lie around (5, 5) and below MinY.
  const std::vector<Return> returns = {
      {500, 500, 0, 1, 0}, {550, 500, 0, 1, 20}, {-300, -250, 0, 1, 0}, {-300, -210, 0, 1, 50}};
  EXPECT_EQ(pairsOf(returns, 0, 1, 0, 1), (Pairs{{1, 0}, {3, 2}}));
}

TEST_F(GridAndPairs, WritesTheRaiRecordsOfAHandComputedPair) {
  _rd = {{0, 0, 1000, 0}, {100, 0, 1000, 100}};
  // Member 1 is the later record of the cell: record 1 at (70, 0, 0), t 70,
  // under the sensor; record 0 at (50, 300, 600), t 50, 500 from it.
  _maxPairDist = 1000;
  _resolution = 1000;
  const std::vector<Return> returns = {{50, 300, 600, 1234, 50}, {70, 0, 0, 65535, 70}};
  keldaro_test::writeFile("data.las", vordix_test::format1File(returns, 1, 0, 0, 100, 0, 400));
  // Held in memory, the pairs are never on disk; past the pair memory
  // budget they are written to the RAI file too.
  _pairInfo.assign(1, pairStruct{"data.las", "tmp_RAI_data.dat", 0, -1.0});
  keldaro_test::stdoutOf([] { pairDataToFile(0); });
  EXPECT_EQ(_pairInfo[0].nPairs, 1u);
  EXPECT_FALSE(std::filesystem::exists("tmp_RAI_data.dat"));
  releasePairs();
  setMaxInMemoryPairBytes(1);
  _pairInfo.assign(1, pairStruct{"data.las", "tmp_RAI_data.dat", 0, -1.0});
  keldaro_test::stdoutOf([] { pairDataToFile(0); });
  EXPECT_EQ(_pairInfo[0].nPairs, 1u);
  const keldaro_test::Bytes rai = keldaro_test::readFile("tmp_RAI_data.dat");
  ASSERT_EQ(rai.size(), 16u);
  RangeAngleIntensityStruct r;
  std::memcpy(&r, rai.data(), 16);
  EXPECT_EQ(uint16_t{r.Range1}, 1000);
  EXPECT_EQ(float{r.Angle1}, 0.0f);
  EXPECT_EQ(uint16_t{r.Intensity1}, 65535);
  EXPECT_EQ(uint16_t{r.Range2}, 500);
  EXPECT_EQ(float{r.Angle2},
            static_cast<float>(std::atan(300.0 / 400.0) * 180.0 / std::numbers::pi));
  EXPECT_EQ(uint16_t{r.Intensity2}, 1234);
}

TEST_F(GridAndPairs, PairsOutsideTheTrajectoryAreLeftOutWithAWarning) {
  _rd = {{0, 0, 1000, 55}, {100, 0, 1000, 100}};
  _maxPairDist = 1000;
  _resolution = 1000;
  const std::vector<Return> returns = {{50, 0, 0, 10, 50}, {60, 0, 0, 20, 70}, {70, 0, 0, 30, 90}};
  keldaro_test::writeFile("data.las", vordix_test::format1File(returns, 1, 0, 0, 100, 0, 100));
  keldaro_test::writeFile("tmp_RAI_data.dat", {1, 2, 3});  // stale file of an earlier run
  _pairInfo.assign(1, pairStruct{"data.las", "tmp_RAI_data.dat", 0, -1.0});
  setMaxInMemoryPairBytes(1);  // the RAI file is written
  testing::internal::CaptureStderr();
  const std::string out = keldaro_test::stdoutOf([] { pairDataToFile(0); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(_pairInfo[0].nPairs, 1u);  // only (2, 1): record 0 precedes the trajectory
  EXPECT_NE(out.find("Found 3 pairs"), std::string::npos);
  EXPECT_EQ(out.find("left out"), std::string::npos) << out;
  EXPECT_EQ(err.find("warning: data.las: 2 pairs left out"), 0u) << err;
  EXPECT_EQ(keldaro_test::readFile("tmp_RAI_data.dat").size(), 16u);
}

TEST_F(GridAndPairs, AFileWithoutPairsLeavesNoRaiFile) {
  const std::vector<Return> returns = {{50, 0, 0, 10, 50}};
  keldaro_test::writeFile("data.las", vordix_test::format1File(returns, 1, 0, 0, 100, 0, 100));
  keldaro_test::writeFile("tmp_RAI_data.dat", {1, 2, 3});
  _pairInfo.assign(1, pairStruct{"data.las", "tmp_RAI_data.dat", 0, -1.0});
  const std::string out = keldaro_test::stdoutOf([] { pairDataToFile(0); });
  EXPECT_EQ(_pairInfo[0].nPairs, 0u);
  EXPECT_FALSE(std::filesystem::exists("tmp_RAI_data.dat"));
  EXPECT_NE(out.find("\r  Found 0 pairs                     \n"), std::string::npos);
  EXPECT_TRUE(out.ends_with(std::string("\r") + std::string(77, ' ') + "\r"));
}

TEST_F(GridAndPairs, TruncatedFileIsAClearError) {
  const std::vector<Return> returns = {{50, 0, 0, 10, 50}, {60, 0, 0, 10, 70}};
  keldaro_test::Bytes file = vordix_test::format1File(returns, 1, 0, 0, 100, 0, 100);
  file.resize(file.size() - 5);
  keldaro_test::writeFile("data.las", file);
  GridIndex g;
  RecordAttributes a;
  EXPECT_EXIT(
      {
        keldaro_test::stdoutToStderr();
        buildGridIndex("data.las", runPairingSettings(), g, a);
      },
      testing::ExitedWithCode(255),
      "File data.las holds 1 whole point records after byte 227, but its header announces 2");
}

}  // namespace

namespace {

// The pair order written out pass by pass, as a plain single-threaded sweep:
// pass 0 within cells, then the ten neighbour passes, each over its cells in
// row-major order.
std::vector<std::pair<uint32_t, uint32_t>> referenceOrder(const GridIndex& g) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  auto test = [&](uint32_t a, uint32_t b) {
    const double dt = std::fabs(g.t[a] - g.t[b]);
    if (dt > _minTimeBWSwaths && dt < _maxTimeBWSwaths &&
        Distance3D(g.x[a], g.y[a], g.z[a], g.x[b], g.y[b], g.z[b]) <= _maxPairDist) {
      out.push_back({g.fileIndex[a], g.fileIndex[b]});
    }
  };
  const int64_t rows = g.nrows, cols = g.ncols;
  auto cell = [&](int64_t r, int64_t c) {
    return cellSpan(g, static_cast<uint32_t>(r), static_cast<uint32_t>(c));
  };
  auto between = [&](int64_t r, int64_t c, int64_t nr, int64_t nc) {
    const CellSpan a = cell(r, c), b = cell(nr, nc);
    for (uint32_t i = a.start; i < a.start + a.count; ++i) {
      for (uint32_t j = b.start; j < b.start + b.count; ++j) test(i, j);
    }
  };
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      const CellSpan s = cell(r, c);
      for (uint32_t a = 1; a < s.count; ++a) {
        for (uint32_t b = 0; b < a; ++b) test(s.start + a, s.start + b);
      }
    }
  }
  const int64_t d[4][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}};
  for (const auto& n : d) {
    for (int64_t r = 1; rows >= 2 && cols >= 3 && r < rows; ++r) {
      for (int64_t c = 1; c < cols - 1; ++c) between(r, c, r + n[0], c + n[1]);
    }
  }
  for (int64_t r = 1; r < rows; ++r) between(r, 0, r - 1, 0);
  for (int64_t r = 1; cols >= 2 && r < rows; ++r) between(r, 0, r - 1, 1);
  for (int64_t c = 0; c + 1 < cols; ++c) between(0, c, 0, c + 1);
  for (int64_t r = 1; cols >= 2 && r < rows; ++r) between(r, cols - 1, r, cols - 2);
  for (int64_t r = 1; cols >= 2 && r < rows; ++r) between(r, cols - 1, r - 1, cols - 2);
  for (int64_t r = 1; cols >= 2 && r < rows; ++r) between(r, cols - 1, r - 1, cols - 1);
  return out;
}

TEST_F(GridAndPairs, ParallelSweepKeepsThePassOrderOnALargeFile) {
  // 60,000 returns of three passes over a 40 x 30 area: enough for two bands.
  std::vector<Return> returns;
  uint64_t state = 12345;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>((state >> 33) % 100000);
  };
  for (int k = 0; k < 60000; ++k) {
    returns.push_back({next() % 4000, next() % 3000, next() % 50, 1, (k % 3) * 20.0 + k * 1e-4});
  }
  const Pairs found = pairsOf(returns, 0, 40, 0, 30);
  EXPECT_GT(found.size(), 10000u);
  EXPECT_EQ(found, referenceOrder(grid));
}

}  // namespace

namespace {

TEST_F(GridAndPairs, APairMemberTooFarFromTheSensorStopsTheRun) {
  // The sensor flies 70,000 units up: no range fits 16 bits.
  _rd = {{0, 0, 70000, 0}, {100, 0, 70000, 100}};
  _maxPairDist = 1000;
  _resolution = 1000;
  const std::vector<Return> returns = {{50, 0, 0, 10, 50}, {70, 0, 0, 20, 70}};
  keldaro_test::writeFile("far.las", vordix_test::format1File(returns, 1, 0, 0, 100, 0, 100));
  _pairInfo.assign(1, pairStruct{"far.las", "tmp_RAI_far.dat", 0, -1.0});
  EXPECT_EXIT(
      {
        keldaro_test::stdoutToStderr();
        pairDataToFile(0);
      },
      testing::ExitedWithCode(255),
      "A return of far.las lies 70000.0 units from the sensor: ranges of 65,535.5 units or more "
      "cannot be stored. The trajectory and the LAS coordinates probably do not share one "
      "coordinate system or unit\n$");
}

}  // namespace

namespace {

// The working arrays of one file are reused by the next when it is about as
// large: a smaller file (over half the bytes) after a larger one gives the
// bytes and text it gives when paired alone.
TEST_F(GridAndPairs, AFileAfterALargerOneGivesTheBytesOfItsOwnRun) {
  // A hole from 2 s to 100 s: the returns placed in it are counted.
  _rd = {{0, 0, 1000, 0}, {1, 0, 1000, 1}, {2, 0, 1000, 2}, {100, 0, 1000, 100}};
  // Returns 30 cm apart along x, passes at 20 s and 60 s; every fifth one
  // after the trajectory (not placed).
  auto survey = [](int count, uint16_t intensity) {
    std::vector<Return> returns;
    for (int k = 0; k < count; ++k) {
      const double t = k % 5 == 4 ? 150 : (k % 2 == 0 ? 20 : 60) + k * 0.01;
      returns.push_back({k * 30, (k % 3) * 20, k % 7, static_cast<uint16_t>(intensity + k), t});
    }
    return returns;
  };
  keldaro_test::writeFile("large.las",
                          vordix_test::format1File(survey(40, 100), 0.01, 0, 0, 12, 0, 1));
  keldaro_test::writeFile("small.las",
                          vordix_test::format1File(survey(25, 900), 0.01, 0, 0, 8, 0, 1));
  struct Run {
    std::string out, err;
    uint32_t pairs;
    keldaro_test::Bytes rai, values;
  };
  // Pairs the files of table and then small.las; returns the run of small.las.
  auto pairSmallAfter = [](std::vector<pairStruct> table) {
    _pairInfo = table;
    _pairInfo.push_back({"small.las", "tmp_RAI_small.dat", 0, -1.0});
    Run run;
    for (size_t k = 0; k < _pairInfo.size(); ++k) {
      testing::internal::CaptureStderr();
      run.out = keldaro_test::stdoutOf([k] { pairDataToFile(static_cast<uint16_t>(k)); });
      run.err = testing::internal::GetCapturedStderr();
    }
    releasePairs();
    run.pairs = _pairInfo.back().nPairs;
    run.rai = keldaro_test::readFile("tmp_RAI_small.dat");
    run.values = keldaro_test::readFile("tmp_RET_small.dat");
    return run;
  };
  const Run alone = pairSmallAfter({});
  const Run after = pairSmallAfter({{"large.las", "tmp_RAI_large.dat", 0, -1.0}});
  ASSERT_GT(_pairInfo[0].nPairs, alone.pairs);
  ASSERT_GT(alone.pairs, 0u);
  EXPECT_NE(alone.err.find("lie across holes"), std::string::npos) << alone.err;
  EXPECT_EQ(after.out, alone.out);
  EXPECT_EQ(after.err, alone.err);
  EXPECT_EQ(after.pairs, alone.pairs);
  EXPECT_TRUE(after.rai == alone.rai);
  EXPECT_TRUE(after.values == alone.values);
}

}  // namespace

namespace {

// The squared bound the sweep compares with: every sum of squares up to it
// has a root within the distance, the next double above it has not.
TEST(PairDistance, SquareBoundMeetsTheRootAtTheEdge) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> distances = {0,      1,     0.1,     0.5,   1.5,     2,    3.3, 1e-300,
                                   5e-324, 1e154, 1.4e154, 1e200, 1.7e308, kInf, -1,  -kInf};
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> any(0, 20);
  for (int n = 0; n < 20000; ++n) distances.push_back(any(rng));
  for (const double d : distances) {
    SCOPED_TRACE(d);
    const double bound = largestSquareWithin(d);
    if (d < 0) {
      EXPECT_EQ(bound, -kInf);
      continue;
    }
    EXPECT_LE(std::sqrt(bound), d);
    if (bound != kInf) {
      EXPECT_GT(std::sqrt(std::nextafter(bound, kInf)), d);
    }
  }
}

}  // namespace
