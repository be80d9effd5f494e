// The simulated landscape: gently rolling terrain, a textured ground reflectance and
// patches of forest whose canopy gives a second return for some pulses. Every field is a
// smooth function of the world position, so two passes see the same surface.
#ifndef SIM_GROUND_MODEL_H
#define SIM_GROUND_MODEL_H

#include <cstdint>
#include <vector>

class GroundModel {
 public:
  explicit GroundModel(uint64_t seed);

  static constexpr double kMeanElevation = 300.0;

  // Ground height in metres at world position (x, y).
  double elevation(double x, double y) const;
  // The elevation without its finest detail (within a metre of it): enough to aim a beam.
  double coarse_elevation(double x, double y) const;
  // Ground reflectance, 0.04 to 0.8.
  double reflectance(double x, double y) const;
  // Probability that a pulse hitting the ground here also returned from vegetation,
  // 0.05 (scattered trees) to 0.55 (forest).
  double canopy_cover(double x, double y) const;
  // Height of the canopy top above the ground, metres.
  double canopy_height(double x, double y) const;
  // Reflectance of the canopy top.
  double canopy_reflectance(double x, double y) const;

 private:
  // Smooth value noise in [-1, 1] with features of about `wavelength` metres; each layer
  // is an independent random lattice that repeats every kLattice wavelengths.
  double octave(double x, double y, double wavelength, unsigned layer) const;

  static constexpr unsigned kLayers = 10;
  static constexpr unsigned kLattice = 256;
  std::vector<float> lattice_;  // kLayers x kLattice x kLattice node values
};

#endif
