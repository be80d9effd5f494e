// One pass over the files held here (pairing, writing) in a distributed
// run. Every rank runs the task on each file it holds, in list order; rank
// 0 prints each file's console text and warnings in list order, with a
// progress line. After the first failure no rank begins a later file.
#ifndef VORDIX_FILE_TASKS_H
#define VORDIX_FILE_TASKS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "distributed/mpi_wait.h"

namespace distributed {

class FileTasks {
 public:
  // done names what happened to a file ("paired", "written").
  FileTasks(const char* done, const std::function<void(uint16_t)>& task);

  // True when every file succeeded.
  bool run();

  // From the exit handler: the task of the current file failed.
  void failCurrent();

  // The files whose task completed here, in list order.
  std::vector<uint16_t> completed;

 private:
  enum : uint32_t { kPending, kDone, kFailed, kSkipped };
  struct Header {
    uint32_t file;
    uint32_t status;
    uint64_t textBytes;  // then the warnings
  };

  bool stopped(uint16_t file);
  void startStop(uint32_t at);
  void record(uint16_t file, uint32_t status, std::string text, std::string warnings);
  void receive();
  void absorb();
  void show();
  void clearProgress();
  bool finish();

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

}  // namespace distributed

#endif
