#include "run/run_plan.h"

#include <cstdio>
#include <ctime>

#include "las/list_file.h"
#include "model/mean_range.h"
#include "model/model_warnings.h"
#include "output/normalize_writer.h"
#include "pairing/pair_data.h"
#include "qc_page/page_file.h"
#include "raster/file_images.h"
#include "run/run_steps.h"
#include "settings/run_settings.h"

int runPlan(int argc, char** argv, RunPlace& place, const std::function<void(RunPhase)>& observer) {
  auto reached = [&observer](RunPhase phase) {
    if (observer) observer(phase);
  };
  if (const std::optional<int> status = startRun(argc, argv, place.first())) return place.finish(*status);
  const std::clock_t start = std::clock();
  place.everywhere([&] {
    checkArguments(argv);
    place.fitToPlace();
  });
  // Every check that comes before pairing is made before any file is paired.
  place.onFirst([&] {
    readFileList(argv[1]);
    checkPagePath(filesOfRun(argv[1], argv[2]));
    loadTrajectory(argv[2]);
    checkOutputPaths(argv[1], argv[2]);
    checkTrajectoryCoverage();
    checkFreeSpace();
    checkCoordinateUnits();
  });
  place.shareTableAndTrajectory();
  reached(RunPhase::kLoaded);

  place.forEachHeldFile("paired", [](uint16_t file) { pairDataToFile(file); });
  place.shareFileFigures();
  reached(RunPhase::kPaired);

  // The model: the mean range per file, then over all files in list order;
  // the spreads and the exponent search fold their sums in list order.
  place.everywhere([] { cmpFileMeanRanges(); });
  place.shareFileFigures();
  combineMeanRange();
  place.foldAcrossHolders();
  place.everywhere([] { computeSpreads(true); });
  // The gain model and the seam figures: in the first process, from every
  // pair in list order.
  place.gatherGainPairs();
  place.onFirst([] { computeGainModel(); });
  place.shareGainModel();
  place.everywhere([&place] {
    if (place.first()) {
      reportModel();
      reportGainModel();
      warnAboutModel();
    } else {
      reportElsewhere();
    }
  });
  reached(RunPhase::kModelled);

  if (writesOutputs()) {
    place.everywhere([] {
      makeOutputFolder();
      beginNormalization();
    });
    place.forEachHeldFile(
        "written", [](uint16_t file) { normalizeFile(file); },
        [](uint16_t file) { std::remove(normalizedNameFor(_pairInfo[file].LASName).c_str()); });
    place.everywhere([] { endNormalization(); });
  }
  // The QC page's after-images come from the writer's pass; with -n, from
  // the same pass without outputs.
  if (imagesWanted() && !writesOutputs()) {
    place.everywhere([] { prepareModel(); });
    place.forEachHeldFile("rastered", [](uint16_t file) { rasterAfterModel(file); });
    place.everywhere([] { releaseNormalization(); });
  }
  reached(RunPhase::kWritten);
  if (lineTalliesWanted()) place.gatherFileImages();
  if (imagesWanted()) {
    place.everywhere([&] {
      if (place.first()) writeQcPage(argc, argv);
    });
  }
  // The CPU time of every process of the run.
  const double cpuSeconds = place.sumOverProcesses(cpuSecondsSince(start));
  return place.finish(place.first() ? finishRun(cpuSeconds) : 0);
}
