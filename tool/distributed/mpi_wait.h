// Waiting for MPI messages without holding a core, and broadcasts of any
// size from rank 0.
#ifndef VORDIX_MPI_WAIT_H
#define VORDIX_MPI_WAIT_H

#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace distributed {

// Waits until the request completes.
void waitFor(MPI_Request* request);

// The status of the next message from source with tag, once it has arrived.
MPI_Status waitForMessage(int source, int tag);

// Broadcasts count values of type from rank 0. Waits as waitFor: a rank
// that reaches a broadcast before rank 0 does not spin inside MPI.
void broadcast(void* data, int count, MPI_Datatype type);

// Waits, as waitFor, until every rank has come here.
void barrier();

// Broadcasts bytes from rank 0 in pieces that an int counts.
void broadcastBytes(void* data, size_t bytes);

// Bytes from this rank to rank to (or on to from rank from), in pieces that
// an int counts; the sizes must agree on both sides. Waits as waitFor.
void sendBytes(const void* data, size_t bytes, int to, int tag);
void receiveBytes(void* data, size_t bytes, int from, int tag);

// Rank 0's vector, size and contents, on every rank.
template <typename T>
void broadcastVector(std::vector<T>& v) {
  uint64_t n = v.size();
  broadcast(&n, 1, MPI_UINT64_T);
  v.resize(n);
  broadcastBytes(v.data(), n * sizeof(T));
}

}  // namespace distributed

#endif
