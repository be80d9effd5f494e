#include "settings/command_line.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KELDARO_LiDAR.h"
#include "base/console.h"
#include "base/warning.h"
#include "settings/run_settings.h"

namespace {

// The text given after -e, checked by checkArgs.
const char* rangeExponentText = nullptr;

}  // namespace

void findOptionalArgs(int argc, char** argv) {
  rangeExponentText = nullptr;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-n") == 0) {
      ++_optionalArgs;
      _skipNormalizationFlag = 0;
    }
    if (std::strcmp(argv[k], "-tr") == 0) {
      ++_optionalArgs;
      _truncateIntensityFlag = 0;
    }
    if (std::strcmp(argv[k], "-gains") == 0) {
      ++_optionalArgs;
      _fitGainsFlag = true;
    }
    // An option with a value takes the next word, whatever it reads; as the
    // last word it does not count, and the count check refuses the line.
    const bool exponent = std::strcmp(argv[k], "-e") == 0;
    const bool qc = std::strcmp(argv[k], "-qc") == 0;
    if ((exponent || qc || std::strcmp(argv[k], "-tmp") == 0) && k + 1 < argc) {
      _optionalArgs += 2;
      ++k;
      if (exponent) {
        rangeExponentText = argv[k];
      } else if (qc) {
        _qcFileName = argv[k];
      } else {
        _tempFolder = argv[k];
      }
    }
  }
}

void checkArgs(char** argv) {
  // Each value is stored before it is tested.
  _maxPairDist = std::atof(argv[3]);
  if (!(_maxPairDist > 0)) {
    fail("\nMax distance between a return pair returns should be positive. You specified %s\n",
         argv[3]);
  }
  _resolution = std::atof(argv[4]);
  if (!(_resolution > 0)) {
    fail("\nRadius used in search for return pairs should be positive. You specified %s\n",
         argv[4]);
  }
  if (_resolution < _maxPairDist) {
    failLine(
        "\nRadius used in search for return pairs should at least equal the max distance "
        "between returns");
  }
  _minTimeBWSwaths = std::atof(argv[5]);
  if (!(_minTimeBWSwaths > 0)) {
    fail("\nSpecified minimum GPS time difference between swaths (%s) should be positive\n",
         argv[5]);
  }
  _maxTimeBWSwaths = std::atof(argv[6]);
  if (!(_maxTimeBWSwaths > 0)) {
    fail("\nSpecified maximum GPS time difference between swaths (%s) should be positive\n",
         argv[6]);
  }
  if (!(_maxTimeBWSwaths > _minTimeBWSwaths)) {
    fail(
        "\nSpecified maximum GPS time between swaths (%s) should be greater than minimum time "
        "(%s)\n",
        argv[6], argv[5]);
  }
  if (rangeExponentText != nullptr) {
    check_numeric_argument(rangeExponentText);
    _gainRangeExponent = std::atof(rangeExponentText);
    if (!(_gainRangeExponent >= 0 && _gainRangeExponent <= 6)) {
      fail("\nRange exponent of the gain model (-e) should lie between 0 and 6. You specified %s\n",
           rangeExponentText);
    }
    if (!_fitGainsFlag) warn("-e %s has no effect without -gains", rangeExponentText);
  }
  if (!_tempFolder.empty()) {
    struct stat st {};
    if (::stat(_tempFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      fail("\nFolder for temporary files (-tmp) %s is not an existing folder\n",
           _tempFolder.c_str());
    }
  }
  if (_truncateIntensityFlag == 0 && _skipNormalizationFlag == 0) {
    std::printf("\nWARNING: Your request to truncate the intensity into the [1,255] range\n");
    std::printf("by using the '-tr' argument will be ignored because you do not want to\n");
    std::printf("perform intensity normalization (the '-n' argument) for the files specified\n");
    std::printf("in %s\n\n", argv[1]);
  }
}

void usage() {
  std::printf("Usage:\nLAS_Vordix.exe\n");
  std::printf("        <ASCII file w/ list of LAS files>\n");
  std::printf("        <Laser trajectory data in X, Y, Z, T space-delimited ASCII>\n");
  std::printf("        <Max distance, in 3D, of returns forming a pair>\n");
  std::printf("        <Radius, in 2D, when searching for pairs of returns>\n");
  std::printf("        <Min time difference between scanning swaths>\n");
  std::printf("        <Max time difference between scanning swaths>\n");
  std::printf("        Options:\n");
  std::printf("           -tr {truncate normalized intensities within the [1,255] range}\n");
  std::printf("           -n  {no normalization; only compute normalization parameters}\n");
  std::printf("           -gains {fit flight-line and return-class gains and an incidence\n");
  std::printf("                   exponent; normalize with them}\n");
  std::printf("           -e VALUE {range exponent of the gain model, 0 to 6; default 2}\n");
  std::printf("           -qc FILE {write the model and its pair figures as JSON}\n");
  std::printf(
      "           -tmp DIR {folder for the temporary files; default the working folder}\n\n");
}
