#include "base/signal_stop.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/temp_files.h"

namespace {

std::atomic<bool> announced{true};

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

}  // namespace

void stopOnSignals() {
  static const bool started = [] {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    const int console = ::dup(STDERR_FILENO);
    try {
      std::thread([set, console] {
        int signal = 0;
        while (::sigwait(&set, &signal) != 0) {
        }
        stopFor(signal, console < 0 ? STDERR_FILENO : console);
      }).detach();
    } catch (...) {
      // Without the thread the signals end the process as before.
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      return false;
    }
    return true;
  }();
  (void)started;
}

void announceSignalStop(bool announce) { announced.store(announce); }
