#include "distributed/mpi_wait.h"

#include <time.h>

#include <algorithm>

namespace distributed {
namespace {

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

}  // namespace

void waitFor(MPI_Request* request) {
  waitUntil([&] {
    int done = 0;
    MPI_Test(request, &done, MPI_STATUS_IGNORE);
    return done != 0;
  });
}

MPI_Status waitForMessage(int source, int tag) {
  MPI_Status status;
  waitUntil([&] {
    int arrived = 0;
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &arrived, &status);
    return arrived != 0;
  });
  return status;
}

void broadcastBytes(void* data, size_t bytes) {
  constexpr size_t kPiece = size_t{1} << 30;
  auto* p = static_cast<unsigned char*>(data);
  for (size_t done = 0; done < bytes; done += kPiece) {
    const size_t n = std::min(kPiece, bytes - done);
    MPI_Bcast(p + done, static_cast<int>(n), MPI_BYTE, 0, MPI_COMM_WORLD);
  }
}

}  // namespace distributed
