// A run stopped by SIGTERM, SIGINT or SIGHUP (a cancelled job, Ctrl-C, a
// closed terminal) removes what it made and ends at once: its incomplete
// outputs, its temporary files and the folders it created go, completed
// outputs stay, one line on standard error names the signal, and the exit
// status is 128 + the signal's number.
#ifndef VORDIX_SIGNAL_STOP_H
#define VORDIX_SIGNAL_STOP_H

#include <csignal>

// Takes the three signals away from every thread of the process, started
// from here on, and gives them to a thread of their own that stops the run.
// Call before any other thread starts; later calls do nothing. The line
// goes to standard error as it is now (a console captured later does not
// swallow it).
void stopOnSignals();

// False: the stop says nothing (the ranks of a distributed run other than
// rank 0, which says it for the job).
void announceSignalStop(bool announce);

// A failure is ending the process: from here on a signal (the launcher of a
// distributed run stopping the other ranks) neither interrupts its clean-up
// nor reports a stop; the failure's own message stands alone.
void stoppingForFailure();

// The three signals, for a thread that must never take them.
sigset_t stopSignalSet();

#endif
