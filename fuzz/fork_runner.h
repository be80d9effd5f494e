// Runs one fuzz input in a child process. The tool ends the process with
// exit(-1) on bad input by design, which libFuzzer would take for a fault, so
// every input that may reach such an ending runs in a fork. The child's edge
// counters are copied back into this process, so libFuzzer still sees the
// coverage of the child's run.
#ifndef KELDARO_FUZZ_FORK_RUNNER_H
#define KELDARO_FUZZ_FORK_RUNNER_H

#include <filesystem>
#include <functional>
#include <string>

namespace fuzz {

// How a child run ended.
struct ChildEnd {
  bool exited = false;  // by exit() or by returning from the body
  int status = 0;       // the exit status when exited
  int signal = 0;       // the signal that ended it otherwise
  bool timedOut = false;
};

// Runs body in a fork with `dir` as working directory and standard output
// sent to /dev/null (unless KELDARO_FUZZ_SHOW_OUTPUT is set). The body's
// return counts as exit status 0, after a leak check when KELDARO_FUZZ_LEAK_CHECK
// is set. A child still running after the time limit (KELDARO_FUZZ_CHILD_SECONDS,
// default 20) is killed.
ChildEnd runInChild(const std::filesystem::path& dir, const std::function<void()>& body);

// A clean ending of the tool's code: a return, exit(0) or exit(-1).
inline bool endedCleanly(const ChildEnd& end) {
  return end.exited && (end.status == 0 || end.status == 255);
}

// Reports a finding: prints what was wrong and aborts, which libFuzzer (and
// the replay driver) records as a crash of the current input.
[[noreturn]] void finding(const std::string& what);

// Aborts unless the child ended cleanly.
void requireCleanEnd(const ChildEnd& end);

// A fresh, empty working folder for one input; created once per process and
// emptied at every call.
const std::filesystem::path& freshWorkDir();

// Writes bytes to dir/name.
void writeFile(const std::filesystem::path& file, const void* data, size_t size);

// The bytes of a file (empty when it cannot be read).
std::string readFile(const std::filesystem::path& file);

}  // namespace fuzz

#endif
