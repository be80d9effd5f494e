// The normalised writer on files built in code.
#include "output/normalize_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "pairing/pair_data.h"
#include "pairing/pair_store.h"
#include "pairing/return_values.h"
#include "tool_fixture.h"

namespace {

using vordix_test::Return;

class NormalizeWriter : public vordix_test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    _minTimeBWSwaths = 10;
    _maxTimeBWSwaths = 100;
  }
  // Pairing keeps the pairs in memory for the model: none outlives a test.
  void TearDown() override {
    releasePairs();
    ToolTest::TearDown();
  }
};

TEST_F(NormalizeWriter, TakesTheReturnValuesThePairingKeptAndGetsTheSameBytes) {
  _rd = {{0, 0, 1000, 55}, {100, 0, 1000, 100}};
  _maxPairDist = 1000;
  _resolution = 1000;
  // Record 0 precedes the trajectory; the others are placed at various angles.
  const std::vector<Return> returns = {
      {50, 0, 0, 10, 50}, {60, 300, 0, 2000, 70}, {70, -90, 5, 3000, 90}, {20, 40, 0, 4000, 95}};
  keldaro_test::writeFile("data.las", vordix_test::format1File(returns, 1, 0, 0, 100, -100, 400));
  _pairInfo.assign(1, pairStruct{"data.las", "tmp_RAI_data.dat", 0, -1.0});
  keldaro_test::stdoutOf([] { pairDataToFile(0); });
  ASSERT_EQ(keldaro_test::readFile("tmp_RET_data.dat").size(), 4 * sizeof(ReturnValues));
  _meanRange = 1000;
  _normFactor = 1.5;
  auto normalized = [] {
    keldaro_test::stdoutOf([] {
      beginNormalization();
      normalizeFile(0);
      endNormalization();
    });
    return keldaro_test::readFile("data_NormI.las");
  };
  const keldaro_test::Bytes kept = normalized();
  EXPECT_FALSE(std::filesystem::exists("tmp_RET_data.dat"));  // read once, then removed
  EXPECT_EQ(normalized(), kept);                              // computed anew: the same bytes
  // A file of that name that this run did not write is never read.
  keldaro_test::writeFile("tmp_RET_data.dat", keldaro_test::Bytes(4 * sizeof(ReturnValues), 7));
  EXPECT_EQ(normalized(), kept);
  EXPECT_TRUE(std::filesystem::exists("tmp_RET_data.dat"));
  // Without outputs (-n) the pairing keeps nothing for the writer.
  std::filesystem::remove("tmp_RET_data.dat");
  _skipNormalizationFlag = 0;
  keldaro_test::stdoutOf([] { pairDataToFile(0); });
  EXPECT_FALSE(std::filesystem::exists("tmp_RET_data.dat"));
}

}  // namespace
