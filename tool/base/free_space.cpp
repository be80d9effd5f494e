/*
 * Checks before a run whether its files will fit. shortOfSpace() asks freeSpaceFor() about every
 * planned path, groups the sizes by device, and replays the writing order on each device to find
 * the peak use. The first device whose peak exceeds its free bytes yields the message.
 */
#include "base/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<FreeSpace> freeSpaceFor(const std::string& path) {
  std::string folder = folderOf(path);
  struct stat st {};
  while (::stat(folder.c_str(), &st) != 0) {
    // Only a missing folder sends the search upwards; other errors end it. For "a/b/out" the
    // folders tried are "a/b", "a" and ".".
    if (errno != ENOENT || folder == "." || folder == "/") return std::nullopt;
    folder = folderOf(folder);
  }
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  return FreeSpace{static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize),
                   folder};
}

std::string shortOfSpace(const std::vector<PlannedFile>& outputs,
                         const std::vector<PlannedFile>& temporaries) {
  struct Place {
    FreeSpace space;
    std::vector<uint64_t> outputs, temporaries;  // per file
  };
  const size_t n = std::max(outputs.size(), temporaries.size());
  std::map<uint64_t, Place> places;
  auto add = [&](const std::vector<PlannedFile>& files, size_t k, bool output) {
    if (k >= files.size() || files[k].path.empty()) return true;
    const std::optional<FreeSpace> space = freeSpaceFor(files[k].path);
    if (!space) return false;
    // Keyed by device, so folders on one file system share a single sum; the message names the
    // folder added last.
    Place& place = places[space->device];
    place.space = *space;
    place.outputs.resize(n);
    place.temporaries.resize(n);
    (output ? place.outputs : place.temporaries)[k] += files[k].bytes;
    return true;
  };
  for (size_t k = 0; k < n; ++k) {
    // A place that cannot be told is left to the writer.
    if (!add(outputs, k, true) || !add(temporaries, k, false)) return {};
  }
  for (const auto& [device, place] : places) {
    // When file k is written: outputs 0..k and the temporaries k..n-1.
    uint64_t pending = 0;
    for (const uint64_t bytes : place.temporaries) pending += bytes;
    // With outputs 10 and 20 and temporaries 5 and 5, the peak starts at 10, becomes 10 + 10 = 20,
    // then 30 + 5 = 35.
    uint64_t written = 0, peak = pending;
    for (size_t k = 0; k < n; ++k) {
      written += place.outputs[k];
      peak = std::max(peak, written + pending);
      // Subtracted only after the peak is taken, since temporary k still exists while output k is
      // being written.
      pending -= place.temporaries[k];
    }
    if (peak > place.space.bytes) {
      return std::to_string(peak) + " bytes needed in " + place.space.folder + ", " +
             std::to_string(place.space.bytes) + " free";
    }
  }
  return {};
}
