// Test support for the tool's modules: point records with GPS time built in
// code, and a reset of the process-wide run settings between tests.
#ifndef VORDIX_TESTS_TOOL_FIXTURE_H
#define VORDIX_TESTS_TOOL_FIXTURE_H

#include <vector>

#include "las_fixture.h"
#include "settings/run_settings.h"
#include "trajectory/trajectory_holes.h"

namespace vordix_test {

using keldaro_test::Bytes;

// A return: raw coordinates, intensity and GPS time.
struct Return {
  int32_t x, y, z;
  uint16_t intensity;
  double t;
};

// A LAS 1.2 file of point format 1 with the given scale/offset and header
// bounds (world units) holding the returns in order.
inline Bytes format1File(const std::vector<Return>& returns, double scale, double offset,
                         double minX, double maxX, double minY, double maxY) {
  keldaro_test::LasSpec spec;
  spec.numberOfPointReturns = static_cast<uint32_t>(returns.size());
  for (int a = 0; a < 3; ++a) {
    spec.scale[a] = scale;
    spec.offset[a] = offset;
  }
  std::vector<keldaro_test::Point> points;
  for (const Return& r : returns) points.push_back({r.x, r.y, r.z, 0x09});
  Bytes file = keldaro_test::lasFile(spec, points);
  keldaro_test::put<double>(file, offsetof(LAS12Header, MaxX), maxX);
  keldaro_test::put<double>(file, offsetof(LAS12Header, MinX), minX);
  keldaro_test::put<double>(file, offsetof(LAS12Header, MaxY), maxY);
  keldaro_test::put<double>(file, offsetof(LAS12Header, MinY), minY);
  for (size_t k = 0; k < returns.size(); ++k) {
    const size_t at = LAS_HEADER_SIZE + k * 28;
    keldaro_test::put<uint16_t>(file, at + LAS_RECORD_INTENSITY, returns[k].intensity);
    keldaro_test::put<double>(file, at + LAS_RECORD_GPSTIME, returns[k].t);
  }
  return file;
}

// Puts every process-wide setting and result back to its initial value.
inline void resetRunSettings() {
  _maxPairDist = _resolution = _minTimeBWSwaths = _maxTimeBWSwaths = 0;
  _optionalArgs = 0;
  _skipNormalizationFlag = _truncateIntensityFlag = -1;
  _fitGainsFlag = false;
  _gainRangeExponent = 2.0;
  _qcFileName.clear();
  _fileCount = 0;
  _pairInfo.clear();
  _refDataRecords = 0;
  _rd.clear();
  forgetRunHoleThreshold();
  _refTimeMin = 99999999.99;
  _refTimeMax = -99999999.99;
  _GPSTimeMin = _GPSTimeMax = 0;
  _rangeVec.clear();
  _angleVec.clear();
  _maxPairsForOneLASFile = 0;
  _allPairs = _meanRange = _preNormIntensityVar = _postNormIntensityVar = _normFactor = 0;
}

class ToolTest : public keldaro_test::TempDirTest {
 protected:
  void SetUp() override {
    keldaro_test::TempDirTest::SetUp();
    resetRunSettings();
  }
  void TearDown() override {
    resetRunSettings();
    keldaro_test::TempDirTest::TearDown();
  }
};

}  // namespace vordix_test

#endif
