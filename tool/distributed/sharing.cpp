#include "distributed/sharing.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "distributed/file_assignment.h"
#include "distributed/mpi_job.h"
#include "distributed/mpi_wait.h"
#include "las/list_file.h"
#include "las/time_span.h"
#include "run/run_steps.h"
#include "settings/run_settings.h"
#include "trajectory/trajectory_holes.h"
#include "trajectory/trajectory_window.h"

namespace distributed {
namespace {

// Each rank keeps only the stretches of the trajectory that its files'
// returns fall in, which their times, read ahead, tell. Reading the times
// costs about as much as reading the files: it is done where the trajectory
// weighs at least a sixteenth of them (many tiles of a long survey), not
// where a few large files hold a short trajectory. Where a file's times
// cannot be read the rank keeps all: the pairing then stops the run on that
// file as one process does.
void keepTrajectoryOfHeldFiles() {
  // With -across a held file pairs with returns of files held elsewhere,
  // which need their own stretches: the rank keeps the whole trajectory.
  if (_pairAcrossFiles) return;
  uint64_t heldBytes = 0;
  for (const pairStruct& entry : _pairInfo) {
    struct stat st {};
    if (entry.local && ::stat(entry.LASName.c_str(), &st) == 0) {
      heldBytes += static_cast<uint64_t>(st.st_size);
    }
  }
  if (_rd.size() * sizeof(refDataStruct) < heldBytes / 16) return;
  std::vector<TimeSpan> spans;
  for (const pairStruct& entry : _pairInfo) {
    if (!entry.local) continue;
    const std::optional<TimeSpan> span = readTimeSpan(entry.LASName);
    if (!span) return;
    spans.push_back(*span);
  }
  std::vector<refDataStruct> window = trajectoryWindow(_rd, spans);
  _rd.swap(window);
}

}  // namespace

void shareTableAndTrajectory() {
  // The size of each file stands for its returns: it needs no reading, and
  // a file that cannot be read stops the run where the single-process run
  // stops, with the same console text before it.
  std::vector<uint64_t> sizes;
  for (const pairStruct& entry : _pairInfo) {
    struct stat st {};
    sizes.push_back(::stat(entry.LASName.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size)
                                                            : 0);
  }
  std::string names;
  for (const pairStruct& entry : _pairInfo) names += entry.LASName + '\0';
  std::vector<char> bytes(names.begin(), names.end());
  broadcastVector(bytes);
  if (job().rank != 0) {
    _pairInfo.clear();
    for (size_t at = 0; at < bytes.size();) {
      pairStruct& entry = _pairInfo.emplace_back();
      entry.LASName = bytes.data() + at;
      entry.RAIName = raiNameFor(entry.LASName);
      at += entry.LASName.size() + 1;
    }
    _fileCount = static_cast<uint16_t>(_pairInfo.size());
    keepTemporaryNamesForStops();
  }
  if (job().rank == 0) job().owner = assignFilesToRanks(sizes, job().size);
  broadcastVector(job().owner);
  for (size_t k = 0; k < _pairInfo.size(); ++k) _pairInfo[k].local = job().owner[k] == job().rank;

  broadcastVector(_rd);
  keepRunHoleThreshold();
  keepTrajectoryOfHeldFiles();
  broadcast(&_refDataRecords, 1, MPI_UINT32_T);
  broadcast(&_refTimeMin, 1, MPI_DOUBLE);
  broadcast(&_refTimeMax, 1, MPI_DOUBLE);
}

void shareFileFigures() {
  const size_t n = _pairInfo.size();
  std::vector<uint32_t> pairs(n, 0);
  std::vector<double> means(n, 0.0);
  for (size_t k = 0; k < n; ++k) {
    if (!_pairInfo[k].local) continue;
    pairs[k] = _pairInfo[k].nPairs;
    means[k] = _pairInfo[k].meanRange;
  }
  // Each figure is one rank's, the others add zeros: the sums are exact.
  MPI_Allreduce(MPI_IN_PLACE, pairs.data(), static_cast<int>(n), MPI_UINT32_T, MPI_SUM,
                MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, means.data(), static_cast<int>(n), MPI_DOUBLE, MPI_SUM,
                MPI_COMM_WORLD);
  for (size_t k = 0; k < n; ++k) {
    _pairInfo[k].nPairs = pairs[k];
    _pairInfo[k].meanRange = means[k];
  }
}

}  // namespace distributed
