#include "raster/line_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/raster_grid.h"

namespace {

// Point format 1 records (28 bytes): raw X, Y in units of 0.01, intensity,
// return number, PointSourceID.
struct Record {
  double x, y;
  uint16_t intensity;
  uint8_t returnNumber;
  uint16_t line;
};

std::vector<unsigned char> records(const std::vector<Record>& list) {
  std::vector<unsigned char> bytes(list.size() * 28, 0);
  for (size_t k = 0; k < list.size(); ++k) {
    unsigned char* rec = bytes.data() + k * 28;
    const int32_t x = static_cast<int32_t>(std::lround(list[k].x * 100));
    const int32_t y = static_cast<int32_t>(std::lround(list[k].y * 100));
    std::memcpy(rec + LAS_RECORD_X, &x, 4);
    std::memcpy(rec + LAS_RECORD_Y, &y, 4);
    std::memcpy(rec + LAS_RECORD_INTENSITY, &list[k].intensity, 2);
    rec[14] = static_cast<unsigned char>(list[k].returnNumber | 2 << 3);
    std::memcpy(rec + 18, &list[k].line, 2);
  }
  return bytes;
}

LAS12Header header() {
  LAS12Header h{};
  h.XScaleFactor = h.YScaleFactor = h.ZScaleFactor = 0.01;
  return h;
}

TEST(LineRaster, GivesTheMeanOfFirstReturnsBeforeAndAfter) {
  // Four cells of 10 in a row, north up: line 1 at 100 over cells 0 and 1,
  // line 2 at 300 over cells 1 and 2, cell 3 empty; one cell of a second row
  // to the south.
  LineRaster raster(RasterGrid{.minX = 0, .maxY = 20, .cell = 10, .cols = 4, .rows = 2});
  std::vector<unsigned char> bytes = records({
      {1, 19, 100, 1, 1},
      {12, 15, 100, 1, 1},
      {13, 15, 300, 1, 2},
      {14, 15, 300, 0, 2},   // return number 0 counts as first
      {15, 15, 9000, 2, 2},  // not a first return
      {25, 15, 300, 1, 2},
      {5, 5, 50, 1, 1},     // the southern row
      {55, 15, 777, 1, 1},  // outside the grid
  });
  // The cells in two parts, as two threads take them; then the records are
  // "normalised": line 2 halved, so that the lines agree after.
  std::vector<uint32_t> cells(8);
  std::vector<uint16_t> before(8);
  raster.findCells(bytes.data(), 0, 3, 28, *pointLayout(1), header(), cells.data(), before.data());
  raster.findCells(bytes.data(), 3, 8, 28, *pointLayout(1), header(), cells.data(), before.data());
  for (size_t k = 0; k < 8; ++k) {
    uint16_t line = 0, intensity = 0;
    std::memcpy(&line, bytes.data() + k * 28 + 18, 2);
    std::memcpy(&intensity, bytes.data() + k * 28 + LAS_RECORD_INTENSITY, 2);
    intensity = static_cast<uint16_t>(line == 2 ? intensity / 3 : intensity);
    std::memcpy(bytes.data() + k * 28 + LAS_RECORD_INTENSITY, &intensity, 2);
  }
  raster.addChunk(bytes.data(), 8, 28, *pointLayout(1), cells.data(), before.data());

  const RasterImages in = raster.beforeImages();
  ASSERT_EQ(in.mean.size(), 8u);
  EXPECT_FLOAT_EQ(in.mean[0], 100.0f);
  EXPECT_FLOAT_EQ(in.mean[1], (100.0f + 300 + 300) / 3);
  EXPECT_FLOAT_EQ(in.mean[2], 300.0f);
  EXPECT_TRUE(std::isnan(in.mean[3]));
  EXPECT_FLOAT_EQ(in.mean[4], 50.0f);
  // A return or two a line: too few for a seam figure anywhere.
  for (const float v : in.seam) EXPECT_TRUE(std::isnan(v));

  const RasterImages out = raster.afterImages();
  EXPECT_FLOAT_EQ(out.mean[1], 100.0f);
  EXPECT_FLOAT_EQ(out.mean[2], 100.0f);
  EXPECT_TRUE(std::isnan(out.mean[3]));
}

// Ten first returns a line per covered cell: blocks of 2 x 2 cells give a
// line the 16 a seam wants. The seam figure of a block is the median over
// its pairs of lines of the relative difference of their means.
TEST(LineRaster, GivesEachBlockOfCellsTheMedianDifferenceOfItsLinesMeans) {
  LineRaster raster(RasterGrid{.minX = 0, .maxY = 10, .cell = 10, .cols = 4, .rows = 1});
  std::vector<Record> list;
  for (int k = 0; k < 10; ++k) {
    for (const Record& r :
         {Record{5, 5, 100, 1, 1}, Record{15, 5, 100, 1, 1}, Record{15, 5, 300, 1, 2},
          Record{25, 5, 300, 1, 2}, Record{5, 5, 200, 1, 3}}) {
      list.push_back(r);
    }
  }
  std::vector<unsigned char> bytes = records(list);
  const size_t n = list.size();
  std::vector<uint32_t> cells(n);
  std::vector<uint16_t> before(n);
  raster.findCells(bytes.data(), 0, n, 28, *pointLayout(1), header(), cells.data(), before.data());
  raster.addChunk(bytes.data(), static_cast<uint32_t>(n), 28, *pointLayout(1), cells.data(),
                  before.data());
  EXPECT_EQ(raster.seamBlock(), 2u);
  const RasterImages in = raster.beforeImages();
  // Cells 0 and 1: lines at 100, 300 and 200: differences 1, 2/3 and 0.4.
  EXPECT_FLOAT_EQ(in.seam[0], 2.0f / 3);
  EXPECT_FLOAT_EQ(in.seam[1], 2.0f / 3);
  // Cells 2 and 3: line 2 alone; cell 3 has no return.
  EXPECT_TRUE(std::isnan(in.seam[2]));
  EXPECT_TRUE(std::isnan(in.seam[3]));
}

// Blocks of 2 x 2 cells again: lines 1 and 2 meet in both blocks, line 3
// in the first alone. A pair's figure is the median over the blocks both
// lines count in of the relative difference of their means, before and
// after (line 2 halved).
TEST(LineRaster, GivesEachPairOfLinesTheMedianOverTheBlocksTheyShare) {
  LineRaster raster(RasterGrid{.minX = 0, .maxY = 10, .cell = 10, .cols = 4, .rows = 1});
  std::vector<Record> list;
  for (int k = 0; k < 10; ++k) {
    for (const Record& r :
         {Record{5, 5, 100, 1, 1}, Record{15, 5, 100, 1, 1}, Record{25, 5, 100, 1, 1},
          Record{35, 5, 100, 1, 1}, Record{5, 5, 300, 1, 2}, Record{15, 5, 300, 1, 2},
          Record{25, 5, 100, 1, 2}, Record{35, 5, 100, 1, 2}, Record{5, 5, 200, 1, 3},
          Record{25, 5, 200, 2, 3}}) {  // not a first return: line 3 misses block 2
      list.push_back(r);
    }
  }
  std::vector<unsigned char> bytes = records(list);
  const size_t n = list.size();
  std::vector<uint32_t> cells(n);
  std::vector<uint16_t> before(n);
  raster.findCells(bytes.data(), 0, n, 28, *pointLayout(1), header(), cells.data(), before.data());
  for (size_t k = 0; k < n; ++k) {
    if (list[k].line != 2) continue;
    const auto halved = static_cast<uint16_t>(list[k].intensity / 2);
    std::memcpy(bytes.data() + k * 28 + LAS_RECORD_INTENSITY, &halved, 2);
  }
  raster.addChunk(bytes.data(), static_cast<uint32_t>(n), 28, *pointLayout(1), cells.data(),
                  before.data());
  ASSERT_EQ(raster.seamBlock(), 2u);
  const LinePairSeams seams = raster.pairSeams();
  ASSERT_EQ(seams.pairs().size(), 3u);
  const double step = 0.5 / LinePairSeams::kScale;
  const struct {
    uint16_t a, b;
    uint64_t blocks;
    double before, after;
  } cases[] = {
      // Block 1: 100 against 300 (1), then 150 (0.4); block 2: 100 against
      // 100 (0), then 50 (2/3).
      {1, 2, 2, 0.5, (0.4 + 2.0 / 3) / 2},
      {1, 3, 1, 2.0 / 3, 2.0 / 3},
      {2, 3, 1, 0.4, 2.0 / 7},
  };
  for (size_t k = 0; k < 3; ++k) {
    const PairSeam p = pairSeam(seams.pairs()[k]);
    EXPECT_EQ(p.a, cases[k].a);
    EXPECT_EQ(p.b, cases[k].b);
    EXPECT_EQ(p.blocks, cases[k].blocks) << k;
    EXPECT_NEAR(p.before, cases[k].before, step) << k;
    EXPECT_NEAR(p.after, cases[k].after, step) << k;
  }
}

TEST(RasterGrid, KeepsTheLongerSideNearAThousandCellsAndEightReturnsACell) {
  struct Case {
    double minX, minY, maxX, maxY;
    uint64_t returns;
    double cell;
    uint32_t cols, rows;
  };
  for (const Case c : {
           // The longer side: 10,000 / 1,000 = 10.
           Case{0, 0, 10000, 500, 10000000, 10, 1001, 51},
           // The density: sqrt(8 * 100 * 100 / 100) = 28.3, rounded up to 50.
           Case{0, 0, 100, 100, 100, 50, 3, 3},
           // Edges snapped to whole cells: sqrt(8 * 100) = 28.3, 50.
           Case{1005, 2003, 1095, 2093, 81, 50, 2, 2},
           // Returns of one return a cell's spacing: sqrt(8) = 2.8, 5.
           Case{0, 0, 20, 10, 200, 5, 5, 3},
       }) {
    SCOPED_TRACE(c.returns);
    const RasterGrid g = rasterGridFor(c.minX, c.minY, c.maxX, c.maxY, c.returns);
    EXPECT_EQ(g.cell, c.cell);
    EXPECT_EQ(g.cols, c.cols);
    EXPECT_EQ(g.rows, c.rows);
    uint32_t cell = 0;
    EXPECT_TRUE(g.cellOf(c.maxX, c.minY, cell));
    EXPECT_TRUE(g.cellOf(c.minX, c.maxY, cell));
    EXPECT_EQ(cell, 0u);
  }
  EXPECT_EQ(rasterGridFor(NAN, 0, 1, 1, 10).cells(), 0u);
  EXPECT_EQ(rasterGridFor(5, 0, 1, 1, 10).cells(), 0u);
  EXPECT_EQ(roundUpToNiceStep(0.03), 0.05);
  EXPECT_EQ(roundUpToNiceStep(7), 10);
}

TEST(RasterGrid, PlacesPositionsAsTheFloorOfTheirCellCoordinates) {
  const RasterGrid g{.minX = 100, .maxY = 50, .cell = 5, .cols = 4, .rows = 3};
  // The west and north edges belong to the grid; the east and south edges,
  // a hair inside and beyond, part of a cell outside, and not-a-number.
  const double tiny = 1e-9;
  const double xs[] = {100, 100 - tiny, 97.5, 100 + tiny, 104.99,
                       105, 119.999,    120,  120 + tiny, NAN};
  const double ys[] = {50, 50 + tiny, 52.5, 49.99, 45, 35 + tiny, 35, 35 - tiny, NAN};
  for (const double x : xs) {
    for (const double y : ys) {
      const double c = std::floor((x - g.minX) * (1.0 / g.cell));
      const double r = std::floor((g.maxY - y) * (1.0 / g.cell));
      const bool inside = c >= 0 && c < g.cols && r >= 0 && r < g.rows;
      uint32_t cell = UINT32_MAX;
      ASSERT_EQ(g.cellOf(x, y, cell), inside) << x << " " << y;
      if (inside) {
        EXPECT_EQ(cell, static_cast<uint32_t>(r * g.cols + c)) << x << " " << y;
      }
    }
  }
}

}  // namespace
