#include "qc_page/line_seams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Line 1 overlaps 2, 3, 4 and 5; each pair's after figure is its second
// line's number / 100, so 5 is the worst; 6 overlaps none.
LinePairSeams fiveOverlaps() {
  LinePairSeams seams;
  for (const uint16_t other : {3, 5, 2, 4}) seams.add(other, 1, 0.5, other / 100.0);
  seams.add(2, 3, 0.25, 0.25);
  return seams;
}

TEST(LineSeams, NamesTheWorstOverlapsFirstAndCountsTheRest) {
  const std::vector<PairSeam> worst = pairSeamsWorstFirst(fiveOverlaps());
  ASSERT_EQ(worst.size(), 5u);
  EXPECT_EQ(worst[0].a, 2);  // 2-3 at 0.25
  EXPECT_EQ(worst[1].b, 5);
  const std::string one = overlapsCell(worst, 1);
  const size_t five = one.find(">5</a>"), four = one.find(">4</a>"), three = one.find(">3</a>");
  ASSERT_NE(five, std::string::npos) << one;
  EXPECT_LT(five, four);
  EXPECT_LT(four, three);
  EXPECT_EQ(one.find(">2</a>"), std::string::npos) << one;
  EXPECT_NE(one.find("and 1 more"), std::string::npos) << one;
  EXPECT_NE(one.find("0.500 &#8594; 0.050"), std::string::npos) << one;
  EXPECT_EQ(overlapsCell(worst, 6), "&#8211;");
}

TEST(LineSeams, DrawsTheMatrixOnlyWhereTheLinesAreFew) {
  const std::vector<PairSeam> worst = pairSeamsWorstFirst(fiveOverlaps());
  const std::string matrix = seamMatrix(worst, {1, 2, 3, 4, 5});
  // Each pair twice (both halves of the matrix), blank on the diagonal and
  // where lines share no block.
  EXPECT_EQ(count(matrix, "&#8594;"), 10u);
  EXPECT_EQ(count(matrix, "<td></td>"), 25u - 10u);
  EXPECT_EQ(count(matrix, "<tr>"), 6u);
  std::vector<uint16_t> many;
  for (uint16_t id = 1; id <= kMatrixLines + 1; ++id) many.push_back(id);
  EXPECT_EQ(seamMatrix(worst, many), "");
  EXPECT_EQ(seamMatrix({}, {1, 2}), "");
}

}  // namespace
