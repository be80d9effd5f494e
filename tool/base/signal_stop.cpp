#include "base/signal_stop.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/temp_files.h"

namespace {

std::atomic<bool> announced{true};
std::atomic<bool> failing{false};

const char* signalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

[[noreturn]] void stopFor(int signal, int console) {
  removeEverythingAndHold();
  if (announced.load()) {
    char line[160];
    const int n = std::snprintf(line, sizeof line,
                                "error: stopped by %s; the run's incomplete and temporary files "
                                "are removed\n",
                                signalName(signal));
    if (n > 0 && ::write(console, line, static_cast<size_t>(n)) < 0) {
      // Nowhere to say it: the stop goes on.
    }
  }
  ::_exit(128 + signal);
}

// The thread that waits for the signals; at the normal end of the process
// it is woken with quitting set and joined, so that it leaves nothing behind.
pthread_t stopper;
sigset_t stopSignals;
int stopConsole = STDERR_FILENO;
std::atomic<bool> quitting{false};

void* waitForStopSignal(void*) {
  int signal = 0;
  while (::sigwait(&stopSignals, &signal) != 0) {
  }
  // A failure already under way finishes its own clean-up and ending.
  while (!quitting.load() && failing.load()) {
    while (::sigwait(&stopSignals, &signal) != 0) {
    }
  }
  if (quitting.load()) return nullptr;
  stopFor(signal, stopConsole);
}

void endStopper() {
  quitting.store(true);
  ::pthread_kill(stopper, SIGHUP);
  ::pthread_join(stopper, nullptr);
}

}  // namespace

void stopOnSignals() {
  static const bool started = [] {
    stopSignals = stopSignalSet();
    if (::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return false;
    const int console = ::dup(STDERR_FILENO);
    if (console >= 0) stopConsole = console;
    if (::pthread_create(&stopper, nullptr, waitForStopSignal, nullptr) != 0) {
      // Without the thread the signals end the process as before.
      ::pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
      return false;
    }
    std::atexit(endStopper);
    return true;
  }();
  (void)started;
}

void announceSignalStop(bool announce) { announced.store(announce); }

void stoppingForFailure() { failing.store(true); }

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}
