#include "model/exponent_search.h"

#include <cmath>
#include <cstdio>

#include "model/pair_statistics.h"
#include "settings/run_settings.h"

namespace {
constexpr double R = 0.61803399;
constexpr double C = 0.38196601;
constexpr double tolerance = 0.001;

// The two interior points, in the larger of the two sub-intervals.
void placeInteriorPoints(double ax, double bx, double cx, double& x1, double& x2) {
  if (std::fabs(cx - bx) > std::fabs(bx - ax)) {
    x1 = bx;
    x2 = bx + C * (cx - bx);
  } else {
    x2 = bx;
    x1 = bx - C * (bx - ax);
  }
}

// The better of the two interior points at the end of a search.
GoldenSectionResult chosen(double x1, double f1, double x2, double f2, int iterations,
                           std::vector<SearchPoint> points) {
  GoldenSectionResult r;
  r.x = f1 < f2 ? x1 : x2;
  r.f = f1 < f2 ? f1 : f2;
  r.iterations = iterations;
  r.points = std::move(points);
  return r;
}

// The run's search, for the QC page.
std::vector<SearchPoint> runPoints;

// Progress line of one iteration.
void printIteration(int iteration) {
  std::printf("\r  ... Computing normalization factor -- Iteration %d%27s\r", iteration, "");
}
}  // namespace

GoldenSectionResult goldenSectionSearch(double ax, double bx, double cx,
                                        const std::function<double(double)>& F) {
  double x0 = ax;
  double x3 = cx;
  double x1;
  double x2;
  placeInteriorPoints(ax, bx, cx, x1, x2);
  double f1 = F(x1);
  double f2 = F(x2);
  std::vector<SearchPoint> points{{x1, f1}, {x2, f2}};
  int iteration = 0;
  while (std::fabs(x3 - x0) > tolerance * (std::fabs(x1) + std::fabs(x2))) {
    ++iteration;
    printIteration(iteration);
    if (f2 < f1) {
      const double x = R * x2 + C * x3;
      x0 = x1;
      x1 = x2;
      x2 = x;
      f1 = f2;
      f2 = F(x2);
      points.push_back({x2, f2});
    } else {
      const double x = R * x1 + C * x0;
      x3 = x2;
      x2 = x1;
      x1 = x;
      f2 = f1;
      f1 = F(x1);
      points.push_back({x1, f1});
    }
  }
  return chosen(x1, f1, x2, f2, iteration, std::move(points));
}

GoldenSectionResult goldenSectionSearchBatched(
    double ax, double bx, double cx,
    const std::function<void(const double*, int, double*)>& batch) {
  double x0 = ax;
  double x3 = cx;
  double x1;
  double x2;
  placeInteriorPoints(ax, bx, cx, x1, x2);
  // The point an iteration evaluates when f2 < f1 (upper) and otherwise
  // (lower), from the bracket as it stands before that iteration.
  auto upper = [&] { return R * x2 + C * x3; };
  auto lower = [&] { return R * x1 + C * x0; };

  // First batch: f1, f2 and both candidates of the first iteration.
  double xs[4] = {x1, x2, upper(), lower()};
  double fs[4];
  batch(xs, 4, fs);
  double f1 = fs[0];
  double f2 = fs[1];
  std::vector<SearchPoint> points{{x1, f1}, {x2, f2}};
  bool pending = true;  // F of both candidates of the coming iteration is known
  double pendingUpper = fs[2];
  double pendingLower = fs[3];

  int iteration = 0;
  while (std::fabs(x3 - x0) > tolerance * (std::fabs(x1) + std::fabs(x2))) {
    ++iteration;
    printIteration(iteration);
    const bool up = f2 < f1;
    const double x = up ? upper() : lower();
    if (up) {
      x0 = x1;
      x1 = x2;
      x2 = x;
      f1 = f2;
    } else {
      x3 = x2;
      x2 = x1;
      x1 = x;
      f2 = f1;
    }
    double fx;
    if (pending) {
      fx = up ? pendingUpper : pendingLower;
      pending = false;
    } else {
      // This point, and both candidates of the next iteration from the
      // bracket as it now stands.
      const double next[3] = {x, upper(), lower()};
      double fnext[3];
      batch(next, 3, fnext);
      fx = fnext[0];
      pendingUpper = fnext[1];
      pendingLower = fnext[2];
      pending = true;
    }
    if (up) {
      f2 = fx;
    } else {
      f1 = fx;
    }
    points.push_back({x, fx});
  }
  return chosen(x1, f1, x2, f2, iteration, std::move(points));
}

void calcRangeFactor(double ax, double bx, double cx, bool batched) {
  const GoldenSectionResult r =
      batched ? goldenSectionSearchBatched(ax, bx, cx, cmpPostNormIntensityVars)
              : goldenSectionSearch(ax, bx, cx, cmpPostNormIntensityVar);
  _normFactor = r.x;
  _postNormIntensityVar = r.f;
  runPoints = r.points;
}

const std::vector<SearchPoint>& searchPoints() { return runPoints; }

void forgetSearchPoints() { runPoints.clear(); }
