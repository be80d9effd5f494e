// LAS_Vordix_trajectory: writes the trajectory text LAS_Vordix reads, from a
// binary SBET through PROJ (from-sbet) or rebuilt from the returns of the
// listed LAS files themselves (from-cloud).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/signal_stop.h"
#include "base/version.h"
#include "cloud_trajectory/cloud_options.h"
#include "cloud_trajectory/from_cloud.h"
#include "sbet/from_sbet.h"
#include "sbet/sbet_options.h"

namespace {
void printUsage() {
  // The synopses come from the same option tables as the manual page in man_pages.cpp, so an
  // option added to a table appears in both.
  const std::vector<OptionText> cloud = optionTexts(cloudOptionTable());
  const std::vector<OptionText> sbet = optionTexts(sbetOptionTable());
  std::printf("\nUsage:\n  LAS_Vordix_trajectory from-cloud LIST OUTPUT %s\n",
              optionSynopsis(cloud).c_str());
  std::printf("  LAS_Vordix_trajectory from-sbet SBET OUTPUT %s\n", optionSynopsis(sbet).c_str());
  std::fflush(stdout);
}

[[noreturn]] void usageAndFail() {
  printUsage();
  std::exit(-1);
}
}  // namespace

int main(int argc, char** argv) {
  guardConsole();
  stopOnSignals();
  failOnUncaughtExceptions();
  // Has to come before the tests below, which all read argv[1].
  if (argc < 2) usageAndFail();
  // Accepted only as the sole word: with more words, --help matches no branch below and ends as a
  // wrong call with status 255.
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    printUsage();
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("LAS_Vordix_trajectory %s\n", vordixVersion());
    return 0;
  }
  // The chosen mode sees only the words after its name: "from-sbet A B" has an argc of 4 and
  // passes on 2 words, the first of them A.
  if (!std::strcmp(argv[1], "from-sbet")) return runFromSbet(argc - 2, argv + 2);
  if (!std::strcmp(argv[1], "from-cloud")) return runFromCloud(argc - 2, argv + 2);
  usageAndFail();
}
