// The pieces of the trajectory rebuilt from the returns, on fixtures of known
// geometry: matching a pulse's returns, one window's robust intersection, the
// blended track, and the straight track from scan angles.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "cloud_trajectory/band_solve.h"
#include "cloud_trajectory/beam_spline.h"
#include "cloud_trajectory/from_cloud.h"
#include "cloud_trajectory/line_gaps.h"
#include "cloud_trajectory/pulse_lines.h"
#include "cloud_trajectory/scan_angle_ranks.h"
#include "cloud_trajectory/scan_angle_track.h"
#include "cloud_trajectory/small_solve.h"
#include "cloud_trajectory/track_blend.h"
#include "cloud_trajectory/window_solver.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180;

// A sensor flying north at 60 m/s, 1000 m above ground at height 300.
Vec3d sensorAt(double t) { return {1000.0, 5000.0 + 60.0 * (t - 100.0), 1300.0}; }

// The point at distance d from the sensor along the beam of across-track
// angle theta (to the east for positive angles), with its along-track tilt.
Vec3d onBeam(double t, double theta, double tilt, double d) {
  const Vec3d s = sensorAt(t);
  return {s[0] + d * std::sin(theta), s[1] + d * std::sin(tilt),
          s[2] - d * std::cos(theta) * std::cos(tilt)};
}

std::vector<PulseBeam> beamsOf(double from, double to, size_t n, double noise, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> angle(-25 * kDegree, 25 * kDegree);
  std::uniform_real_distribution<double> tilt(-1 * kDegree, 1 * kDegree);
  std::normal_distribution<double> error(0, noise);
  std::vector<PulseEnd> ends;
  for (size_t k = 0; k < n; ++k) {
    const double t = from + (to - from) * static_cast<double>(k) / static_cast<double>(n);
    const double theta = angle(rng), phi = tilt(rng);
    const double ground = 1000 / (std::cos(theta) * std::cos(phi));
    Vec3d first = onBeam(t, theta, phi, ground - 15), last = onBeam(t, theta, phi, ground);
    for (double& v : first) v += error(rng);
    for (double& v : last) v += error(rng);
    ends.push_back({t, last, 2, 2});
    ends.push_back({t, first, 1, 2});
  }
  return matchPulses(ends, 0.5);
}

double distance(const Vec3d& a, const Vec3d& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace

TEST(MatchPulses, MakesABeamOfTheFirstAndLastReturnOfOneTimeOnly) {
  std::vector<PulseEnd> ends = {
      {1.0, {0, 0, 10}, 1, 2},  {1.0, {0, 0, 0}, 2, 2},   // a beam
      {2.0, {0, 0, 0}, 1, 3},   {2.0, {0, 0, 10}, 3, 3},  // first below last: no beam
      {3.0, {0, 0, 10}, 1, 2},  {3.0, {0, 0, 0}, 2, 2},   // two pulses of one time:
      {3.0, {5, 0, 10}, 1, 2},  {3.0, {5, 0, 0}, 2, 2},   //   left out
      {4.0, {0, 0, 10}, 1, 3},                            // last return missing
      {5.0, {0, 0, 0.3}, 1, 2}, {5.0, {0, 0, 0}, 2, 2},   // shorter than 0.5
      {6.0, {1, 0, 10}, 1, 4},  {6.0, {0, 0, 0}, 4, 4},   // a beam of four returns
  };
  const std::vector<PulseBeam> beams = matchPulses(ends, 0.5);
  ASSERT_EQ(beams.size(), 2u);
  EXPECT_EQ(beams[0].time, 1.0);
  EXPECT_EQ(beams[0].direction, (Vec3d{0, 0, 1}));
  EXPECT_EQ(beams[0].length, 10.0);
  EXPECT_EQ(beams[1].time, 6.0);
  EXPECT_NEAR(beams[1].direction[0], 1 / std::sqrt(101.0), 1e-15);
}

TEST(SolveWindow, FindsTheMovingSensorThroughNoisyBeamsAndOutliers) {
  std::vector<PulseBeam> beams = beamsOf(100, 101, 400, 0.01, 7);
  // One beam in ten points somewhere else entirely.
  for (size_t k = 0; k < beams.size(); k += 10) beams[k].direction = {0.6, 0, 0.8};
  const WindowFit fit = solveWindow(beams.data(), beams.data() + beams.size(), 100.5, 30);
  ASSERT_TRUE(fit.solved);
  EXPECT_LT(distance(fit.position, sensorAt(100.5)), 0.3);
  EXPECT_NEAR(fit.velocity[1], 60, 1.0);
  EXPECT_LE(fit.pulsesUsed, beams.size() - beams.size() / 10);
  EXPECT_GE(fit.pulsesUsed, beams.size() * 8 / 10);
  // Too few beams, or beams that all point the same way, solve nothing.
  EXPECT_FALSE(solveWindow(beams.data(), beams.data() + 20, 100.5, 30).solved);
  std::vector<PulseBeam> parallel(50, beams[1]);
  for (size_t k = 0; k < parallel.size(); ++k) parallel[k].time = 100 + 0.01 * k;
  EXPECT_FALSE(solveWindow(parallel.data(), parallel.data() + parallel.size(), 100.25, 30).solved);
}

TEST(BlendedTrack, FollowsStraightFlightExactlyAndDropsAWindowThatDisagrees) {
  std::vector<WindowFit> windows;
  for (int k = 0; k < 8; ++k) {
    WindowFit w;
    w.solved = true;
    w.centre = 100.5 + k;
    w.position = sensorAt(w.centre);
    w.velocity = {0, 60, 0};
    w.pulsesUsed = 100;
    windows.push_back(w);
  }
  windows[4].position[2] += 40;  // a window gone wrong
  EXPECT_EQ(dropOutlierWindows(windows), 1u);
  ASSERT_EQ(windows.size(), 7u);
  const BlendedTrack track(windows, 2.0);
  for (double t : {100.0, 100.5, 103.9, 104.5, 107.5, 108.2, 120.0}) {
    SCOPED_TRACE(t);
    EXPECT_LT(distance(track.at(t), sensorAt(t)), 1e-9);
  }
}

TEST(FitScanAngles, RecoversAStraightTrackInEitherSignConvention) {
  for (int sign : {1, -1}) {
    SCOPED_TRACE(sign);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(-20, 20), time(100, 110), ground(280, 320);
    std::vector<ScanSample> samples;
    for (int k = 0; k < 3000; ++k) {
      const double t = time(rng), z = ground(rng), a = angle(rng);
      const Vec3d s = sensorAt(t);
      // Positive angles to the east (the right of a flight north) for +1.
      const double x = s[0] + sign * std::tan(a * kDegree) * (s[2] - z);
      // Angles recorded in whole degrees, as in ScanAngleRank.
      samples.push_back({t, x, s[1], z, std::round(a)});
    }
    const ScanAngleTrack track = fitScanAngles(samples);
    ASSERT_TRUE(track.placed);
    EXPECT_EQ(track.sign, sign);
    EXPECT_LT(track.medianResidual, 0.35);
    for (double t : {100.0, 105.0, 110.0}) EXPECT_LT(distance(track.at(t), sensorAt(t)), 5.0);
  }
  // Too few samples place nothing.
  EXPECT_FALSE(fitScanAngles(std::vector<ScanSample>(5, ScanSample{1, 2, 3, 4, 5})).placed);
}

TEST(BeamSpline, FollowsTheSensorThroughTheBeamsOfAWholeLine) {
  // 12 s of beams, one in ten pointing elsewhere.
  std::vector<PulseBeam> beams = beamsOf(100, 112, 6000, 0.01, 3);
  for (size_t k = 0; k < beams.size(); k += 10) beams[k].direction = {0.6, 0, 0.8};
  const BeamSpline spline(beams, 100, 112, 4.0);
  ASSERT_TRUE(spline.solved());
  for (double t : {100.0, 103.3, 106.0, 111.9}) {
    SCOPED_TRACE(t);
    EXPECT_LT(distance(spline.at(t), sensorAt(t)), 0.3);
  }
  EXPECT_LE(spline.residuals().size(), beams.size() - beams.size() / 10);
  // Beams that all point the same way determine no curve.
  std::vector<PulseBeam> parallel(50, beams[1]);
  for (size_t k = 0; k < parallel.size(); ++k) parallel[k].time = 100 + 0.01 * k;
  EXPECT_FALSE(BeamSpline(parallel, 100, 100.5, 4.0).solved());
}

// The band solve gives the dense solve's every bit on a band matrix, and
// refuses what the dense solve refuses.
TEST(BandSolve, MatchesTheDenseSolveBitForBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> entry(-1, 1);
  for (const size_t n : {1u, 5u, 40u}) {
    for (const size_t w : {0u, 3u, 11u}) {
      SCOPED_TRACE(n * 100 + w);
      BandMatrix band(n, w);
      std::vector<double> dense(n * n, 0.0), b(n), x(n);
      for (size_t i = 0; i < n; ++i) {
        for (size_t j = i >= w ? i - w : 0; j <= i; ++j) {
          const double v = i == j ? 4.0 + static_cast<double>(w) : entry(rng);
          band.at(i, j) = v;
          dense[i * n + j] = v;
          dense[j * n + i] = v;
        }
        b[i] = x[i] = entry(rng);
      }
      ASSERT_TRUE(solveSymmetricInPlace(dense.data(), b.data(), n, 1e-13));
      ASSERT_TRUE(solveBandInPlace(band, x.data(), 1e-13));
      EXPECT_EQ(x, b);
    }
  }
  BandMatrix singular(3, 1);
  singular.at(0, 0) = singular.at(1, 0) = singular.at(1, 1) = 1;
  singular.at(2, 2) = 1;
  std::vector<double> rhs(3, 1.0);
  EXPECT_FALSE(solveBandInPlace(singular, rhs.data(), 1e-13));
}

// A line is cut where its returns stop for the gap or longer, and each part
// keeps its own returns, beams and samples.
TEST(CutAtGaps, MakesOneLineOfEachPassOfASharedSource) {
  LineReturns line;
  for (const double t : {100.0, 100.5, 101.2, 130.0, 131.9, 141.8}) {
    TimeBin& bin = line.seconds[std::floor(t)];
    if (bin.returns == 0) bin.first = t;
    bin.last = t;
    ++bin.returns;
    line.samples.push_back({t, 0, 0, 0, 0});
    line.beams.push_back({t, {}, {0, 0, 1}, 1});
  }
  line.firstTime = 100, line.lastTime = 141.8, line.returns = 6;
  std::map<uint16_t, LineReturns> lines;
  lines[0] = line;
  // The first pass alone: nothing to cut.
  LineReturns& single = lines[7] = line;
  single.seconds.erase(130), single.seconds.erase(131), single.seconds.erase(141);
  single.samples.resize(3), single.beams.resize(3);
  single.lastTime = 101.2, single.returns = 3;
  const auto parts = cutAtGaps(lines, gapThatCuts(1.0));
  ASSERT_EQ(parts.size(), 3u);
  const double spans[3][3] = {{100, 101.2, 3}, {130, 141.8, 3}, {100, 101.2, 3}};
  for (size_t k = 0; k < parts.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(parts[k].first, k < 2 ? 0 : 7);
    EXPECT_EQ(parts[k].second.firstTime, spans[k][0]);
    EXPECT_EQ(parts[k].second.lastTime, spans[k][1]);
    EXPECT_EQ(parts[k].second.returns, spans[k][2]);
    EXPECT_EQ(parts[k].second.samples.size(), 3u);
    EXPECT_EQ(parts[k].second.beams.size(), 3u);
  }
  EXPECT_EQ(gapThatCuts(5), 50);
}

// 90 + the angle is recognised by angles beyond 90 that are all from 0 to
// 180; other angles beyond 90 are dropped; angles within ±90 stay.
TEST(FixScanAngles, TakesOffAnOffsetOf90OrDropsWhatNoAngleCanBe) {
  struct Case {
    std::vector<double> angles, fixed;
    ScanAngleFix fix;
  } cases[] = {
      {{60, 83, 106}, {-30, -7, 16}, ScanAngleFix::kOffsetOf90},
      {{-20, 0, 25}, {-20, 0, 25}, ScanAngleFix::kNone},
      {{-90, 90}, {-90, 90}, ScanAngleFix::kNone},
      {{-20, 127, 10, -128}, {-20, 10}, ScanAngleFix::kOutsideDropped},
  };
  for (const Case& c : cases) {
    std::vector<ScanSample> samples;
    for (const double a : c.angles) samples.push_back({0, 0, 0, 0, a});
    EXPECT_EQ(fixScanAngles(samples), c.fix);
    std::vector<double> fixed;
    for (const ScanSample& s : samples) fixed.push_back(s.scanAngle);
    EXPECT_EQ(fixed, c.fixed);
  }
}

// Heights all one as written get 0.1 mm on the last record; heights that
// differ anywhere stay.
TEST(KeepHeightsApart, RaisesTheLastOfHeightsThatAreAllOne) {
  std::vector<refDataStruct> level = {{0, 0, 1300.00001, 1}, {50, 0, 1300.00002, 2}};
  keepHeightsApart(level);
  EXPECT_DOUBLE_EQ(level.back().Z, 1300.00012);
  EXPECT_EQ(level.front().Z, 1300.00001);
  std::vector<refDataStruct> sloped = {{0, 0, 1300, 1}, {50, 0, 1300.001, 2}};
  keepHeightsApart(sloped);
  EXPECT_EQ(sloped.back().Z, 1300.001);
}
