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

TEST(LineRaster, GivesTheMeanOfFirstReturnsAndTheLinesRelativeDifference) {
  // Four cells of 10 in a row, north up: line 1 at 100 over cells 0 and 1,
  // line 2 at 300 over cells 1 and 2, cell 3 empty; one cell of a second row
  // to the south.
  RasterGrid grid;
  grid.minX = 0;
  grid.maxY = 20;
  grid.cell = 10;
  grid.cols = 4;
  grid.rows = 2;
  LineRaster raster(grid);
  const std::vector<unsigned char> bytes = records({
      {1, 19, 100, 1, 1},
      {12, 15, 100, 1, 1},
      {13, 15, 300, 1, 2},
      {14, 15, 300, 0, 2},   // return number 0 counts as first
      {15, 15, 9000, 2, 2},  // not a first return
      {25, 15, 300, 1, 2},
      {5, 5, 50, 1, 1},      // the southern row
      {55, 15, 777, 1, 1},   // outside the grid
  });
  raster.addFirstReturns(bytes.data(), 8, 28, *pointLayout(1), header());
  const RasterImages images = raster.images();
  ASSERT_EQ(images.mean.size(), 8u);
  EXPECT_FLOAT_EQ(images.mean[0], 100.0f);
  EXPECT_FLOAT_EQ(images.mean[1], (100.0f + 300 + 300) / 3);
  EXPECT_FLOAT_EQ(images.mean[2], 300.0f);
  EXPECT_TRUE(std::isnan(images.mean[3]));
  EXPECT_FLOAT_EQ(images.mean[4], 50.0f);
  // (300 - 100) / ((300 + 100) / 2), only where both lines are.
  EXPECT_FLOAT_EQ(images.seam[1], 1.0f);
  for (const size_t c : {0, 2, 3, 4}) EXPECT_TRUE(std::isnan(images.seam[c])) << c;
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

}  // namespace
