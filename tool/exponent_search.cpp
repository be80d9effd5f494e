/*
 * Narrows a bracket round a minimum by golden sections, calling F once per iteration after the
 * first two calls, and stores the outcome in the run's globals.
 */
#include "exponent_search.h"

#include <cmath>
#include <cstdio>

#include "pair_statistics.h"
#include "run_settings.h"

GoldenSectionResult goldenSectionSearch(double ax, double bx, double cx,
                                        const std::function<double(double)>& F) {
  constexpr double R = 0.61803399;
  constexpr double C = 0.38196601;
  constexpr double tolerance = 0.001;
  double x0 = ax;
  double x3 = cx;
  double x1;
  double x2;
  // The new point goes into the wider part: for 0, 1, 3 the inner points become 1 and about 1.764.
  if (std::fabs(cx - bx) > std::fabs(bx - ax)) {
    x1 = bx;
    x2 = bx + C * (cx - bx);
  } else {
    x2 = bx;
    x1 = bx - C * (bx - ax);
  }
  double f1 = F(x1);
  double f2 = F(x2);
  int iteration = 0;
  while (std::fabs(x3 - x0) > tolerance * (std::fabs(x1) + std::fabs(x2))) {
    ++iteration;
    std::printf("\r  ... Computing normalization factor -- Iteration %d%27s\r", iteration, "");
    // The minimum is taken to lie right of x1. The old x2 and its value become x1 and f1, so only
    // one point needs F.
    if (f2 < f1) {
      const double x = R * x2 + C * x3;
      x0 = x1;
      x1 = x2;
      x2 = x;
      f1 = f2;
      f2 = F(x2);
    } else {
      const double x = R * x1 + C * x0;
      x3 = x2;
      x2 = x1;
      x1 = x;
      f2 = f1;
      f1 = F(x1);
    }
  }
  if (f1 < f2) return {x1, f1, iteration};
  return {x2, f2, iteration};
}

void calcRangeFactor(double ax, double bx, double cx) {
  const GoldenSectionResult r = goldenSectionSearch(ax, bx, cx, cmpPostNormIntensityVar);
  _normFactor = r.x;
  _postNormIntensityVar = r.f;
}
