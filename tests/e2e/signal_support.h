// Runs a program and stops it with a signal at a chosen moment: once a file
// that marks the moment (a RAI file while pairing, a .partial file while
// writing) shows in its folder.
#ifndef KELDARO_SIGNAL_SUPPORT_H
#define KELDARO_SIGNAL_SUPPORT_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace e2e {

struct SignalledRun {
  bool signalled = false;  // the moment came and the signal was sent
  int status = -1;         // exit status; -1 when ended by a signal itself
  std::string err;         // standard error
};

// True when a file of dir has a name containing part.
inline bool holdsFileNamed(const fs::path& dir, const std::string& part) {
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(dir, ignored)) {
    if (e.path().filename().string().find(part) != std::string::npos) return true;
  }
  return false;
}

// Starts argv in dir (standard output and error into files of a scratch
// folder), waits until moment() is true, then sends signal to target(pid)
// (the started process by default) and waits for the end.
inline SignalledRun signalWhen(const fs::path& dir, const std::vector<std::string>& argv,
                               const std::function<bool()>& moment, int signal,
                               const std::function<std::vector<pid_t>(pid_t)>& target = {}) {
  TempDir scratch;
  const std::string out = (scratch / "stdout").string(), err = (scratch / "stderr").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  SignalledRun run;
  int raw = 0;
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (moment()) {
      for (const pid_t p : target ? target(pid) : std::vector<pid_t>{pid}) ::kill(p, signal);
      run.signalled = true;
      ::waitpid(pid, &raw, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.err = read_text(err);
  return run;
}

}  // namespace e2e

#endif
