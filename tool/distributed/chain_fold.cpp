/*
 * Runs one fold over files held by different processes, with the sums travelling from holder to
 * holder as a fixed-size message. runFrom visits the files held here, receiving before each and
 * passing on after it; finishEvaluation then broadcasts what the last holder has. The call leaves
 * its progress in members, so that abandon can complete the exchange if the fold ends the process
 * midway.
 */
#include "distributed/chain_fold.h"

#include <cstdint>
#include <cstring>

#include "distributed/mpi_job.h"
#include "distributed/mpi_wait.h"
#include "distributed/stop_protocol.h"

namespace distributed {

void ChainFold::operator()(int count, double* sums, const FileFold& fold) {
  count_ = count;
  sums_ = sums;
  failed_ = false;
  active_ = true;
  runFrom(0, &fold);
  finishEvaluation();
  // Matches the shareOutcome(true) that the exit handler calls after abandon on the failing rank.
  if (failed_ && !shareOutcome(false)) stopJob();
}

bool ChainFold::abandon() {
  if (!active_) return false;
  failed_ = true;
  // The next holder is already due a message, so it gets one with the failure set; later files
  // here are relayed without folding.
  passOn(at_);
  runFrom(at_ + 1, nullptr);
  finishEvaluation();
  return true;
}

void ChainFold::passOn(size_t file) {
  const size_t next = file + 1;
  if (next >= job().owner.size() || job().owner[next] == job().rank) return;
  double message[kWidth] = {};
  std::memcpy(message, sums_, sizeof(double) * static_cast<size_t>(count_));
  // With a count of 2, slots 0 and 1 carry sums and slot 4 the failure.
  message[kWidth - 1] = failed_ ? 1 : 0;
  MPI_Request request;
  MPI_Isend(message, kWidth, MPI_DOUBLE, job().owner[next], kTagChain, MPI_COMM_WORLD, &request);
  waitFor(&request);
}

void ChainFold::receiveFor(size_t file) {
  if (file == 0 || job().owner[file - 1] == job().rank) return;
  double message[kWidth];
  MPI_Request request;
  MPI_Irecv(message, kWidth, MPI_DOUBLE, job().owner[file - 1], kTagChain, MPI_COMM_WORLD,
            &request);
  waitFor(&request);
  std::memcpy(sums_, message, sizeof(double) * static_cast<size_t>(count_));
  failed_ = failed_ || message[kWidth - 1] != 0;
}

void ChainFold::runFrom(size_t first, const FileFold* fold) {
  for (size_t file = first; file < job().owner.size(); ++file) {
    if (job().owner[file] != job().rank) continue;
    at_ = file;
    receiveFor(file);
    if (!failed_ && fold != nullptr) (*fold)(static_cast<uint16_t>(file), sums_);
    passOn(file);
  }
}

void ChainFold::finishEvaluation() {
  double message[kWidth] = {};
  std::memcpy(message, sums_, sizeof(double) * static_cast<size_t>(count_));
  message[kWidth - 1] = failed_ ? 1 : 0;
  MPI_Request request;
  MPI_Ibcast(message, kWidth, MPI_DOUBLE, job().owner.back(), MPI_COMM_WORLD, &request);
  waitFor(&request);
  std::memcpy(sums_, message, sizeof(double) * static_cast<size_t>(count_));
  failed_ = message[kWidth - 1] != 0;
  active_ = false;
}

}  // namespace distributed
