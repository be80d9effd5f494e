// Tests on the real LAS samples, which live outside the repository in the
// shared fixtures folder (realdata/ of KELDARO_SHARED_DIR, chosen when the
// build is configured; by default ../shared beside the project). Where they
// are missing a test skips and says where it looked; in CI (the environment
// variable CI=true) it fails instead, since there they must be found.
#ifndef KELDARO_REAL_DATA_SKIP_H
#define KELDARO_REAL_DATA_SKIP_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#define KELDARO_SKIP_WITHOUT_REAL_DATA(where)                                               \
  do {                                                                                      \
    const char* const ciVariable = std::getenv("CI");                                       \
    if (ciVariable != nullptr && std::string_view(ciVariable) == "true") {                  \
      FAIL() << "real samples not found in " << (where)                                     \
             << ": configure with KELDARO_SHARED_DIR=FOLDER (the folder holding realdata/)"; \
    }                                                                                       \
    GTEST_SKIP() << "real samples not found in " << (where);                                \
  } while (false)

#endif
