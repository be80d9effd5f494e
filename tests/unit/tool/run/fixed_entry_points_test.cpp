// The entry points kept for the tool's original interface that the run no
// longer calls (calc_RangeAndAngle, cmpMeanRange, normalizeIntensity) give,
// on the same inputs, the results of the steps the run takes instead, bit
// for bit.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/mean_range.h"
#include "output/normalize_writer.h"
#include "pairing/grid_index.h"
#include "pairing/pair_data.h"
#include "pairing/pair_memory.h"
#include "pairing/pair_store.h"
#include "tool_fixture.h"
#include "trajectory/range_angle.h"

namespace {

using vordix_test::Return;
using vordix_test::ToolTest;

const char* const kNames[] = {"a.las", "b.las"};

// Two passes 40 s apart over a strip, every return's twin 20 cm away; the
// first return of each file precedes the trajectory.
std::vector<Return> survey(int file) {
  std::vector<Return> returns;
  for (int k = 0; k < 40; ++k) {
    const int pass = k % 2;
    const double t = k == 0 ? 5 : 20 + pass * 40 + k * 0.05;
    const int spot = k / 2;
    returns.push_back({spot * 150 + pass * 20 + file * 7, (spot % 5) * 300 - 600,
                       (spot % 3) * 40 + pass * 10,
                       static_cast<uint16_t>(200 + 13 * k + 50 * file + 30 * pass), t});
  }
  return returns;
}

class FixedEntryPoints : public ToolTest {
 protected:
  void TearDown() override {
    releasePairs();
    ToolTest::TearDown();
  }
  // A fresh run state with the survey's files, trajectory and settings.
  void prepare(uint64_t pairMemory) {
    resetRunState();
    setMaxInMemoryPairBytes(pairMemory);
    _rd = {{0, -100, 1000, 10}, {50, 0, 1100, 60}, {100, 100, 1050, 110}};
    _maxPairDist = 1;
    _resolution = 1;
    _minTimeBWSwaths = 10;
    _maxTimeBWSwaths = 100;
    _normFactor = 1.37;
    _pairInfo.clear();
    for (int file = 0; file < 2; ++file) {
      keldaro_test::writeFile(kNames[file],
                              vordix_test::format1File(survey(file), 0.01, 0, -1, 30, -7, 7));
      const std::string base = std::string(kNames[file]).substr(0, 1);
      _pairInfo.push_back(pairStruct{kNames[file], "tmp_RAI_" + base + ".dat", 0, -1.0});
    }
    _fileCount = 2;
  }
};

TEST_F(FixedEntryPoints, RangeAndAngleOfARecordBlockAreThoseThePairingComputes) {
  prepare(0);
  const keldaro_test::Bytes file = keldaro_test::readFile(kNames[0]);
  GridIndex grid;
  RecordAttributes attributes;
  testing::internal::CaptureStderr();
  keldaro_test::stdoutOf(
      [&] { buildGridIndex(kNames[0], runPairingSettings(), grid, attributes); });
  testing::internal::GetCapturedStderr();

  LAS12Header h{};
  std::memcpy(&h, file.data(), sizeof h);
  const uint32_t n = h.NumberOfPointReturns;
  std::vector<int32_t> offsets(n);  // the records come in GPS time order
  for (uint32_t k = 0; k < n; ++k) offsets[k] = static_cast<int32_t>(k * h.PointDataRecordLength);
  _rangeVec.assign(n, 7);
  _angleVec.assign(n, 7);
  std::vector<uint8_t> status(n, 9);
  const uint32_t notPlaced =
      calc_RangeAndAngle(file.data() + h.OffsetToData, &h, offsets.data(), n, status.data());

  std::vector<uint32_t> positionOf(n);
  for (uint32_t pos = 0; pos < n; ++pos) positionOf[grid.fileIndex[pos]] = pos;
  uint32_t outside = 0;
  for (uint32_t k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    const uint32_t pos = positionOf[k];
    ASSERT_EQ(status[k], attributes.placement[pos]);
    if (status[k] != kPlaced) {
      ++outside;
      EXPECT_EQ(_rangeVec[k], 0);
      EXPECT_EQ(_angleVec[k], 0.0f);
      continue;
    }
    EXPECT_EQ(_rangeVec[k], attributes.range[pos]);
    uint32_t given = 0, paired = 1;  // the angles' bits
    std::memcpy(&given, &_angleVec[k], sizeof given);
    std::memcpy(&paired, &attributes.angle[pos], sizeof paired);
    EXPECT_EQ(given, paired);
  }
  EXPECT_EQ(notPlaced, outside);
  EXPECT_EQ(outside, 1u);
}

// What the model and the outputs of one run on the survey are.
struct Outcome {
  std::vector<double> fileMeanRanges;
  double meanRange = 0;
  double allPairs = 0;
  std::vector<keldaro_test::Bytes> outputs;
  std::string console;   // standard output
  std::string warnings;  // standard error
};

TEST_F(FixedEntryPoints, MeanRangeAndOutputsAreThoseOfTheRunsSteps) {
  auto run = [this](uint64_t pairMemory, bool entryPoints) {
    Outcome outcome;
    prepare(pairMemory);
    testing::internal::CaptureStderr();
    outcome.console = keldaro_test::stdoutOf([&] {
      for (uint16_t file = 0; file < 2; ++file) pairDataToFile(file);
      if (entryPoints) {
        cmpMeanRange();
        normalizeIntensity();
      } else {
        cmpFileMeanRanges();
        combineMeanRange();
        beginNormalization();
        for (uint16_t file = 0; file < 2; ++file) normalizeFile(file);
        endNormalization();
      }
    });
    outcome.warnings = testing::internal::GetCapturedStderr();
    for (const pairStruct& entry : _pairInfo) outcome.fileMeanRanges.push_back(entry.meanRange);
    outcome.meanRange = _meanRange;
    outcome.allPairs = _allPairs;
    for (const char* name : {"a_NormI.las", "b_NormI.las"}) {
      outcome.outputs.push_back(keldaro_test::readFile(name));
    }
    releasePairs();
    return outcome;
  };
  // The pairs held in memory, and re-read from the RAI files.
  for (uint64_t pairMemory : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(pairMemory);
    const Outcome steps = run(pairMemory, false);
    const Outcome kept = run(pairMemory, true);
    ASSERT_GT(steps.allPairs, 0.0);
    EXPECT_EQ(kept.fileMeanRanges, steps.fileMeanRanges);
    EXPECT_EQ(kept.meanRange, steps.meanRange);
    EXPECT_EQ(kept.allPairs, steps.allPairs);
    EXPECT_EQ(kept.outputs, steps.outputs);
    EXPECT_EQ(kept.console, steps.console);
    EXPECT_EQ(kept.warnings, steps.warnings);
  }
}

}  // namespace
