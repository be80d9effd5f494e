// Deterministic pseudo-random numbers: a survey depends on its seed only, never on the
// standard library's distributions (whose output differs between implementations).
#ifndef SIM_RANDOM_H
#define SIM_RANDOM_H

#include <cmath>
#include <cstdint>
#include <numbers>

// The splitmix64 finaliser: mixes 64 bits thoroughly. Also hashes lattice coordinates.
constexpr uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// One stream seed per purpose, so that e.g. the noise of line 3 does not depend on line 2.
constexpr uint64_t stream_seed(uint64_t seed, uint64_t purpose, uint64_t index = 0) {
  return mix64(mix64(seed ^ 0x5eedf00dULL) + 0x9e3779b97f4a7c15ULL * (purpose + 1) + index);
}

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    return mix64(state_);
  }
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double low, double high) { return low + (high - low) * uniform(); }
  // Standard normal (Box-Muller, both values used).
  double normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    const double u1 = 1.0 - uniform();  // (0, 1]
    const double u2 = uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double phi = 2.0 * std::numbers::pi * u2;
    spare_ = r * std::sin(phi);
    has_spare_ = true;
    return r * std::cos(phi);
  }

 private:
  uint64_t state_;
  bool has_spare_ = false;
  double spare_ = 0.0;
};

#endif
