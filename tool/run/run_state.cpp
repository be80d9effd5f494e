/*
 * Clears what a run leaves in process-wide state through each module's own reset, so that the next
 * run in the process starts without the previous one's settings, pairs or models. State added to a
 * module needs its reset called here too.
 */
#include "run/run_state.h"

#include "base/console.h"
#include "base/name_lock.h"
#include "base/warning.h"
#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/pair_differences.h"
#include "las/kept_chunks.h"
#include "model/exponent_search.h"
#include "model/list_order_fold.h"
#include "output/normalize_writer.h"
#include "pairing/across_files.h"
#include "pairing/gain_pairs.h"
#include "pairing/pair_memory.h"
#include "pairing/pair_store.h"
#include "pairing/pairing_arrays.h"
#include "pairing/return_values.h"
#include "pairing/written_files.h"
#include "raster/file_images.h"
#include "settings/command_line.h"
#include "settings/run_settings.h"
#include "trajectory/trajectory_holes.h"

void resetRunState() {
  resetRunSettings();
  forgetCommandLine();
  forgetWarnings();
  // A completed run has already released its pairs in computeSpreads; one that ended earlier may
  // still hold them.
  releasePairs();
  setMaxInMemoryPairBytes(0);
  releasePairingArrays();
  forgetListedExtents();
  forgetCompleteReturnValues();
  forgetWrittenFiles();
  // Files count from 0, so -1 names none.
  noteFailingFile(-1);
  setFailureHook(nullptr);
  releaseNames();
  releaseGainPairs();
  keepGainPairsForPage(false);
  forgetRunHoleThreshold();
  setListOrderFold({});
  forgetGainModel();
  forgetSeamFigures();
  forgetGainChecks();
  releaseNormalization();
  forgetSearchPoints();
  forgetFileImages();
  forgetKeptChunks();
}
