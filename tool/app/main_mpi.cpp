// LAS_Vordix_mpi: the same run as LAS_Vordix, spread over the ranks of an
// MPI job: each rank pairs and writes the files it holds, the sums of the
// model pass from rank to rank in list order, and rank 0 prints the report.
// Results, console text and outputs are those of the single-process run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/console.h"
#include "distributed/distributed_run.h"
#include "las/list_file.h"
#include "model/mean_range.h"
#include "model/model_warnings.h"
#include "model/pair_statistics.h"
#include "model/report.h"
#include "output/normalize_writer.h"
#include "pairing/pair_data.h"
#include "pairing/pair_store.h"
#include "run/run_steps.h"
#include "settings/run_settings.h"

namespace {

// Options whose figures are not yet summed across ranks: refused rather
// than computed from one rank's pairs.
void refuseSingleProcessOptions(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    for (const char* option : {"-gains", "-qc"}) {
      if (std::strcmp(argv[k], option) == 0) {
        fail("\nOption %s is not available in LAS_Vordix_mpi; run LAS_Vordix for it\n", option);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  distributed::start(&argc, &argv);
  if (!startRun(argc, argv)) return distributed::finish(-1);
  const std::clock_t start = std::clock();
  distributed::everyRankStep([&] {
    checkArguments(argv);
    refuseSingleProcessOptions(argc, argv);
  });
  // Every check that comes before pairing is made before any rank pairs.
  distributed::rankZeroStep([&] {
    readFileList(argv[1]);
    loadTrajectory(argv[2]);
  });
  distributed::shareTableAndTrajectory();

  distributed::forEachHeldFile("paired", [](uint16_t file) { pairDataToFile(file); });
  distributed::shareFileFigures();

  distributed::everyRankStep([] { cmpFileMeanRanges(); });
  distributed::shareFileFigures();
  combineMeanRange();
  distributed::foldAcrossRanks();
  distributed::everyRankStep([] { computeSpreads(true); });
  distributed::everyRankStep([] {
    if (distributed::onRankZero()) {
      reportModel();
      warnAboutModel();
    } else {
      delete_tmp_RAI_files();
    }
  });

  if (writesOutputs()) {
    distributed::everyRankStep([] { beginNormalization(); });
    distributed::forEachHeldFile(
        "written", [](uint16_t file) { normalizeFile(file); },
        [](uint16_t file) { std::remove(normalizedNameFor(_pairInfo[file].LASName).c_str()); });
    distributed::everyRankStep([] { endNormalization(); });
  }
  return distributed::finish(distributed::onRankZero() ? finishRun(start) : 0);
}
