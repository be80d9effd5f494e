/*
 * Builds the shared Job on the first call to job().
 */
#include "distributed/mpi_job.h"

namespace distributed {

Job& job() {
  static Job state;
  return state;
}

}  // namespace distributed
