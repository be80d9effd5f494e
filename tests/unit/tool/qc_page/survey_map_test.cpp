#include "qc_page/survey_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qc_page/map_overlay.h"

namespace {

TEST(SurveyMap, RanksFilesWorstFirstWithThoseWithoutPairsLast) {
  SeamFigures seams;
  seams.files = {
      {10, 0.3, 0.1, 0.02}, {0, NAN, NAN, NAN}, {10, 0.3, 0.2, 0.05}, {10, 0.3, 0.15, NAN}};
  // Under the gain model: 0.05, 0.02, then the two without a figure in list
  // order; under the exponent alone: 0.2, 0.15, 0.1.
  EXPECT_EQ(filesWorstFirst(seams, 4, true), (std::vector<size_t>{2, 0, 1, 3}));
  EXPECT_EQ(filesWorstFirst(seams, 4, false), (std::vector<size_t>{2, 3, 0, 1}));
}

// Two files side by side on one map: each pixel the mean of the cells in it,
// empty where neither file has a value.
TEST(SurveyMap, PutsEveryFileOnOneGrid) {
  FileImages west, east;
  west.grid = {0, 10, 5, 2, 2};
  west.before.mean = {1, 2, 3, NAN};
  east.grid = {10, 10, 5, 2, 2};
  east.before.mean = {5, 6, 7, 8};
  const Mosaic m = surveyMosaic({west, east}, 4);
  EXPECT_EQ(m.grid.cols, 4u);
  EXPECT_EQ(m.grid.rows, 2u);
  EXPECT_EQ(m.before.mean[0], 1.0f);
  EXPECT_EQ(m.before.mean[3], 6.0f);
  EXPECT_TRUE(std::isnan(m.before.mean[5]));
  EXPECT_EQ(m.before.mean[7], 8.0f);
  // At half the resolution a pixel takes the mean of four cells.
  const Mosaic coarse = surveyMosaic({west, east}, 2);
  EXPECT_EQ(coarse.grid.cols, 2u);
  EXPECT_FLOAT_EQ(coarse.before.mean[0], 2.0f);
  EXPECT_FLOAT_EQ(coarse.before.mean[1], 6.5f);
}

TEST(SurveyMap, OutlinesALineOverManyFilesByOneHull) {
  const LineFootprint a{7, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}};
  const LineFootprint b{7, {{2, 0}, {4, 0}, {4, 1}, {2, 1}, {3, 0.5}}};
  const LineFootprint c{9, {{0, 5}}};
  const std::vector<LineFootprint> merged = mergedFootprints({&a, &b, &c});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].line, 7);
  EXPECT_EQ(merged[0].hull, (std::vector<MapPoint>{{0, 0}, {4, 0}, {4, 1}, {0, 1}}));
  EXPECT_EQ(merged[1].hull.size(), 1u);
}

}  // namespace
