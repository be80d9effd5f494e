#include "distributed/stop_protocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/console.h"
#include "base/signal_stop.h"
#include "base/temp_files.h"
#include "distributed/mpi_job.h"
#include "distributed/mpi_wait.h"
#include "model/report.h"

namespace distributed {

bool shareOutcome(bool failedHere) {
  Job& job = distributed::job();
  // The failure to report is that of the first listed file that failed, as
  // one process meets them in list order; failures of no one file come
  // after those, and of these the lowest rank's.
  const int64_t size = job.size;
  const int64_t none = std::numeric_limits<int64_t>::max();
  const int64_t file = failingFile() >= 0 ? failingFile() : int64_t{1} << 32;
  const int64_t mine = failedHere ? file * size + job.rank : none;
  int64_t least = none;
  MPI_Request request;
  MPI_Iallreduce(&mine, &least, 1, MPI_INT64_T, MPI_MIN, MPI_COMM_WORLD, &request);
  waitFor(&request);
  const int first = least == none ? 0 : static_cast<int>(least % size);
  // Rank 0's own text of the step, held while it ran: shown unless another
  // rank's failure is the one to report.
  if (job.rank == 0 && job.capture->capturing()) {
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string text = job.capture->end();
    const std::string warnings = job.warnings->capturing() ? job.warnings->end() : std::string();
    if (first == 0) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      std::fwrite(warnings.data(), 1, warnings.size(), stderr);
      std::fflush(stderr);
    }
  }
  if (least == none) return true;
  if (first == 0) return false;
  if (job.rank == first) {
    // The console text (with the message), then the warnings.
    const std::string text = job.capture->take();
    const std::string warnings = job.warnings->take();
    const uint64_t textBytes = text.size();
    std::string message(sizeof textBytes, '\0');
    std::memcpy(message.data(), &textBytes, sizeof textBytes);
    message += text + warnings;
    MPI_Send(message.data(), static_cast<int>(message.size()), MPI_CHAR, 0, kTagMessage,
             MPI_COMM_WORLD);
  } else if (job.rank == 0) {
    const MPI_Status status = waitForMessage(first, kTagMessage);
    int count = 0;
    MPI_Get_count(&status, MPI_CHAR, &count);
    std::string message(static_cast<size_t>(count), '\0');
    MPI_Recv(message.data(), count, MPI_CHAR, first, kTagMessage, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    uint64_t textBytes = 0;
    std::memcpy(&textBytes, message.data(), sizeof textBytes);
    std::fwrite(message.data() + sizeof textBytes, 1, textBytes, stdout);
    std::fflush(stdout);
    std::fwrite(message.data() + sizeof textBytes + textBytes, 1,
                message.size() - sizeof textBytes - textBytes, stderr);
  }
  return false;
}

void stopHere() {
  Job& job = distributed::job();
  // The launcher's signals to the other ranks find this one stopping.
  stoppingForFailure();
  job.phase = Phase::Stopped;
  for (const auto& undo : job.undo) undo();
  delete_tmp_RAI_files();
  // Once the barrier is passed, the launcher may kill this process as soon
  // as another rank has ended: nothing may be left to the exit handlers.
  removePendingFiles();
  if (job.rank == 0 && job.capture->capturing()) job.capture->end();
  if (job.rank == 0 && job.warnings->capturing()) job.warnings->end();
  std::fflush(stdout);
  barrier();
  MPI_Finalize();
}

void stopJob() {
  stopHere();
  std::exit(-1);
}

}  // namespace distributed
