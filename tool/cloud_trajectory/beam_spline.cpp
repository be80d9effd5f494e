/*
 * Fits one cubic curve per coordinate so that it runs as close as it can to the beams' lines, not
 * to their points. The constructor repeats a weighted least squares solve: it fills a band matrix
 * from the beams, adds a small smoothness penalty, solves, measures each beam's miss and reweights
 * by it. basis gives the segment and the four weights that both the fit and at use, so the two
 * must agree. solved_ turns true only after the last solve, and callers need to check it before
 * they use at or residuals.
 */
#include "cloud_trajectory/beam_spline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cloud_trajectory/band_solve.h"
#include "cloud_trajectory/robust.h"

namespace {

constexpr int kIterations = 8;

// A coefficient meets those of the three segments either side: the normal
// equations are a band of 4 x 3 - 1 entries beside the diagonal.
constexpr size_t kBandwidth = 11;

// A light penalty on the second differences of the coefficients (n x n
// normal equations a of segments spline segments) keeps stretches without
// beams determined (straight across them).
void addSecondDifferencePenalty(BandMatrix& a, size_t n, size_t segments) {
  // The trace is taken before any penalty is added, so the penalty follows the mean diagonal of
  // the beams' own equations and keeps its relative strength whatever their number and weights.
  double trace = 0;
  for (size_t i = 0; i < n; ++i) trace += a.at(i, i);
  const double penalty = 1e-6 * trace / static_cast<double>(n);
  for (size_t j = 1; j + 1 < segments + 3; ++j) {
    const size_t idx[3] = {j - 1, j, j + 1};
    const double d[3] = {1, -2, 1};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        for (int axis = 0; axis < 3; ++axis) {
          a.add(idx[r] * 3 + axis, idx[c] * 3 + axis, penalty * d[r] * d[c]);
        }
      }
    }
  }
}

}  // namespace

size_t BeamSpline::basis(double t, double b[4]) const {
  const double x = (t - first_) / spacing_;
  // The segment is clamped but u is not: a time outside the knots continues the end segment's
  // cubic, with u below 0 or above 1. With first_ 100 and spacing_ 4, t = 110 gives x = 2.5,
  // segment 2 and u = 0.5.
  const double s = std::clamp(std::floor(x), 0.0, static_cast<double>(segments_ - 1));
  const double u = x - s;
  const double v = 1 - u;
  b[0] = v * v * v / 6;
  b[1] = (3 * u * u * u - 6 * u * u + 4) / 6;
  b[2] = (-3 * u * u * u + 3 * u * u + 3 * u + 1) / 6;
  b[3] = u * u * u / 6;
  return static_cast<size_t>(s);
}

Vec3d BeamSpline::at(double t) const {
  double b[4];
  const size_t s = basis(t, b);
  Vec3d p{};
  for (int k = 0; k < 4; ++k) {
    for (int axis = 0; axis < 3; ++axis) p[axis] += b[k] * coefficients_[(s + k) * 3 + axis];
  }
  return p;
}

BeamSpline::BeamSpline(const std::vector<PulseBeam>& beams, double first, double last,
                       double spacing)
    : first_(first), spacing_(spacing) {
  // At least one segment, even for a line of no duration. 10 s at a spacing of 4 s gives 3
  // segments, hence 6 coefficients per axis and n = 18.
  segments_ = static_cast<size_t>(std::max(1.0, std::ceil((last - first) / spacing)));
  const size_t n = (segments_ + 3) * 3;
  const size_t count = beams.size();
  if (count < 6) return;
  // A beam's direction errs by about the coordinates' error over its length:
  // its distance from the sensor by range / length times that.
  std::vector<double> w(count), distance(count), range(count), scaled(count);
  for (size_t i = 0; i < count; ++i) w[i] = beams[i].length * beams[i].length;
  for (int iteration = 0; iteration <= kIterations; ++iteration) {
    BandMatrix a(n, kBandwidth);
    std::vector<double> rhs(n, 0.0);
    for (size_t i = 0; i < count; ++i) {
      if (w[i] == 0) continue;
      const PulseBeam& beam = beams[i];
      double b[4];
      const size_t s = basis(beam.time, b);
      double p[3][3], pp[3];
      for (int k = 0; k < 3; ++k) {
        pp[k] = 0;
        for (int l = 0; l < 3; ++l) {
          // For a unit direction this matrix removes the part along the beam, so only the distance
          // across it is minimised and the position along the beam stays free.
          p[k][l] = (k == l ? 1.0 : 0.0) - beam.direction[k] * beam.direction[l];
          pp[k] += p[k][l] * beam.first[l];
        }
      }
      for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) {
          const size_t row = (s + r) * 3 + k;
          rhs[row] += w[i] * b[r] * pp[k];
          for (int c = 0; c < 4; ++c) {
            for (int l = 0; l < 3; ++l) a.add(row, (s + c) * 3 + l, w[i] * b[r] * b[c] * p[k][l]);
          }
        }
      }
    }
    addSecondDifferencePenalty(a, n, segments_);
    // An earlier round may have filled coefficients_ already; solved_ is still false then.
    if (!solveBandInPlace(a, rhs.data(), 1e-13)) return;
    coefficients_ = rhs;
    for (size_t i = 0; i < count; ++i) {
      const PulseBeam& beam = beams[i];
      const Vec3d s = at(beam.time);
      Vec3d e{};
      double along = 0, across = 0;
      for (int k = 0; k < 3; ++k) e[k] = s[k] - beam.first[k];
      for (int k = 0; k < 3; ++k) along += e[k] * beam.direction[k];
      for (int k = 0; k < 3; ++k)
        across += (e[k] - along * beam.direction[k]) * (e[k] - along * beam.direction[k]);
      distance[i] = std::sqrt(across);
      // The range is held at the beam's length or more, so a curve point behind the beam's start
      // cannot give a zero or negative divisor. A beam 5 long at range 1000 that misses by 2
      // scales to 0.01.
      range[i] = std::max(along, beam.length);
      scaled[i] = distance[i] * beam.length / range[i];
    }
    // Leaving before the reweighting keeps w as the weights that the final curve was solved with.
    if (iteration == kIterations) break;
    const double cut = tukeyCut(median(scaled), 1e-6);
    for (size_t i = 0; i < count; ++i) {
      w[i] =
          tukeyWeight(scaled[i], cut) * beams[i].length * beams[i].length / (range[i] * range[i]);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (w[i] > 0) residuals_.push_back(distance[i]);
  }
  solved_ = true;
}
