// Fuzz target: the pairing of one LAS file (grid index, pair search and RAI
// file) on arbitrary file contents, with the fixed trajectory and settings.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fixed_run.h"
#include "fork_runner.h"
#include "large_grid.h"
#include "pairing/pair_data.h"
#include "pairing/pair_memory.h"
#include "settings/run_settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::freshWorkDir();
  fuzz::applyFixedSettings();
  fuzz::loadFixedTrajectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const fs::path& dir = fuzz::freshWorkDir();
  if (fuzz::slowLargeGrid(data, size, 1.0)) return -1;
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::writeFile(dir / "input.las", data, size);
  _fileCount = 1;
  _pairInfo.assign(1, pairStruct{"input.las", "tmp_RAI_input.dat", 0, -1.0});

  const fuzz::ChildEnd end = fuzz::runInChild(dir, [] {
    // Past the pair memory budget, where the RAI file is written.
    setMaxInMemoryPairBytes(1);
    pairDataToFile(0);
    // The RAI file holds exactly the pairs counted; no pairs, no file.
    const pairStruct& entry = _pairInfo[0];
    std::error_code error;
    const auto bytes = fs::file_size(entry.RAIName, error);
    if (entry.nPairs == 0 && !error) fuzz::finding("an RAI file was left for a file without pairs");
    if (entry.nPairs > 0 && (error || bytes != uint64_t{entry.nPairs} * 16)) {
      fuzz::finding("the RAI file does not hold the " + std::to_string(entry.nPairs) +
                    " pairs counted");
    }
  });
  fuzz::requireCleanEnd(end);
  if (fuzz::readFile(dir / "input.las") != input) fuzz::finding("the input file changed");
  if (fs::exists(dir / "~tmp_rpi")) fuzz::finding("the pair index file was left behind");
  return 0;
}
