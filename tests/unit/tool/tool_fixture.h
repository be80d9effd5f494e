// Test support for the tool's modules: point records with GPS time built in
// code, and the run state reset between tests.
#ifndef VORDIX_TESTS_TOOL_FIXTURE_H
#define VORDIX_TESTS_TOOL_FIXTURE_H

#include <vector>

#include "las_fixture.h"
#include "run/run_state.h"
#include "settings/run_settings.h"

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

class ToolTest : public keldaro_test::TempDirTest {
 protected:
  void SetUp() override {
    keldaro_test::TempDirTest::SetUp();
    resetRunState();
  }
  void TearDown() override {
    resetRunState();
    keldaro_test::TempDirTest::TearDown();
  }
};

}  // namespace vordix_test

#endif
