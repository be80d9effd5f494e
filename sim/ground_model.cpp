#include "ground_model.h"

#include <algorithm>
#include <cmath>

#include "sim_random.h"

namespace {

// Fields are evaluated relative to a fixed local origin so that the lattice arithmetic keeps
// its precision at projected coordinates of millions of metres.
constexpr double kOriginX = 500000.0;
constexpr double kOriginY = 4000000.0;

// Lattice cell of a coordinate: floor without a library call. |u| stays far below 2^53
// for any survey (a few hundred kilometres at wavelengths of metres).
int64_t cell(double u) {
  const auto i = static_cast<int64_t>(u);
  return u < static_cast<double>(i) ? i - 1 : i;
}

// Quintic fade: continuous slope and curvature across lattice cells.
double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double smoothstep(double edge0, double edge1, double v) {
  const double t = std::clamp((v - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace

GroundModel::GroundModel(uint64_t seed) : lattice_(size_t{kLayers} * kLattice * kLattice) {
  Random rng(stream_seed(seed, 1));
  for (float& v : lattice_) v = static_cast<float>(rng.uniform(-1.0, 1.0));
}

double GroundModel::octave(double x, double y, double wavelength, unsigned layer) const {
  const double u = (x - kOriginX) * (1.0 / wavelength);
  const double v = (y - kOriginY) * (1.0 / wavelength);
  const int64_t cu = cell(u);
  const int64_t cv = cell(v);
  const double fu = static_cast<double>(cu);
  const double fv = static_cast<double>(cv);
  // Two's complement masking wraps negative lattice indices as well.
  const auto iu = static_cast<size_t>(cu & (kLattice - 1));
  const auto iv = static_cast<size_t>(cv & (kLattice - 1));
  const size_t iu1 = (iu + 1) & (kLattice - 1);
  const size_t iv1 = (iv + 1) & (kLattice - 1);
  const float* grid = lattice_.data() + size_t{layer} * kLattice * kLattice;
  const double su = fade(u - fu);
  const double sv = fade(v - fv);
  const double v00 = grid[iv * kLattice + iu];
  const double v10 = grid[iv * kLattice + iu1];
  const double v01 = grid[iv1 * kLattice + iu];
  const double v11 = grid[iv1 * kLattice + iu1];
  const double bottom = v00 + (v10 - v00) * su;
  const double top = v01 + (v11 - v01) * su;
  return bottom + (top - bottom) * sv;
}

double GroundModel::coarse_elevation(double x, double y) const {
  return kMeanElevation + 30.0 * octave(x, y, 1200.0, 0) + 6.0 * octave(x, y, 300.0, 1);
}

double GroundModel::elevation(double x, double y) const {
  return coarse_elevation(x, y) + 1.0 * octave(x, y, 70.0, 2);
}

double GroundModel::reflectance(double x, double y) const {
  const double r = 0.30 + 0.13 * octave(x, y, 180.0, 3) + 0.06 * octave(x, y, 45.0, 4) +
                   0.025 * octave(x, y, 12.0, 5);
  return std::clamp(r, 0.04, 0.8);
}

double GroundModel::canopy_cover(double x, double y) const {
  const double forest = octave(x, y, 400.0, 6) + 0.35 * octave(x, y, 90.0, 7);
  return 0.05 + 0.5 * smoothstep(0.15, 0.45, forest);  // scattered trees, and forest
}

double GroundModel::canopy_height(double x, double y) const {
  return 10.5 + 4.5 * octave(x, y, 50.0, 8);
}

double GroundModel::canopy_reflectance(double x, double y) const {
  return 0.35 + 0.10 * octave(x, y, 30.0, 9);
}
