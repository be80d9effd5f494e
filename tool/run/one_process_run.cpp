#include "run/one_process_run.h"

#include <cstddef>
#include <cstdint>

#include "base/warning_groups.h"
#include "settings/run_settings.h"

// A failure ends the process at once: the files completed before it are
// complete and stay.
void OneProcess::forEachHeldFile(const char*, const FileTask& task, const FileTask&) {
  for (size_t file = 0; file < _pairInfo.size(); ++file) task(static_cast<uint16_t>(file));
}

int runInOneProcess(int argc, char** argv, const std::function<void(RunPhase)>& observer) {
  OneProcess place;
  groupRepeatedWarnings(true);
  return runPlan(argc, argv, place, observer);
}
