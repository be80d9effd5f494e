#include "base/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
  std::exit(-1);
}

void failLine(const char* text) { fail("%s\n", text); }

namespace {
bool stdoutWasClosed = false;
}

void guardConsole() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: the ones below it are open.
    if (::open("/dev/null", O_RDWR) != fd) std::exit(-1);
    if (fd == STDOUT_FILENO) stdoutWasClosed = true;
  }
  std::signal(SIGPIPE, SIG_IGN);
}

bool consoleDelivered() {
  return std::fflush(stdout) == 0 && !std::ferror(stdout) && !stdoutWasClosed;
}

void failOnUncaughtExceptions() {
  std::set_terminate([] {
    try {
      if (const std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
      fail("\nThe run ended unexpectedly\n");
    } catch (const std::bad_alloc&) {
      fail(
          "\nFailed to allocate memory: the run needs more memory or address space than it may "
          "use\n");
    } catch (const std::exception& e) {
      fail("\nThe run ended unexpectedly: %s\n", e.what());
    } catch (...) {
      fail("\nThe run ended unexpectedly\n");
    }
  });
}
