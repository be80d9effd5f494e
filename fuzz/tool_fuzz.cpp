// Fuzz target: the whole tool, in-process in a child, on one arbitrary LAS
// file with the fixed trajectory and the thresholds "1 1 10 3600". The size
// of the input picks the options: none, "-tr" or "-n".
//
// Whatever the input, the run must end with status 0 or 255, leave its inputs
// as they were and no temporary or partial file behind; a failed run leaves
// no normalised output, and a completed one a complete output that differs
// from its input only in the intensities.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KELDARO_LiDAR.h"
#include "fixed_run.h"
#include "fork_runner.h"
#include "large_grid.h"

int vordix_main(int argc, char** argv);

namespace {

namespace fs = std::filesystem;

uint32_t u32(const std::string& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

uint16_t u16(const std::string& bytes, size_t at) {
  uint16_t v;
  std::memcpy(&v, bytes.data() + at, 2);
  return v;
}

uint64_t u64(const std::string& bytes, size_t at) {
  uint64_t v;
  std::memcpy(&v, bytes.data() + at, 8);
  return v;
}

// A completed run's output: the input's bytes up to OffsetToData verbatim and
// the input's records with only their intensity (bytes 12-13) changed; of a
// LAS 1.3 or 1.4 input also every byte after the records.
void checkOutput(const std::string& input, const std::string& output) {
  const bool later = input[24] == 1 && (input[25] == 3 || input[25] == 4);
  const uint64_t offset = u32(input, offsetof(LAS12Header, OffsetToData));
  const uint64_t length = u16(input, offsetof(LAS12Header, PointDataRecordLength));
  const uint64_t count = later && input[25] == 4
                             ? u64(input, 247)
                             : u32(input, offsetof(LAS12Header, NumberOfPointReturns));
  const uint64_t pointsEnd = offset + count * length;
  const uint64_t expected = later ? input.size() : pointsEnd;
  if (output.size() != expected) {
    fuzz::finding("the output holds " + std::to_string(output.size()) + " bytes, expected " +
                  std::to_string(expected));
  }
  if (output.compare(0, offset, input, 0, offset) != 0) {
    fuzz::finding("the output's bytes before the records differ from the input's");
  }
  for (uint64_t k = offset; k < output.size(); ++k) {
    const uint64_t within = (k - offset) % length;
    if ((k >= pointsEnd || (within != 12 && within != 13)) && output[k] != input[k]) {
      fuzz::finding("the output changed byte " + std::to_string(k) + " outside an intensity");
    }
  }
}

void checkNoLeftovers(const fs::path& dir) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "~tmp_rpi" || name.find(".partial") != std::string::npos) {
      fuzz::finding("the run left " + name + " behind");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::freshWorkDir();
  fuzz::fixedTrajectoryText();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& dir = fuzz::freshWorkDir();
  if (fuzz::slowLargeGrid(data, size, 1.0)) return -1;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string& trajectory = fuzz::fixedTrajectoryText();
  const std::string list = "in.las\n";
  fuzz::writeFile(dir / "in.las", input.data(), input.size());
  fuzz::writeFile(dir / "traj.txt", trajectory.data(), trajectory.size());
  fuzz::writeFile(dir / "list.txt", list.data(), list.size());

  std::vector<std::string> args = {"LAS_Vordix", "list.txt", "traj.txt", "1", "1", "10", "3600"};
  const size_t option = size % 3;
  if (option == 1) args.push_back("-tr");
  if (option == 2) args.push_back("-n");

  const fuzz::ChildEnd end = fuzz::runInChild(dir, [&args] {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A completed run returns, so that the leak check runs on it.
    const int status = vordix_main(static_cast<int>(args.size()), argv.data());
    if (status != 0) std::exit(status);
  });
  fuzz::requireCleanEnd(end);

  if (fuzz::readFile(dir / "in.las") != input) fuzz::finding("the LAS input changed");
  if (fuzz::readFile(dir / "traj.txt") != trajectory) fuzz::finding("the trajectory changed");
  if (fuzz::readFile(dir / "list.txt") != list) fuzz::finding("the list file changed");
  checkNoLeftovers(dir);
  const bool written = fs::exists(dir / "in_NormI.las");
  if (end.status != 0 || option == 2) {
    if (written) fuzz::finding("a normalised output exists after a failed or -n run");
    return 0;
  }
  if (fs::exists(dir / "tmp_RAI_in.dat")) fuzz::finding("the RAI file was left behind");
  if (!written) fuzz::finding("a completed run wrote no normalised output");
  checkOutput(input, fuzz::readFile(dir / "in_NormI.las"));
  return 0;
}
