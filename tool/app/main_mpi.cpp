// LAS_Vordix_mpi: the same run as LAS_Vordix, spread over the ranks of an
// MPI job: each rank pairs and writes the files it holds, the sums of the
// model pass from rank to rank in list order, and rank 0 prints the report.
// Results, console text and outputs are those of the single-process run.
#include "distributed/distributed_run.h"
#include "distributed/rank_place.h"
#include "run/run_plan.h"

int main(int argc, char** argv) {
  distributed::start(&argc, &argv);
  distributed::RankPlace place;
  return runPlan(argc, argv, place);
}
