#include <gtest/gtest.h>

#include <cstddef>
#include <exception>

#include "base/console.h"
#include "base/parallel.h"
#include "las_fixture.h"

namespace {

// A failure thrown on either thread of a two-part step ends the run on the
// run's own thread with its message and error line, as fail does, once
// nobody catches it.
TEST(RunFailure, ThrownOnEitherThreadEndsTheRunWithItsMessage) {
  for (const int failing : {0, 1}) {
    SCOPED_TRACE(failing);
    EXPECT_EXIT(
        {
          keldaro_test::stdoutToStderr();
          failOnUncaughtExceptions();
          try {
            inTwoParts(true, 2, 1, [failing](int part, size_t, size_t) {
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
