#include "trajectory/trajectory_window.h"

#include <cmath>
#include <limits>
#include <vector>

#include "tool_fixture.h"
#include "trajectory/range_angle.h"

namespace {

using vordix_test::ToolTest;

constexpr double kInf = std::numeric_limits<double>::infinity();

// An uneven trajectory: steps of 0.01 to 0.3 s, with a repeated time and a
// gap of 50 s in the middle.
std::vector<refDataStruct> unevenTrajectory() {
  std::vector<refDataStruct> rd;
  double t = 1000;
  for (int k = 0; k < 400; ++k) {
    rd.push_back({100.0 * k, 3.0 * k, 1200.0 + (k % 7), t});
    if (k == 150) rd.push_back({100.0 * k + 1, 3.0 * k, 1201.0, t});  // same time
    t += k == 200 ? 50.0 : 0.01 + 0.29 * ((k * 37) % 11) / 10.0;
  }
  return rd;
}

struct Placed {
  Placement placement;
  uint16_t range = 0;
  float angle = 0;
  bool operator==(const Placed& o) const {
    return placement == o.placement && range == o.range && angle == o.angle;
  }
};

class TrajectoryWindow : public ToolTest {
 protected:
  // Places a return at time t with the run's trajectory rd; the locator
  // starts from an interval far away, as after another file's returns.
  Placed place(const std::vector<refDataStruct>& rd, double t, double far) {
    _rd = rd;
    TrajectoryLocator locator(_rd);
    locator.interval(far);
    Placed p{};
    p.placement = rangeAndAngle(locator, t, 500, 20, 10, p.range, p.angle);
    return p;
  }
};

// Every time inside a span is placed between the same two records with the
// window as with the whole trajectory, whatever interval the walk starts
// from; times outside the trajectory stay outside.
TEST_F(TrajectoryWindow, PlacesReturnsOfItsSpansAsTheWholeTrajectory) {
  const std::vector<refDataStruct> rd = unevenTrajectory();
  const double first = rd.front().T;
  const double last = rd.back().T;
  struct Case {
    const char* name;
    std::vector<TimeSpan> spans;
  };
  const Case cases[] = {
      {"one span inside", {{1010.0, 1012.5}}},
      {"spans apart, out of order", {{1040.0, 1041.0}, {1003.2, 1004.0}}},
      {"overlapping spans", {{1005.0, 1008.0}, {1007.0, 1009.5}}},
      {"a span on a record's time", {{rd[40].T, rd[60].T}}},
      {"around the repeated time", {{rd[150].T - 0.001, rd[152].T}}},
      {"across the gap", {{rd[200].T - 0.5, rd[202].T + 0.1}}},
      {"reaching past both ends", {{first - 100, first + 1}, {last - 1, last + 100}}},
      {"a single time", {{1020.0, 1020.0}}},
      {"unbounded", {{-kInf, kInf}}},
      {"no timed records", {{kInf, -kInf}}},
      {"no files", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<refDataStruct> window = trajectoryWindow(rd, c.spans);
    ASSERT_GE(window.size(), 2u);
    EXPECT_EQ(window.front().T, first);
    EXPECT_EQ(window.back().T, last);
    for (size_t k = 1; k < window.size(); ++k) EXPECT_LE(window[k - 1].T, window[k].T);
    std::vector<double> times = {first - 1, first, last, last + 1,
                                 std::numeric_limits<double>::quiet_NaN()};
    for (const TimeSpan& span : c.spans) {
      if (!(span.first <= span.last)) continue;
      const double from = std::fmax(span.first, first - 2);
      const double to = std::fmin(span.last, last + 2);
      for (int k = 0; k <= 64; ++k) times.push_back(from + (to - from) * k / 64);
      times.push_back(span.first);
      times.push_back(span.last);
    }
    for (const double t : times) {
      if (std::isinf(t)) continue;
      for (const double far : {first, last - 0.001, 1020.0}) {
        const Placed whole = place(rd, t, far);
        const Placed part = place(window, t, far);
        EXPECT_TRUE(whole == part) << "t " << t << " walk from " << far;
      }
    }
  }
}

TEST_F(TrajectoryWindow, KeepsOnlyTheStretchesOfItsSpans) {
  const std::vector<refDataStruct> rd = unevenTrajectory();
  const std::vector<refDataStruct> window = trajectoryWindow(rd, {{rd[10].T, rd[20].T}});
  // The record at or before the start, the records up to the first after
  // the end, and the trajectory's first and last record.
  ASSERT_EQ(window.size(), 14u);
  EXPECT_EQ(window[1].X, rd[10].X);
  EXPECT_EQ(window[12].X, rd[21].X);
  EXPECT_EQ(trajectoryWindow(rd, {}).size(), 2u);
  EXPECT_EQ(trajectoryWindow(rd, {{-kInf, kInf}}).size(), rd.size());
  EXPECT_TRUE(trajectoryWindow({}, {{0, 1}}).empty());
}

}  // namespace
