#include "distributed/distributed_run.h"

#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/temp_files.h"
#include "distributed/console_capture.h"
#include "distributed/file_assignment.h"
#include "las/list_file.h"
#include "model/list_order_fold.h"
#include "model/mean_range.h"
#include "model/pair_statistics.h"
#include "model/report.h"
#include "pairing/pair_store.h"
#include "settings/run_settings.h"
#include "trajectory/trajectory_holes.h"

namespace distributed {
namespace {

constexpr int kTagResult = 1;   // a file's outcome, text and warnings, to rank 0
constexpr int kTagChain = 2;    // running sums, to the holder of the next file
constexpr int kTagMessage = 3;  // a failed step's text and warnings, to rank 0

// What the exit handler must finish for the others when this process ends
// in the middle of a step.
enum class Phase { Between, RankZero, EveryRank, Files, Stopped };

struct Job {
  int rank = 0;
  int size = 1;
  Phase phase = Phase::Between;
  std::unique_ptr<ConsoleCapture> capture;   // standard output
  std::unique_ptr<ConsoleCapture> warnings;  // standard error
  std::vector<int> owner;                    // per listed file: its rank
  std::vector<std::function<void()>> undo;   // on a stop
};
Job job;

// Waits until done() without holding a core for long: where ranks share
// cores (more ranks than cores), a rank that spins while it waits takes
// processor time from the ranks it waits for.
template <typename Done>
void waitUntil(Done&& done) {
  for (int tries = 0; !done();) {
    if (tries < 1000) {
      ++tries;
    } else {
      const timespec pause{0, 100000};
      ::nanosleep(&pause, nullptr);
    }
  }
}

void waitFor(MPI_Request* request) {
  waitUntil([&] {
    int done = 0;
    MPI_Test(request, &done, MPI_STATUS_IGNORE);
    return done != 0;
  });
}

// The status of the next message from source with tag, once it has arrived.
MPI_Status waitForMessage(int source, int tag) {
  MPI_Status status;
  waitUntil([&] {
    int arrived = 0;
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &arrived, &status);
    return arrived != 0;
  });
  return status;
}

void stopHere();
[[noreturn]] void stopJob() {
  stopHere();
  std::exit(-1);
}

// True when the step succeeded on every rank. Otherwise rank 0 has printed
// the message of the lowest rank that failed (its own it printed itself).
bool shareOutcome(bool failedHere) {
  const int mine = failedHere ? job.rank : job.size;
  int first = job.size;
  MPI_Request request;
  MPI_Iallreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD, &request);
  waitFor(&request);
  if (first == job.size) return true;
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

// Broadcasts bytes from rank 0 in pieces that an int counts.
void broadcastBytes(void* data, size_t bytes) {
  constexpr size_t kPiece = size_t{1} << 30;
  auto* p = static_cast<unsigned char*>(data);
  for (size_t done = 0; done < bytes; done += kPiece) {
    const size_t n = std::min(kPiece, bytes - done);
    MPI_Bcast(p + done, static_cast<int>(n), MPI_BYTE, 0, MPI_COMM_WORLD);
  }
}

template <typename T>
void broadcastVector(std::vector<T>& v) {
  uint64_t n = v.size();
  MPI_Bcast(&n, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  v.resize(n);
  broadcastBytes(v.data(), n * sizeof(T));
}

// The tasks of one pass over the files held here (pairing, writing), and
// on rank 0 the console text of every file, shown in list order.
class FileTasks {
 public:
  FileTasks(const char* done, const std::function<void(uint16_t)>& task)
      : done_(done), task_(task), n_(static_cast<uint32_t>(_pairInfo.size())), stopAt_(n_) {
    for (uint32_t k = 0; k < n_; ++k) {
      if (_pairInfo[k].local) mine_.push_back(static_cast<uint16_t>(k));
    }
    if (job.rank == 0) {
      status_.assign(n_, kPending);
      texts_.resize(n_);
      warnings_.resize(n_);
      failedAt_ = n_;
    } else {
      // Rank 0 tells, once, after which file to stop: at its first news of
      // a failure, or at the end.
      MPI_Ibcast(&stopAt_, 1, MPI_UINT32_T, 0, MPI_COMM_WORLD, &stop_);
    }
  }

  // True when every file succeeded.
  bool run() {
    for (; next_ < mine_.size(); ++next_) {
      const uint16_t file = mine_[next_];
      if (stopped(file)) {
        record(file, kSkipped, {}, {});
        continue;
      }
      if (job.rank == 0) {
        job.capture->begin();
        job.warnings->begin();
        task_(file);
        record(file, kDone, job.capture->end(), job.warnings->end());
        absorb();
        show();
      } else {
        job.capture->take();
        job.warnings->take();
        task_(file);
        record(file, kDone, job.capture->take(), job.warnings->take());
      }
      completed.push_back(file);
    }
    return finish();
  }

  // From the exit handler: the task of the current file failed.
  void failCurrent() {
    const uint16_t file = mine_[next_];
    if (job.rank == 0) {
      record(file, kFailed, job.capture->end(), job.warnings->end());
    } else {
      record(file, kFailed, job.capture->take(), job.warnings->take());
    }
    for (++next_; next_ < mine_.size(); ++next_) record(mine_[next_], kSkipped, {}, {});
    finish();
  }

  std::vector<uint16_t> completed;

 private:
  enum : uint32_t { kPending, kDone, kFailed, kSkipped };
  struct Header {
    uint32_t file;
    uint32_t status;
    uint64_t textBytes;  // then the warnings
  };

  bool stopped(uint16_t file) {
    if (!stopKnown_ && job.rank != 0) {
      int flag = 0;
      MPI_Test(&stop_, &flag, MPI_STATUS_IGNORE);
      stopKnown_ = flag != 0;
    }
    return stopKnown_ && file > stopAt_;
  }

  void startStop(uint32_t at) {
    stopAt_ = at;
    stopKnown_ = true;
    MPI_Ibcast(&stopAt_, 1, MPI_UINT32_T, 0, MPI_COMM_WORLD, &stop_);
  }

  void record(uint16_t file, uint32_t status, std::string text, std::string warnings) {
    if (job.rank == 0) {
      status_[file] = status;
      texts_[file] = std::move(text);
      warnings_[file] = std::move(warnings);
      ++known_;
      if (status == kDone) ++done_count_;
      if (status == kFailed && !stopKnown_) startStop(file);
      return;
    }
    const Header header{file, status, text.size()};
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
  void receive() {
    const MPI_Status status = waitForMessage(MPI_ANY_SOURCE, kTagResult);
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    std::string message(static_cast<size_t>(count), '\0');
    MPI_Recv(message.data(), count, MPI_BYTE, status.MPI_SOURCE, kTagResult, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    Header header{};
    std::memcpy(&header, message.data(), sizeof header);
    record(static_cast<uint16_t>(header.file), header.status,
           message.substr(sizeof header, header.textBytes),
           message.substr(sizeof header + header.textBytes));
  }

  // Rank 0: takes the results that have arrived.
  void absorb() {
    for (;;) {
      int flag = 0;
      MPI_Iprobe(MPI_ANY_SOURCE, kTagResult, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
      if (flag == 0) return;
      receive();
    }
  }

  // Rank 0: prints the texts that are next in list order, up to and with
  // the first file that failed, then the progress line.
  void show() {
    while (shown_ < n_ && failedAt_ == n_ && status_[shown_] != kPending &&
           status_[shown_] != kSkipped) {
      clearProgress();
      std::fwrite(texts_[shown_].data(), 1, texts_[shown_].size(), stdout);
      std::fflush(stdout);
      std::fwrite(warnings_[shown_].data(), 1, warnings_[shown_].size(), stderr);
      if (status_[shown_] == kFailed) failedAt_ = shown_;
      ++shown_;
    }
    if (failedAt_ == n_ && known_ < n_) {
      std::printf("\r  ... %u of %u files %s\r", done_count_, n_, done_);
      progress_ = true;
    }
    std::fflush(stdout);
  }

  void clearProgress() {
    if (progress_) std::printf("\r%79s\r", "");
    progress_ = false;
  }

  // Waits for every rank's results; true when no file failed.
  bool finish() {
    if (job.rank == 0) {
      while (known_ < n_) {
        receive();
        show();
      }
      show();
      if (!stopKnown_) startStop(n_);
      waitFor(&stop_);
      clearProgress();
      std::fflush(stdout);
    } else {
      waitFor(&stop_);
      for (MPI_Request& send : sends_) waitFor(&send);
    }
    uint32_t verdict = failedAt_;
    MPI_Bcast(&verdict, 1, MPI_UINT32_T, 0, MPI_COMM_WORLD);
    return verdict == n_;
  }

  const char* done_;
  const std::function<void(uint16_t)>& task_;
  uint32_t n_;
  std::vector<uint16_t> mine_;  // the files held here, in list order
  size_t next_ = 0;             // in mine_
  uint32_t stopAt_;             // no file after this one is begun
  bool stopKnown_ = false;
  MPI_Request stop_ = MPI_REQUEST_NULL;
  std::deque<std::string> outgoing_;  // kept until sent
  std::vector<MPI_Request> sends_;
  // Rank 0: every file's outcome and text.
  std::vector<uint32_t> status_;
  std::vector<std::string> texts_;
  std::vector<std::string> warnings_;
  uint32_t known_ = 0;
  uint32_t done_count_ = 0;
  uint32_t shown_ = 0;
  uint32_t failedAt_ = 0;
  bool progress_ = false;
};
FileTasks* activeTasks = nullptr;

// Sums over all files in list order across the ranks: the holder of file
// k continues the sums it receives from the holder of file k - 1 and hands
// them to the holder of file k + 1; the holder of the last file gives the
// result to every rank. A failure travels along with the sums.
class ChainFold {
 public:
  void operator()(int count, double* sums, const FileFold& fold) {
    count_ = count;
    sums_ = sums;
    failed_ = false;
    active_ = true;
    runFrom(0, &fold);
    finishEvaluation();
    if (failed_ && !shareOutcome(false)) stopJob();
  }

  // From the exit handler: folding the current file failed.
  bool abandon() {
    if (!active_) return false;
    failed_ = true;
    passOn(at_);
    runFrom(at_ + 1, nullptr);
    finishEvaluation();
    return true;
  }

 private:
  static constexpr int kWidth = 5;  // up to four sums and the failure

  void passOn(size_t file) {
    const size_t next = file + 1;
    if (next >= job.owner.size() || job.owner[next] == job.rank) return;
    double message[kWidth] = {};
    std::memcpy(message, sums_, sizeof(double) * static_cast<size_t>(count_));
    message[kWidth - 1] = failed_ ? 1 : 0;
    MPI_Send(message, kWidth, MPI_DOUBLE, job.owner[next], kTagChain, MPI_COMM_WORLD);
  }

  void receiveFor(size_t file) {
    if (file == 0 || job.owner[file - 1] == job.rank) return;
    double message[kWidth];
    MPI_Request request;
    MPI_Irecv(message, kWidth, MPI_DOUBLE, job.owner[file - 1], kTagChain, MPI_COMM_WORLD,
              &request);
    waitFor(&request);
    std::memcpy(sums_, message, sizeof(double) * static_cast<size_t>(count_));
    failed_ = failed_ || message[kWidth - 1] != 0;
  }

  void runFrom(size_t first, const FileFold* fold) {
    for (size_t file = first; file < job.owner.size(); ++file) {
      if (job.owner[file] != job.rank) continue;
      at_ = file;
      receiveFor(file);
      if (!failed_ && fold != nullptr) (*fold)(static_cast<uint16_t>(file), sums_);
      passOn(file);
    }
  }

  void finishEvaluation() {
    double message[kWidth] = {};
    std::memcpy(message, sums_, sizeof(double) * static_cast<size_t>(count_));
    message[kWidth - 1] = failed_ ? 1 : 0;
    MPI_Request request;
    MPI_Ibcast(message, kWidth, MPI_DOUBLE, job.owner.back(), MPI_COMM_WORLD, &request);
    waitFor(&request);
    std::memcpy(sums_, message, sizeof(double) * static_cast<size_t>(count_));
    failed_ = message[kWidth - 1] != 0;
    active_ = false;
  }

  int count_ = 0;
  double* sums_ = nullptr;
  bool failed_ = false;
  bool active_ = false;
  size_t at_ = 0;
};
ChainFold chain;

// Removes what this rank made and ends MPI.
void stopHere() {
  job.phase = Phase::Stopped;
  for (const auto& undo : job.undo) undo();
  delete_tmp_RAI_files();
  // Once the barrier is passed, the launcher may kill this process as soon
  // as another rank has ended: nothing may be left to the exit handlers.
  removePendingFiles();
  if (job.rank == 0 && job.capture->capturing()) job.capture->end();
  if (job.rank == 0 && job.warnings->capturing()) job.warnings->end();
  std::fflush(stdout);
  MPI_Barrier(MPI_COMM_WORLD);
  MPI_Finalize();
}

// A process that ends in the middle of a step finishes the step's part of
// the exchange as failed, so that the others stop too instead of waiting.
void onExit() {
  switch (job.phase) {
    case Phase::Stopped:
      return;
    case Phase::RankZero: {
      int ok = 0;
      MPI_Request request;
      MPI_Ibcast(&ok, 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
      waitFor(&request);
      break;
    }
    case Phase::EveryRank:
      chain.abandon();
      shareOutcome(true);
      break;
    case Phase::Files:
      activeTasks->failCurrent();
      break;
    case Phase::Between:
      // Not within a step: the others cannot learn of it.
      MPI_Abort(MPI_COMM_WORLD, 255);
      return;
  }
  stopHere();
}

}  // namespace

void start(int* argc, char*** argv) {
  int provided = 0;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &job.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &job.size);
  job.capture = std::make_unique<ConsoleCapture>(stdout, STDOUT_FILENO);
  job.warnings = std::make_unique<ConsoleCapture>(stderr, STDERR_FILENO);
  if (job.rank != 0) {
    job.capture->begin();
    job.warnings->begin();
  }
  std::atexit(onExit);
  // Ranks that share a machine share its memory for the pairs.
  MPI_Comm node;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, job.rank, MPI_INFO_NULL, &node);
  int onNode = 1;
  MPI_Comm_size(node, &onNode);
  MPI_Comm_free(&node);
  if (onNode > 1) setMaxInMemoryPairBytes(maxInMemoryPairBytes() / static_cast<uint64_t>(onNode));
}

bool onRankZero() { return job.rank == 0; }

void rankZeroStep(const std::function<void()>& step) {
  job.phase = Phase::RankZero;
  if (job.rank == 0) step();
  job.phase = Phase::Between;
  int ok = 1;
  MPI_Request request;
  MPI_Ibcast(&ok, 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
  waitFor(&request);
  if (ok == 0) stopJob();
}

void everyRankStep(const std::function<void()>& step) {
  job.phase = Phase::EveryRank;
  if (job.rank != 0) {
    job.capture->take();
    job.warnings->take();
  }
  step();
  job.phase = Phase::Between;
  if (!shareOutcome(false)) stopJob();
}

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
  if (job.rank != 0) {
    _pairInfo.clear();
    for (size_t at = 0; at < bytes.size();) {
      pairStruct& entry = _pairInfo.emplace_back();
      entry.LASName = bytes.data() + at;
      entry.RAIName = raiNameFor(entry.LASName);
      at += entry.LASName.size() + 1;
    }
    _fileCount = static_cast<uint16_t>(_pairInfo.size());
  }
  if (job.rank == 0) job.owner = assignFilesToRanks(sizes, job.size);
  broadcastVector(job.owner);
  for (size_t k = 0; k < _pairInfo.size(); ++k) _pairInfo[k].local = job.owner[k] == job.rank;

  broadcastVector(_rd);
  keepRunHoleThreshold();
  MPI_Bcast(&_refDataRecords, 1, MPI_UINT32_T, 0, MPI_COMM_WORLD);
  MPI_Bcast(&_refTimeMin, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  MPI_Bcast(&_refTimeMax, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

void forEachHeldFile(const char* done, const std::function<void(uint16_t)>& task,
                     const std::function<void(uint16_t)>& undo) {
  FileTasks tasks(done, task);
  activeTasks = &tasks;
  // Undone on a stop: the files completed so far, however the pass ends.
  if (undo) {
    job.undo.push_back([&tasks, undo] {
      for (const uint16_t file : tasks.completed) undo(file);
    });
  }
  job.phase = Phase::Files;
  const bool ok = tasks.run();
  job.phase = Phase::Between;
  activeTasks = nullptr;
  if (undo) {
    job.undo.back() = [files = tasks.completed, undo] {
      for (const uint16_t file : files) undo(file);
    };
  }
  if (!ok) stopJob();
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

void foldAcrossRanks() {
  setListOrderFold([](int count, double* sums, const FileFold& fold) { chain(count, sums, fold); });
}

int finish(int status) {
  job.phase = Phase::Stopped;
  std::fflush(stdout);
  if (job.capture->capturing()) job.capture->end();
  if (job.warnings->capturing()) job.warnings->end();
  MPI_Finalize();
  return status;
}

}  // namespace distributed
