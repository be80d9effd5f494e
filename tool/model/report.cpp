/*
 * Prints the model's figures from the file table and the run settings, and removes the temporary
 * pair files.
 */
#include "model/report.h"

#include <cstdio>

#include "base/temp_files.h"
#include "settings/run_settings.h"

void delete_tmp_RAI_files() {
  // Another rank's files are its own to remove.
  for (const pairStruct& entry : _pairInfo) {
    if (!entry.local) continue;
    std::remove(entry.RAIName.c_str());
    forgetTemporaryFile(entry.RAIName);
  }
  // Comes after the loop, so that the files are gone from the folders first.
  removeCreatedFolders();
}

void pairReport() {
  const char* separator = "-----------------------------------------------------------";
  std::printf("\rSummary:%70s\n", "");
  std::printf("%s\n", separator);
  std::printf("%-40s %8s %9s\n", "LASName", "Pairs", "MeanRange");
  std::printf("%s\n", separator);
  for (const pairStruct& entry : _pairInfo) {
    std::printf("%-40s %8u %9.3f\n", entry.LASName.c_str(), entry.nPairs, entry.meanRange);
  }
  std::printf("%s\n", separator);
  std::printf("%-40s %8.0f %9.3f\n", "Total:", _allPairs, _meanRange);
  // This figure is the square root of the mean squared intensity difference within a pair: one
  // pair of 100 and 104 gives 4.
  std::printf("\nPre-normalization within-pair intensity variance: %9.3f\n", _preNormIntensityVar);
  std::printf("Post-normalization within-pair intensity variance:%9.3f\n", _postNormIntensityVar);
  std::printf("%-40s %8s %9.3f\n", "Optimal Range Normalization Exponent:", "", _normFactor);
}
