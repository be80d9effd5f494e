#include "raster/line_pair_seams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Counts add in any order; the median is the middle block's bin, or the
// mean of the two middle ones; figures above 2 cannot occur and clamp.
TEST(LinePairSeams, MergesInAnyOrderAndGivesTheMedianOfTheBlocks) {
  LinePairSeams one, other, all;
  one.add(7, 3, 0.1, 0.02);
  one.add(3, 7, 0.3, 0.04);
  other.add(3, 7, 0.2, 0.06);
  other.add(1, 2, 0.5, 5.0);
  all.merge(other);
  all.merge(one);
  ASSERT_EQ(all.pairs().size(), 2u);
  EXPECT_EQ(all.pairs()[0].a, 1);
  const PairSeam p = pairSeam(all.pairs()[1]);
  EXPECT_EQ(p.a, 3);
  EXPECT_EQ(p.b, 7);
  EXPECT_EQ(p.blocks, 3u);
  EXPECT_NEAR(p.before, 0.2, 0.5 / LinePairSeams::kScale);
  EXPECT_NEAR(p.after, 0.04, 0.5 / LinePairSeams::kScale);
  all.add(3, 7, 0.4, 0.08);
  const PairSeam even = pairSeam(all.pairs()[1]);
  EXPECT_NEAR(even.before, 0.25, 0.5 / LinePairSeams::kScale);
  EXPECT_EQ(pairSeam(all.pairs()[0]).after, 2.0);
  EXPECT_TRUE(std::isnan(pairSeam(LinePairSeams::Pair{1, 2, {}, {}}).before));
}

}  // namespace
