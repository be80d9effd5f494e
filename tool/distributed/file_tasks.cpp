/*
 * Runs a task over the files held by this process and reports each outcome to rank 0, which
 * replays the texts in list order. Results go through record: on rank 0 it fills the tables,
 * elsewhere it sends a message that receive feeds into record there. A single nonblocking
 * broadcast of stopAt_ tells the other ranks where to stop. Both run and failCurrent end in
 * finish, because every rank has to take part in its broadcasts.
 */
#include "distributed/file_tasks.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/warning.h"
#include "base/warning_groups.h"
#include "distributed/mpi_job.h"
#include "settings/run_settings.h"

namespace distributed {

FileTasks::FileTasks(const char* done, const std::function<void(uint16_t)>& task)
    : done_(done), task_(task), n_(static_cast<uint32_t>(_pairInfo.size())), stopAt_(n_) {
  for (uint32_t k = 0; k < n_; ++k) {
    if (_pairInfo[k].local) mine_.push_back(static_cast<uint16_t>(k));
  }
  if (job().rank == 0) {
    status_.assign(n_, kPending);
    texts_.resize(n_);
    warnings_.resize(n_);
    // A value of n_ means that no file has failed.
    failedAt_ = n_;
  } else {
    // Rank 0 tells, once, after which file to stop: at its first news of
    // a failure, or at the end.
    MPI_Ibcast(&stopAt_, 1, MPI_UINT32_T, 0, MPI_COMM_WORLD, &stop_);
  }
}

bool FileTasks::run() {
  for (; next_ < mine_.size(); ++next_) {
    const uint16_t file = mine_[next_];
    if (stopped(file)) {
      // Skipped files are reported too, since rank 0 waits until it knows the outcome of all n_
      // files.
      record(file, kSkipped, {}, {});
      continue;
    }
    if (job().rank == 0) {
      job().capture->begin();
      job().warnings->begin();
      // The file's warnings are kept for the -qc record when they are shown,
      // in list order.
      const size_t kept = runWarnings().size();
      {
        // Its warnings are counted when they are shown, like every rank's.
        const UngroupedWarnings captured;
        task_(file);
      }
      keepFirstWarnings(kept);
      record(file, kDone, job().capture->end(), job().warnings->end());
      // Rank 0 takes the others' results only between its own tasks, so their texts may wait for a
      // long one.
      absorb();
      show();
    } else {
      job().capture->take();
      job().warnings->take();
      task_(file);
      record(file, kDone, job().capture->take(), job().warnings->take());
    }
    completed.push_back(file);
  }
  return finish();
}

void FileTasks::failCurrent() {
  const uint16_t file = mine_[next_];
  if (job().rank == 0) {
    record(file, kFailed, job().capture->end(), job().warnings->end());
  } else {
    record(file, kFailed, job().capture->take(), job().warnings->take());
  }
  // The files not begun are reported as skipped, or rank 0 would wait for them in finish.
  for (++next_; next_ < mine_.size(); ++next_) record(mine_[next_], kSkipped, {}, {});
  finish();
}

bool FileTasks::stopped(uint16_t file) {
  if (!stopKnown_ && job().rank != 0) {
    int flag = 0;
    MPI_Test(&stop_, &flag, MPI_STATUS_IGNORE);
    stopKnown_ = flag != 0;
  }
  // After a failure at file 5, file 3 still runs and file 7 does not: an earlier file may fail as
  // well, and its message is then the one shown.
  return stopKnown_ && file > stopAt_;
}

void FileTasks::startStop(uint32_t at) {
  stopAt_ = at;
  stopKnown_ = true;
  MPI_Ibcast(&stopAt_, 1, MPI_UINT32_T, 0, MPI_COMM_WORLD, &stop_);
}

void FileTasks::record(uint16_t file, uint32_t status, std::string text, std::string warnings) {
  if (job().rank == 0) {
    status_[file] = status;
    texts_[file] = std::move(text);
    warnings_[file] = std::move(warnings);
    ++known_;
    if (status == kDone) ++done_count_;
    // Only the first failure to arrive starts the broadcast, as the other ranks post just one to
    // match it. A failure of an earlier file that arrives later leaves stopAt_ as it is.
    if (status == kFailed && !stopKnown_) startStop(file);
    return;
  }
  const Header header{file, status, text.size()};
  // A deque does not move its elements when it grows at the end, so the buffers handed to
  // MPI_Isend stay in place.
  std::string& message = outgoing_.emplace_back(sizeof header, '\0');
  std::memcpy(message.data(), &header, sizeof header);
  message += text;
  message += warnings;
  MPI_Request request;
  MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_BYTE, 0, kTagResult,
            MPI_COMM_WORLD, &request);
  sends_.push_back(request);
}

// Rank 0: takes one result from another rank.
void FileTasks::receive() {
  const MPI_Status status = waitForMessage(MPI_ANY_SOURCE, kTagResult);
  int count = 0;
  MPI_Get_count(&status, MPI_BYTE, &count);
  std::string message(static_cast<size_t>(count), '\0');
  MPI_Recv(message.data(), count, MPI_BYTE, status.MPI_SOURCE, kTagResult, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  Header header{};
  std::memcpy(&header, message.data(), sizeof header);
  // The 16-byte header gives only the text's length; the warnings are the remainder. With 5 bytes
  // of text, they start at byte 21.
  record(static_cast<uint16_t>(header.file), header.status,
         message.substr(sizeof header, header.textBytes),
         message.substr(sizeof header + header.textBytes));
}

// Rank 0: takes the results that have arrived.
void FileTasks::absorb() {
  for (;;) {
    int flag = 0;
    MPI_Iprobe(MPI_ANY_SOURCE, kTagResult, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
    if (flag == 0) return;
    receive();
  }
}

// Rank 0: prints the texts that are next in list order, up to and with
// the first file that failed, then the progress line.
void FileTasks::show() {
  // With files 0 and 2 done and 1 pending, only 0 is printed; 2 waits for 1.
  while (shown_ < n_ && failedAt_ == n_ && status_[shown_] != kPending &&
         status_[shown_] != kSkipped) {
    clearProgress();
    std::fwrite(texts_[shown_].data(), 1, texts_[shown_].size(), stdout);
    std::fflush(stdout);
    relayWarnings(warnings_[shown_]);
    keepPrintedWarnings(warnings_[shown_]);
    if (status_[shown_] == kFailed) failedAt_ = shown_;
    ++shown_;
  }
  if (failedAt_ == n_ && known_ < n_) {
    std::printf("\r  ... %u of %u files %s\r", done_count_, n_, done_);
    progress_ = true;
  }
  std::fflush(stdout);
}

void FileTasks::clearProgress() {
  if (progress_) std::printf("\r%79s\r", "");
  progress_ = false;
}

// Waits for every rank's results; true when no file failed.
bool FileTasks::finish() {
  if (job().rank == 0) {
    while (known_ < n_) {
      receive();
      show();
    }
    show();
    // Without a failure the other ranks still wait for the broadcast, so it is sent with n_, which
    // stops nothing.
    if (!stopKnown_) startStop(n_);
    waitFor(&stop_);
    clearProgress();
    std::fflush(stdout);
  } else {
    waitFor(&stop_);
    // The messages in outgoing_ must outlive their sends, and this object may be destroyed once
    // finish returns.
    for (MPI_Request& send : sends_) waitFor(&send);
  }
  // Only rank 0 keeps failedAt_ up to date, so its value decides for all ranks.
  uint32_t verdict = failedAt_;
  broadcast(&verdict, 1, MPI_UINT32_T);
  return verdict == n_;
}

}  // namespace distributed
