// The fixed parts of a fuzzed run: the settings of the command line
// "1 1 10 3600" and a trajectory that covers the seed surveys.
#ifndef KELDARO_FUZZ_FIXED_RUN_H
#define KELDARO_FUZZ_FIXED_RUN_H

#include <string>

namespace fuzz {

// Text of the fixed trajectory file (fuzz/data/trajectory.txt).
const std::string& fixedTrajectoryText();

// From a fresh run state, sets the four thresholds as the command line
// "1 1 10 3600" would.
void applyFixedSettings();

// Loads the fixed trajectory into _rd through the tool's own reader.
void loadFixedTrajectory();

}  // namespace fuzz

#endif
