/*
 * Finds the memory the process may use. jobMemoryBytes() passes the text of /proc/self/cgroup to
 * cgroupLimitFiles(), which turns it into a list of limit files, reads each one through
 * cgroupLimitOf(), and keeps the lowest limit. memoryForJob() then weighs that against physical
 * memory. Files that cannot be opened or state no limit are passed over, so they never lower the
 * result.
 */
#include "base/job_memory.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

namespace {

constexpr uint64_t kNoLimitFrom = uint64_t{1} << 62;

std::optional<std::string> readText(const std::string& name) {
  std::ifstream in(name);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A cgroup file under mount for the cgroup at path and each cgroup above it.
void addUpwards(std::string_view mount, std::string_view path, std::string_view file,
                std::vector<std::string>& files) {
  // Trailing slashes go first, so the root path "/" becomes empty and yields just the file
  // directly under the mount. "/a/b" yields the files of "/a/b", "/a" and the mount.
  std::string dir(path);
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  for (;;) {
    files.push_back(std::string(mount) + dir + "/" + std::string(file));
    if (dir.empty()) return;
    dir.erase(dir.rfind('/'));
  }
}

bool governsMemory(std::string_view controllers) {
  // Compares whole names between commas. At the last name comma is clipped to the size, so from
  // becomes size + 1 and the loop ends.
  for (size_t from = 0; from <= controllers.size();) {
    const size_t comma = std::min(controllers.find(',', from), controllers.size());
    if (controllers.substr(from, comma - from) == "memory") return true;
    from = comma + 1;
  }
  return false;
}

}  // namespace

std::optional<uint64_t> cgroupLimitOf(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  uint64_t bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  // from_chars stops at the first character that is no digit, so the end test rejects text such as
  // "4096 kB"; "max" and numbers too large for 64 bits come back as errors.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (bytes == 0 || bytes >= kNoLimitFrom) return std::nullopt;
  return bytes;
}

std::vector<std::string> cgroupLimitFiles(std::string_view procSelfCgroup) {
  std::vector<std::string> files;
  while (!procSelfCgroup.empty()) {
    const size_t eol = std::min(procSelfCgroup.find('\n'), procSelfCgroup.size());
    const std::string_view line = procSelfCgroup.substr(0, eol);
    // The last line may lack a line end; eol + 1 would then pass the end of the view, which
    // remove_prefix does not allow.
    procSelfCgroup.remove_prefix(std::min(eol + 1, procSelfCgroup.size()));
    // hierarchy-ID:controller-list:cgroup-path
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    // addUpwards() needs the leading slash: without one its rfind() would find nothing and erase()
    // would throw.
    if (path.empty() || path.front() != '/') continue;
    // The v2 hierarchy is the line "0::/path", with no controllers listed.
    if (id == "0" && controllers.empty()) {
      addUpwards("/sys/fs/cgroup", path, "memory.max", files);
    } else if (governsMemory(controllers)) {
      addUpwards("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes", files);
    }
  }
  return files;
}

uint64_t memoryForJob(uint64_t physical, std::optional<uint64_t> cgroupLimit) {
  if (!cgroupLimit) return physical;
  // Here 0 means unknown, so a plain minimum would wrongly discard the cgroup limit.
  return physical == 0 ? *cgroupLimit : std::min(physical, *cgroupLimit);
}

uint64_t jobMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf() returns -1 on failure, which must not reach the unsigned product.
  const uint64_t physical = pages > 0 && pageSize > 0
                                ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                : 0;
  std::optional<uint64_t> lowest;
  if (const std::optional<std::string> self = readText("/proc/self/cgroup")) {
    for (const std::string& name : cgroupLimitFiles(*self)) {
      const std::optional<std::string> text = readText(name);
      const std::optional<uint64_t> limit = text ? cgroupLimitOf(*text) : std::nullopt;
      // A group's own limit may be higher than one above it: with 8 GiB on the job and 4 GiB on
      // its parent, 4 GiB counts.
      if (limit) lowest = lowest ? std::min(*lowest, *limit) : *limit;
    }
  }
  return memoryForJob(physical, lowest);
}
