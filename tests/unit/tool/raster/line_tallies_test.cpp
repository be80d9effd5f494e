#include "raster/line_tallies.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A line's medians: intensities to about 0.1 %, the factor applied (the
// median of after / before, not the ratio of the medians) to about 0.02 %;
// a return with input 0 has no ratio, one with output 0 the smallest.
TEST(LineTallies, GivesEachLinesMediansWhateverTheOrderOfTheFiles) {
  struct Return {
    uint16_t line, before, after;
  };
  const Return first[] = {{9, 100, 80}, {9, 200, 170}, {9, 300, 330}, {9, 0, 7}, {3, 50, 0}};
  const Return second[] = {{3, 40, 60}, {3, 60, 90}, {9, 1000, 700}};
  LineTallies a, b;
  for (const Return& r : first) a.add(r.line, r.before, r.after);
  for (const Return& r : second) b.add(r.line, r.before, r.after);
  LineTallies ab = a, ba = b;
  ab.merge(b);
  ba.merge(a);
  ASSERT_EQ(ab.lines().size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(ab.lines()[k].id, ba.lines()[k].id);
    EXPECT_EQ(ab.lines()[k].ratio, ba.lines()[k].ratio);
    EXPECT_EQ(ab.lines()[k].before, ba.lines()[k].before);
  }
  const LineMedians three = lineMedians(ab.lines()[0]);
  EXPECT_EQ(three.id, 3);
  EXPECT_EQ(three.returns, 3u);
  EXPECT_NEAR(three.before, 50, 50 * 1e-3);
  EXPECT_NEAR(three.after, 60, 60 * 1e-3);
  EXPECT_NEAR(three.factor, 1.5, 1.5 * 2e-4);  // ratios: smallest, 1.5, 1.5
  // Line 9: ratios 0.8, 0.85, 1.1, 0.7 (the return of input 0 left out):
  // between 0.8 and 0.85; intensities 0, 100, 200, 300, 1000.
  const LineMedians nine = lineMedians(ab.lines()[1]);
  EXPECT_EQ(nine.returns, 5u);
  EXPECT_NEAR(nine.before, 200, 200 * 1e-3);
  EXPECT_GE(nine.factor, 0.8 * (1 - 2e-4));
  EXPECT_LE(nine.factor, 0.85 * (1 + 2e-4));
}

TEST(LineTallies, HasNoMediansWithoutReturns) {
  LineTallies t;
  t.add(1, 0, 0);
  const LineMedians m = lineMedians(t.lines()[0]);
  EXPECT_EQ(m.before, 0.0);
  EXPECT_TRUE(std::isnan(m.factor));
}

}  // namespace
