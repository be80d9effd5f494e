/*
 * Checks the range and off-nadir angle of returns against geometry worked by hand. A return's GPS
 * time picks the trajectory interval, the sensor position is interpolated between the two records
 * around it, and range and angle follow from the offset to the return. The fixture's tests run
 * this for one return through a TrajectoryLocator and for a batch of raw records through
 * calc_RangeAndAngle, sharing the run's globals such as _rd and _rangeVec. The last test uses only
 * local vectors and compares such angles with recorded ones.
 */
#include "trajectory/range_angle.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "tool_fixture.h"
#include "trajectory/scan_angle_check.h"

namespace {

using vordix_test::ToolTest;

// The sensor flies along x at height 1000, from x = 0 at time 100 to x = 100 at time 101, so at t
// = 100.5 it stands at (50, 0, 1000).
class RangeAngle : public ToolTest {
 protected:
  void SetUp() override {
    // The base resets the run state, so the trajectory is filled in after it.
    ToolTest::SetUp();
    _rd = {{0, 0, 1000, 100}, {100, 0, 1000, 101}};
  }
  // Each call builds a new locator, so it sees _rd as the test has just left it and starts with no
  // interval from an earlier call.
  Placement place(double t, double x, double y, double z, uint16_t& range, float& angle) {
    TrajectoryLocator locator(_rd);
    return rangeAndAngle(locator, t, x, y, z, range, angle);
  }
};

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

TEST_F(RangeAngle, WorkedExamples) {
  struct Case {
    double t, x, y, z;
    uint16_t range;
    float angle;
  };
  // Second case: the return lies 300 to the side and 1000 - 600 = 400 below the sensor, so the
  // range is sqrt(300² + 400²) = 500 and the angle atan(300 / 400).
  const Case cases[] = {
      {100.5, 50, 0, 0, 1000, 0.0f},                                             // under the sensor
      {100.5, 50, 300, 600, 500, static_cast<float>(degrees(std::atan(0.75)))},  // 36.87 degrees
      {100.5, 50, 0, 0.5, 1000, 0.0f},                                           // 999.5 rounds up
      {100.5, 50, 0, 0.6, 999, 0.0f},
      {100.5, 50, 0.3, 0, 1000, 0.0f},  // squared horizontal distance 0.09 < 0.1
      {100.5, 50, 0.4, 0, 1000, static_cast<float>(degrees(std::atan(0.4 / 1000)))},
      {100.5, 80, 0, 1000, 30, 90.0f},  // level with the sensor
      {100.0, 0, 0, 0, 1000, 0.0f},     // first trajectory time: interval 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    uint16_t range = 0;
    // No case expects -1, so an angle left unwritten fails the comparison.
    float angle = -1;
    ASSERT_EQ(place(c.t, c.x, c.y, c.z, range, angle), kPlaced);
    EXPECT_EQ(range, c.range);
    EXPECT_EQ(angle, c.angle);
  }
  // The angle is checked once more against a literal, so that this check does not lean on
  // degrees() and atan as the table does.
  uint16_t range = 0;
  float angle = 0;
  place(100.5, 50, 300, 600, range, angle);
  EXPECT_NEAR(angle, 36.8699, 1e-4);
}

TEST_F(RangeAngle, TimeOnATrajectoryTimeBelongsToTheLaterInterval) {
  // The third record makes 101 an inner time. With the fixture's two records it would be the end
  // of the span, and a return at the last time is not placed.
  _rd.push_back({200, 0, 1000, 102});
  uint16_t range = 0;
  float angle = 0;
  // At t = 101 the sensor stands at (100, 0, 1000).
  ASSERT_EQ(place(101, 100, 0, 0, range, angle), kPlaced);
  EXPECT_EQ(range, 1000);
  EXPECT_EQ(angle, 0.0f);
}

TEST_F(RangeAngle, ReturnsOutsideTheSpanAreNotPlacedAndDoNotBlockOthers) {
  _rd = {{0, 0, 1000, 100}, {100, 0, 1000, 101}, {200, 0, 1000, 102}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Time-ordered batch with returns before, inside and at/after the span.
  const double times[] = {99.0, 99.999, 100.25, 101.5, 102.0, 150.0};
  // Records of 28 bytes: raw coordinates at the start, the GPS time at byte 20.
  std::vector<unsigned char> block(sizeof times / sizeof times[0] * 28, 0);
  std::vector<int32_t> ids;
  for (size_t k = 0; k < std::size(times); ++k) {
    // X follows the sensor, which moves 100 a second from x = 0 at t = 100: time 100.25 gives 25
    // and 101.5 gives 150. Both inner returns thus lie straight below it, at range 1000.
    const int32_t raw[3] = {static_cast<int32_t>(times[k] * 100 - 10000), 0, 0};
    std::memcpy(block.data() + k * 28, raw, sizeof raw);
    std::memcpy(block.data() + k * 28 + 20, &times[k], 8);
    // The ids are byte offsets into the block, not record numbers.
    ids.push_back(static_cast<int32_t>(k * 28));
  }
  // The offsets stay zero and the scales are 1, so raw and world coordinates are the same.
  LAS12Header h{};
  h.XScaleFactor = h.YScaleFactor = h.ZScaleFactor = 1;
  // Filled with 7 so that the 0 expected for an unplaced return proves that the call wrote it.
  _rangeVec.assign(ids.size(), 7);
  _angleVec.assign(ids.size(), 7);
  std::vector<uint8_t> status(ids.size());
  // The result counts the returns that were not placed: two before the span, one on its last time
  // and one after it.
  EXPECT_EQ(calc_RangeAndAngle(block.data(), &h, ids.data(), 6, status.data()), 4u);
  EXPECT_EQ(status, (std::vector<uint8_t>{1, 1, 0, 0, 1, 1}));
  EXPECT_EQ(_rangeVec[2], 1000);
  EXPECT_EQ(_rangeVec[3], 1000);
  EXPECT_EQ(_rangeVec[0], 0);

  // A time that is not a number lies in no interval.
  uint16_t range = 0;
  float angle = 0;
  EXPECT_EQ(place(nan, 0, 0, 0, range, angle), kOutsideTrajectory);
}

// Ranges are rounded to the nearest whole number before they are stored: 65,535.4 becomes 65,535,
// the largest 16-bit value, while 65,535.5 would become 65,536.
TEST_F(RangeAngle, ARangeBeyondSixteenBitsIsReportedNotWrapped) {
  uint16_t range = 0;
  float angle = 0;
  // 65,535.4 from the sensor still fits; 65,535.5 does not.
  EXPECT_EQ(place(100, 0, 0, 1000 - 65535.4, range, angle), kPlaced);
  EXPECT_EQ(range, 65535);
  EXPECT_EQ(place(100, 0, 0, 1000 - 65535.5, range, angle), kRangeUnstorable);
}

TEST_F(RangeAngle, AnyOrderGivesTheValuesOfTheTimeOrder) {
  _rd.clear();
  // Times 100 to 149; the returns below run from 100 to 148.9, so they stay before the last time.
  for (int k = 0; k < 50; ++k) _rd.push_back({k * 10.0, k * 3.0, 1000.0 + k, 100.0 + k});
  TrajectoryLocator forward(_rd);
  std::vector<std::pair<uint16_t, float>> inOrder;
  for (int k = 0; k < 490; ++k) {
    uint16_t r = 0;
    float a = 0;
    rangeAndAngle(forward, 100 + k * 0.1, k, 5, 0, r, a);
    inOrder.push_back({r, a});
  }
  TrajectoryLocator shuffled(_rd);
  // Goes back 0.7 s at a time with a single locator, so some steps stay in an interval and others
  // cross into the one before. The results must equal the forward ones exactly.
  for (int k = 489; k >= 0; k -= 7) {
    uint16_t r = 0;
    float a = 0;
    rangeAndAngle(shuffled, 100 + k * 0.1, k, 5, 0, r, a);
    EXPECT_EQ(r, inOrder[static_cast<size_t>(k)].first);
    EXPECT_EQ(a, inOrder[static_cast<size_t>(k)].second);
  }
}

// The interval and the two records around it come from the locator's own
// trajectory, whatever the run's trajectory holds.
TEST_F(RangeAngle, TakesTheTrajectoryOfItsLocator) {
  const std::vector<refDataStruct> own = _rd;
  // This trajectory also covers time 100.5 but flies at 5000, so using it by mistake would give a
  // range above 4400 instead of 500.
  _rd = {{0, 0, 5000, 0}, {1, 1, 5000, 1000}};
  TrajectoryLocator locator(own);
  uint16_t range = 0;
  float angle = -1;
  ASSERT_EQ(rangeAndAngle(locator, 100.5, 50, 300, 600, range, angle), kPlaced);
  EXPECT_EQ(range, 500);
  EXPECT_NEAR(angle, 36.8699, 1e-4);
  _rd.clear();
  EXPECT_EQ(rangeAndAngle(locator, 100.5, 50, 0, 0, range, angle), kPlaced);
  EXPECT_EQ(range, 1000);
}

}  // namespace

// Returns seen from a sensor flying north at 1000 m: recorded angles that
// match the geometry agree to nothing; heights in feet put them degrees
// apart; a file without angles, or returns outside the trajectory, are not
// compared.
TEST(ScanAngleCheck, ComparesTheGeometricAngleWithTheRecordedOne) {
  const std::vector<refDataStruct> rd = {{0, 0, 1000, 0}, {0, 100, 1000, 10}};
  std::vector<AngleSample> samples;
  // Each return lies level with the sensor in y (10 m/s times t), so the angle across the track is
  // the whole off-nadir angle. The times end at 9.95, inside the span.
  for (int k = 0; k < 200; ++k) {
    const double angle = -20 + 0.2 * k, t = 0.05 * k;
    samples.push_back({1000 * std::tan(angle * M_PI / 180), 10 * t, 0, t, angle});
  }
  const AngleAgreement right = compareScanAngles(samples, rd);
  EXPECT_EQ(right.compared, 200u);
  // A float near 20 degrees resolves only about 2e-6, so this bound holds only if the angles are
  // compared as doubles.
  EXPECT_LT(right.medianDifference, 1e-9);
  std::vector<refDataStruct> feet = rd;
  // The height becomes about 3281, so a return recorded at 20 degrees, 364 to the side, is seen at
  // only about 6.3 degrees.
  for (refDataStruct& r : feet) r.Z /= 0.3048;
  EXPECT_GT(compareScanAngles(samples, feet).medianDifference, kScanAngleBound);
  std::vector<AngleSample> unrecorded = samples;
  // Angles that are all zero count as not recorded. A single zero among others, as at k = 100
  // above, is still compared.
  for (AngleSample& s : unrecorded) s.scanAngle = 0;
  EXPECT_EQ(compareScanAngles(unrecorded, rd).compared, 0u);
  std::vector<AngleSample> later = samples;
  for (AngleSample& s : later) s.time += 100;
  EXPECT_EQ(compareScanAngles(later, rd).compared, 0u);
}
