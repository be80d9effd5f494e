#include "fork_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

extern "C" {
// Bounds of the inline 8-bit edge counters of the instrumented code. The
// linker defines them when the section exists; in a build without coverage
// instrumentation they stay null.
extern uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern uint8_t __stop___sancov_cntrs[] __attribute__((weak));
// LeakSanitizer's on-demand check, present only in a sanitizer build.
int __lsan_do_recoverable_leak_check() __attribute__((weak));
}

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// Exit status of a child whose body returned but leaked memory.
constexpr int kLeakStatus = 97;

size_t counterBytes() {
  if (__start___sancov_cntrs == nullptr || __stop___sancov_cntrs == nullptr) return 0;
  return static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}

// Memory shared with every child: one flag byte that the child sets once it
// has copied its counters, followed by the counters.
uint8_t* relay() {
  static uint8_t* const shared = [] {
    void* p = ::mmap(nullptr, 64 + counterBytes(), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      std::perror("mmap of the coverage relay");
      std::abort();
    }
    return static_cast<uint8_t*>(p);
  }();
  return shared;
}

// In the child: hands the counters over and ends at once. The remaining exit
// handlers are skipped on purpose: libFuzzer's own would report the exit as a
// fault, and the child's files need no flushing beyond what the code did.
[[noreturn]] void endChild(int status) {
  uint8_t* shared = relay();
  if (const size_t n = counterBytes(); n != 0) std::memcpy(shared + 64, __start___sancov_cntrs, n);
  shared[0] = 1;
  ::_exit(status);
}

void onChildExit(int status, void*) { endChild(status); }

// LeakSanitizer's check costs several milliseconds per run, so it runs only
// when asked for (the replay driver always asks).
bool leakCheckWanted() {
  static const bool wanted = std::getenv("KELDARO_FUZZ_LEAK_CHECK") != nullptr;
  return wanted && __lsan_do_recoverable_leak_check != nullptr;
}

unsigned childSeconds() {
  const char* text = std::getenv("KELDARO_FUZZ_CHILD_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return seconds > 0 ? static_cast<unsigned>(seconds) : 20u;
}

void silenceStdout() {
  if (std::getenv("KELDARO_FUZZ_SHOW_OUTPUT") != nullptr) return;
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

// Removes the working folder when the fuzzing process ends normally.
struct WorkDir {
  fs::path path;
  ~WorkDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

}  // namespace

ChildEnd runInChild(const fs::path& dir, const std::function<void()>& body) {
  // The fuzzing process has threads of its own (libFuzzer watches its memory
  // on one), and a child forked from it cannot safely start threads: a lock
  // another thread held at the fork stays taken in the child, and the run
  // hangs now and then. The runs keep to the one thread they have; the work
  // is cut into the same parts on any number.
  static const bool oneThread = [] { return ::setenv("LAS_VORDIX_THREADS", "1", 0) == 0; }();
  (void)oneThread;
  uint8_t* shared = relay();
  shared[0] = 0;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) finding(std::string("fork failed: ") + std::strerror(errno));
  if (pid == 0) {
    // Child: default action for SIGALRM (libFuzzer's handler would take it
    // for its own timer), so the alarm below kills a run that hangs.
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(childSeconds());
    silenceStdout();
    if (::chdir(dir.c_str()) != 0) ::_exit(96);
    ::on_exit(onChildExit, nullptr);
    body();
    std::fflush(nullptr);
    if (leakCheckWanted() && __lsan_do_recoverable_leak_check() != 0) endChild(kLeakStatus);
    endChild(0);
  }

  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) finding(std::string("waitpid failed: ") + std::strerror(errno));
  }
  ChildEnd end;
  if (WIFEXITED(raw)) {
    end.exited = true;
    end.status = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    end.signal = WTERMSIG(raw);
    end.timedOut = end.signal == SIGALRM;
  }
  if (shared[0] == 1) {
    if (const size_t n = counterBytes(); n != 0)
      std::memcpy(__start___sancov_cntrs, shared + 64, n);
  }
  return end;
}

void finding(const std::string& what) {
  std::fprintf(stderr, "\n==FUZZ FINDING== %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void requireCleanEnd(const ChildEnd& end) {
  if (endedCleanly(end)) return;
  if (end.timedOut) finding("the run did not end within the time limit (hang)");
  if (end.exited && end.status == kLeakStatus) finding("the run leaked memory");
  if (end.exited) finding("the run ended with status " + std::to_string(end.status));
  finding("the run was killed by signal " + std::to_string(end.signal) + " (" +
          strsignal(end.signal) + ")");
}

const fs::path& freshWorkDir() {
  static WorkDir dir = [] {
    silenceStdout();
    std::string pattern = (fs::temp_directory_path() / "keldaro_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) finding("mkdtemp failed");
    return WorkDir{pattern};
  }();
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path)) {
    fs::remove_all(entry.path(), ignored);
  }
  return dir.path;
}

void writeFile(const fs::path& file, const void* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) finding("cannot write " + file.string());
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
