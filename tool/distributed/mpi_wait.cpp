#include "distributed/mpi_wait.h"

#include <time.h>

#include <algorithm>

namespace distributed {
namespace {

// Waits until done() without holding a core: where ranks share cores (more
// ranks than cores, or a rank's two pairing threads), a rank that spins
// while it waits takes processor time from the ranks it waits for. A short
// spin catches the answers that come at once (a hand-over of running sums);
// then the pauses grow from 20 microseconds to 2 milliseconds, so that a
// rank waiting out another's file costs next to nothing.
template <typename Done>
void waitUntil(Done&& done) {
  long pause = 20000;  // nanoseconds
  for (int tries = 0; !done();) {
    if (tries < 200) {
      ++tries;
      continue;
    }
    const timespec wait{0, pause};
    ::nanosleep(&wait, nullptr);
    pause = std::min(pause * 2, 2000000L);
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

namespace {
constexpr size_t kPiece = size_t{1} << 30;
}  // namespace

void sendBytes(const void* data, size_t bytes, int to, int tag) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t done = 0; done < bytes; done += kPiece) {
    MPI_Request request;
    MPI_Isend(p + done, static_cast<int>(std::min(kPiece, bytes - done)), MPI_BYTE, to, tag,
              MPI_COMM_WORLD, &request);
    waitFor(&request);
  }
}

void receiveBytes(void* data, size_t bytes, int from, int tag) {
  auto* p = static_cast<unsigned char*>(data);
  for (size_t done = 0; done < bytes; done += kPiece) {
    MPI_Request request;
    MPI_Irecv(p + done, static_cast<int>(std::min(kPiece, bytes - done)), MPI_BYTE, from, tag,
              MPI_COMM_WORLD, &request);
    waitFor(&request);
  }
}

void broadcast(void* data, int count, MPI_Datatype type) {
  MPI_Request request;
  MPI_Ibcast(data, count, type, 0, MPI_COMM_WORLD, &request);
  waitFor(&request);
}

void barrier() {
  MPI_Request request;
  MPI_Ibarrier(MPI_COMM_WORLD, &request);
  waitFor(&request);
}

void broadcastBytes(void* data, size_t bytes) {
  auto* p = static_cast<unsigned char*>(data);
  for (size_t done = 0; done < bytes; done += kPiece) {
    broadcast(p + done, static_cast<int>(std::min(kPiece, bytes - done)), MPI_BYTE);
  }
}

}  // namespace distributed
