// How a failure on one rank stops every rank: the outcome of a step is
// shared, rank 0 prints the message of the lowest rank that failed, and
// every rank removes what it made and ends MPI.
#ifndef VORDIX_STOP_PROTOCOL_H
#define VORDIX_STOP_PROTOCOL_H

namespace distributed {

// True when the step succeeded on every rank. Otherwise rank 0 has printed
// the message of the lowest rank that failed (its own it printed itself).
bool shareOutcome(bool failedHere);

// Removes what this rank made and ends MPI.
void stopHere();

// stopHere, then ends the process with status -1.
[[noreturn]] void stopJob();

}  // namespace distributed

#endif
