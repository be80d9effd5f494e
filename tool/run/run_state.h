// Everything a run leaves in its process, in one list, and the one reset
// that puts it back as a fresh process finds it (tests and fuzzers take
// several runs in one process).
//
// The run's settings and results: the process-wide variables under their
// fixed names (settings/run_settings.h). The step functions read and write
// them (the steps of run_steps.h and those they name); the cores they call
// take values.
//
// The run's working state, one accessor per module:
//   settings/command_line.h     commandLineWords()     the words of the command line
//   base/warning.h              runWarnings()          the warnings of the run
//   pairing/pair_store.h        pairStore()            the run's pairs, in memory or spilled
//   pairing/pair_memory.h       maxInMemoryPairBytes() the pair memory budget
//   pairing/pairing_arrays.h    pairingArrays()        the pairing's arrays, kept across files
//   pairing/return_values.h     returnValuesName()     which return-value files are complete
//   pairing/written_files.h     isWrittenFile()        device and inode of the files written
//   base/name_lock.h            holdNames()            the locks on the temporary names
//   pairing/gain_pairs.h        gainPairs()            the same store, as the gain model
//                               reads it, and whether the QC page takes its figures from it
//   trajectory/trajectory_holes.h runHoleThreshold()   the trajectory's hole threshold
//   raster/file_images.h        fileImagesOf()         the QC page's images of each file
//   model/exponent_search.h     searchPoints()         the points of the exponent search
//   model/list_order_fold.h     foldInListOrder()      the installed fold across processes
//   gain/gain_fit.h             gainModel()            the fitted gain model
//   gain/pair_differences.h     seamFigures()          the seam figures
//   gain/gain_checks.h          gainChecks()           held-out figure, halves' spreads
//   output/normalize_writer.h   beginNormalization()   the table of range factors
//
// Process resources, not reset: the exit handlers need them. At the end of
// the process, the handlers run in the reverse order of their installation:
//   base/temp_files.h     pending files (removed) and created folders; its
//                         handler is installed with the first pending file
//   base/console.h        the console guard (closed descriptors, SIGPIPE),
//                         set once by startRun
//   distributed/mpi_job.h the MPI job: its handler, installed first by
//                         distributed::start, runs last and finishes the
//                         step under way as failed for the other ranks
// and then the destructors of the working state above, where pending
// segment fault-ins finish before the pairs' memory is freed.
#ifndef VORDIX_RUN_STATE_H
#define VORDIX_RUN_STATE_H

// Puts the settings, results and working state back as the process found
// them.
void resetRunState();

#endif
