#include "qc_page/verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The first line says whether the seams improved and names the warnings
// that put the model in doubt, first.
TEST(Verdict, TrustsTheModelOnlyWhenTheSeamsImproveAndNoWarningDoubtsIt) {
  SeamFigures seams;
  seams.all = {1000, 0.2, 0.08, 0.05};
  const GainModel model;
  GainChecks checks;
  checks.done = true;
  checks.heldOut = {500, 0.081, 0.06};
  std::vector<pairStruct> files(2);
  files[0].nPairs = 10;
  files[1].nPairs = 0;
  const std::string unstable = "gain model: fitted on the two colours ...; the fit is unstable";
  struct Case {
    std::vector<std::string> warnings;
    double after;
    const char* says;
  };
  const Case cases[] = {
      {{"a.las: 12 returns lie across holes"}, 0.05, "the model can be trusted"},
      {{"a.las: 12 returns lie across holes", unstable},
       0.05,
       "do not trust the model yet (1 warning says so): </span>gain model: fitted"},
      {{}, 0.3, "do not trust the model yet: the seams did not improve"},
  };
  for (const Case& c : cases) {
    seams.all.after = c.after;
    const std::string line = verdictLine(seams, &model, &checks, files, c.warnings);
    SCOPED_TRACE(line);
    EXPECT_NE(line.find(c.says), std::string::npos);
    EXPECT_NE(line.find("(held out 0.06)"), std::string::npos);
    EXPECT_NE(line.find("2 files (1 without pairs)"), std::string::npos);
  }
  // Without a gain model: the figure of the range exponent.
  const std::string plain = verdictLine(seams, nullptr, nullptr, files, {});
  EXPECT_NE(plain.find("0.2 &#8594; 0.08</b> with the range exponent"), std::string::npos);
}

}  // namespace
