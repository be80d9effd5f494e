/* Counts the bytes each rank of an MPI job sends, through the MPI profiling
 * interface: preload it (mpirun -x LD_PRELOAD=.../libmpi_traffic.so) and
 * every rank prints one line to standard error when it ends MPI:
 *   mpi_traffic rank R sent B bytes in M messages
 * Point-to-point messages count their payload; a broadcast counts its
 * payload once per receiving rank, at the root; a reduction counts each
 * rank's contribution once. */
#include <mpi.h>
#include <stdio.h>

static unsigned long long sentBytes = 0;
static unsigned long long sentMessages = 0;

static void count(int n, MPI_Datatype type, int copies) {
  int size = 0;
  MPI_Type_size(type, &size);
  sentBytes += (unsigned long long)n * (unsigned long long)size * (unsigned long long)copies;
  sentMessages += (unsigned long long)copies;
}

static int others(MPI_Comm comm) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  return size - 1;
}

static int isRoot(int root, MPI_Comm comm) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  return rank == root;
}

int MPI_Send(const void* buf, int n, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  count(n, type, 1);
  return PMPI_Send(buf, n, type, dest, tag, comm);
}

int MPI_Isend(const void* buf, int n, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
              MPI_Request* request) {
  count(n, type, 1);
  return PMPI_Isend(buf, n, type, dest, tag, comm, request);
}

int MPI_Bcast(void* buf, int n, MPI_Datatype type, int root, MPI_Comm comm) {
  if (isRoot(root, comm)) count(n, type, others(comm));
  return PMPI_Bcast(buf, n, type, root, comm);
}

int MPI_Ibcast(void* buf, int n, MPI_Datatype type, int root, MPI_Comm comm,
               MPI_Request* request) {
  if (isRoot(root, comm)) count(n, type, others(comm));
  return PMPI_Ibcast(buf, n, type, root, comm, request);
}

int MPI_Allreduce(const void* in, void* out, int n, MPI_Datatype type, MPI_Op op, MPI_Comm comm) {
  count(n, type, 1);
  return PMPI_Allreduce(in, out, n, type, op, comm);
}

int MPI_Iallreduce(const void* in, void* out, int n, MPI_Datatype type, MPI_Op op, MPI_Comm comm,
                   MPI_Request* request) {
  count(n, type, 1);
  return PMPI_Iallreduce(in, out, n, type, op, comm, request);
}

int MPI_Finalize(void) {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  fprintf(stderr, "mpi_traffic rank %d sent %llu bytes in %llu messages\n", rank, sentBytes,
          sentMessages);
  return PMPI_Finalize();
}
