/*
 * Gives fuzzed runs the same settings and trajectory through the run's global state. A trajectory
 * file that cannot be opened ends the process through finding, so callers need no error check.
 */
#include "fixed_run.h"

#include <cstdio>
#include <memory>

#include "fork_runner.h"
#include "run/run_state.h"
#include "settings/run_settings.h"
#include "trajectory/trajectory.h"

namespace fuzz {

const std::string& fixedTrajectoryText() {
  // Read on the first call and kept, so the returned reference stays valid.
  static const std::string text = [] {
    std::string t = readFile(KELDARO_FUZZ_DATA "/trajectory.txt");
    if (t.empty()) finding("cannot read " KELDARO_FUZZ_DATA "/trajectory.txt");
    return t;
  }();
  return text;
}

void applyFixedSettings() {
  resetRunState();
  _maxPairDist = 1;
  _resolution = 1;
  _minTimeBWSwaths = 10;
  _maxTimeBWSwaths = 3600;
}

void loadFixedTrajectory() {
  const char* name = KELDARO_FUZZ_DATA "/trajectory.txt";
  std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(name, "r"), &std::fclose);
  if (!f) finding(std::string("cannot open ") + name);
  _rd = sort_reference_data_by_time(f.get(), name);
}

}  // namespace fuzz
