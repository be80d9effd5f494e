// Range and off-nadir angle on a real survey line with its real trajectory:
// the angles must agree with the scan angles the scanner recorded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "las/las_input.h"
#include "tool_fixture.h"
#include "trajectory/range_angle.h"
#include "trajectory/trajectory.h"
#include "../../../real_data_skip.h"

namespace {

const std::filesystem::path kRealData = KELDARO_REALDATA_DIR;

TEST(RealSurveyLine, AnglesFollowTheRecordedScanAngles) {
  const std::filesystem::path las = kRealData / "leeward_points.las";
  const std::filesystem::path traj = kRealData / "leeward_traj_utm11.xyzt.txt";
  if (!std::filesystem::exists(las) || !std::filesystem::exists(traj)) {
    KELDARO_SKIP_WITHOUT_REAL_DATA(kRealData);
  }
  // This is a plain TEST without the ToolTest fixture, so it resets the shared run state itself,
  // here and at the end.
  resetRunState();
  std::FILE* f = std::fopen(traj.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // The sort prints its summary; stdoutOf keeps that out of the test's output. Closing the file is
  // left to the caller.
  keldaro_test::stdoutOf([&] { _rd = sort_reference_data_by_time(f, traj.c_str()); });
  std::fclose(f);

  LasInput in = openLasInput(las.string(), "cannot open %s");
  ASSERT_EQ(in.header.OffsetToData, 653u);  // variable-length records before the points
  std::vector<unsigned char> records;
  readRecords(in, las.string(), 0, in.count, records);
  TrajectoryLocator locator(_rd);
  std::vector<double> differences;
  // Started at the opposite extremes, so the first return sets both.
  uint16_t minRange = 65535, maxRange = 0;
  for (uint32_t k = 0; k < in.count; ++k) {
    const unsigned char* rec = records.data() + static_cast<size_t>(k) * in.length;
    const PointFields p = readPoint(rec, *in.layout);
    uint16_t range = 0;
    float angle = 0;
    // Every return of the line must fall within the trajectory's time span; a single one outside
    // ends the test.
    ASSERT_EQ(rangeAndAngle(locator, p.GPSTime, worldX(in.header, p.X), worldY(in.header, p.Y),
                            worldZ(in.header, p.Z), range, angle),
              kPlaced);
    // Byte 16 of the record holds the scan angle as a signed byte, in whole degrees.
    const auto scanAngle = static_cast<int8_t>(rec[16]);
    // The recorded angle is signed by side while the off-nadir angle is not, so only magnitudes
    // are compared.
    differences.push_back(std::fabs(angle - std::abs(scanAngle)));
    minRange = std::min(minRange, range);
    maxRange = std::max(maxRange, range);
  }
  // Puts the median in its place without sorting the rest. A median lets a few returns disagree
  // strongly without failing the test, and the bound of one degree leaves room for the
  // whole-degree recording.
  std::nth_element(differences.begin(), differences.begin() + differences.size() / 2,
                   differences.end());
  EXPECT_LT(differences[differences.size() / 2], 1.0);
  EXPECT_GE(minRange, 4400);
  EXPECT_LE(maxRange, 5400);
  resetRunState();
}

}  // namespace
