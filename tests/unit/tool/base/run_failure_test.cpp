#include <gtest/gtest.h>

#include <cstddef>
#include <exception>

#include "base/console.h"
#include "base/parallel.h"
#include "las_fixture.h"

namespace {

// A failure thrown in either part of a two-part step, on either thread, ends the run on the
// run's own thread with its message and error line, as fail does, once
// nobody catches it.
TEST(RunFailure, ThrownOnEitherThreadEndsTheRunWithItsMessage) {
  for (const size_t failing : {0, 1}) {
    SCOPED_TRACE(failing);
    EXPECT_EXIT(
        {
          keldaro_test::stdoutToStderr();
          failOnUncaughtExceptions();
          try {
            parallelFor(2, true, [failing](size_t part) {
              if (part == failing) throw RunFailure(5, "\nFailed to read the test's pairs\n");
            });
          } catch (...) {
            std::terminate();  // as when it leaves main
          }
        },
        testing::ExitedWithCode(255),
        "Failed to read the test's pairs\n(.|\n)*error: Failed to read the test's pairs: "
        "Input/output error");
  }
}

}  // namespace
