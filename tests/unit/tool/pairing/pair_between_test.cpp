#include "pairing/pair_between.h"

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pairing/grid_index.h"
#include "pairing/pair_data.h"
#include "pairing/pair_search.h"
#include "tool_fixture.h"

namespace {

using vordix_test::Return;
using vordix_test::ToolTest;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

class PairsBetweenFiles : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    _minTimeBWSwaths = 10;
    _maxTimeBWSwaths = 100;
  }

  // Indexes the returns as one file whose header has the given bounds.
  void index(const std::string& name, const std::vector<Return>& returns, double minX, double maxX,
             double minY, double maxY, GridIndex& grid) {
    keldaro_test::writeFile(name,
                            vordix_test::format1File(returns, 0.01, 0, minX, maxX, minY, maxY));
    RecordAttributes attributes;
    keldaro_test::stdoutOf([&] { buildGridIndex(name, runPairingSettings(), grid, attributes); });
  }

  // The pairs within a grid, as unordered pairs of the returns' ids.
  static void within(const GridIndex& grid, const std::vector<uint32_t>& ids, Pairs& out) {
    PairSequence pairs;
    searchPairs(grid, runPairingSettings(), pairs);
    pairs.forEach([&](const PairIds& p) {
      out.push_back(std::minmax(ids[grid.fileIndex[p.first]], ids[grid.fileIndex[p.second]]));
    });
  }
};

// Two passes over the same ground, 60 s apart, on both sides of the origin.
std::vector<Return> twoPasses() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> x(-2000, 2000), y(-1000, 3000), z(0, 60);
  std::vector<Return> returns;
  for (int k = 0; k < 4000; ++k) {
    returns.push_back({x(rng), y(rng), z(rng), 100, (k % 2 == 0 ? 1000.0 : 1060.0) + k * 1e-3});
  }
  return returns;
}

// Cut into two files anywhere, with headers wider than their returns or not, the pairs within
// each file and between them are those of the one file, each once.
TEST_F(PairsBetweenFiles, TwoPartsGiveThePairsOfTheWholeEachOnce) {
  struct Case {
    const char* what;
    double radius;
    bool byX;       // cut along x (else along y)
    double cut;     // world units
    double widenB;  // the second file's header bounds lie this far beyond its returns
  };
  const Case cases[] = {
      {"cut inside a cell", 1.0, true, 3.37, 0.0},
      {"cut on a cell edge, radius above the distance", 1.5, false, 0.0, 0.0},
      {"the second header wider, its grid shifted", 1.0, true, -4.2, 2.5},
      {"cut along y, fine cells", 1.0, false, 11.05, 0.7},
  };
  const std::vector<Return> all = twoPasses();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _maxPairDist = 1.0;
    _resolution = c.radius;
    std::vector<uint32_t> everyId(all.size());
    for (uint32_t k = 0; k < all.size(); ++k) everyId[k] = k;
    GridIndex whole;
    index("whole.las", all, -20, 20, -10, 30, whole);
    Pairs expected;
    within(whole, everyId, expected);

    std::vector<Return> part[2];
    std::vector<uint32_t> ids[2];
    for (uint32_t k = 0; k < all.size(); ++k) {
      const double v = (c.byX ? all[k].x : all[k].y) * 0.01;
      const int side = v < c.cut ? 0 : 1;
      part[side].push_back(all[k]);
      ids[side].push_back(k);
    }
    GridIndex a, b;
    index("a.las", part[0], c.byX ? -20 : -20, c.byX ? c.cut : 20, c.byX ? -10 : -10,
          c.byX ? 30 : c.cut, a);
    index("b.las", part[1], (c.byX ? c.cut : -20) - c.widenB, 20 + c.widenB,
          (c.byX ? -10 : c.cut) - c.widenB, 30 + c.widenB, b);
    Pairs got;
    within(a, ids[0], got);
    within(b, ids[1], got);
    const size_t ownPairs = got.size();
    PairsBetween between;
    searchPairsBetween(a, b, runPairingSettings(), between);
    between.consume([&](const PairIds& p) {
      got.push_back(std::minmax(ids[0][a.fileIndex[p.first]], ids[1][b.fileIndex[p.second]]));
    });
    EXPECT_GT(got.size(), ownPairs) << "pairs straddle the cut";
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

TEST(ExtentsMeet, WithinTheMarginOrWithoutNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(extentsMeet(0, 0, 10, 10, 10.5, 0, 20, 10, 1));   // a gap below the margin
  EXPECT_FALSE(extentsMeet(0, 0, 10, 10, 11.5, 0, 20, 10, 1));  // a wider gap
  EXPECT_TRUE(extentsMeet(0, 0, 10, 10, 11, 11, 20, 20, 1));    // corner to corner
  EXPECT_FALSE(extentsMeet(0, 0, 10, 10, 0, -30, 10, -12, 1));  // south of it
  EXPECT_TRUE(extentsMeet(nan, 0, 10, 10, 50, 50, 60, 60, 1));  // no usable bounds
}

}  // namespace
