/*
 * Works out how many CPUs and threads the process should use. availableCpus() starts from the
 * affinity mask and lowers that count to the smallest quota cgroupQuota() meets while climbing the
 * control groups. Both cgroup versions end in cpusOfQuota(), since v1's two files are joined into
 * the one-line form of v2. defaultThreads() then applies the address-space limit.
 */
#include "base/cpu_count.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The quota of a cgroup v1 cpu controller's folder, none without one.
std::optional<size_t> v1Quota(const std::string& folder) {
  const std::string quota = firstLine(folder + "/cpu.cfs_quota_us");
  const std::string period = firstLine(folder + "/cpu.cfs_period_us");
  if (quota.empty() || period.empty()) return std::nullopt;
  return cpusOfQuota(quota + " " + period);
}

// The smallest quota on the way from this process's control groups (v2, or
// the v1 cpu controller's) to their root.
std::optional<size_t> cgroupQuota() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  std::optional<size_t> least;
  while (std::getline(groups, line)) {
    // id:controllers:path
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    const bool v2 = controllers.empty();
    // The added commas make the match a whole word: "cpu,cpuacct" passes, "cpuset" does not.
    if (!v2 && ("," + controllers + ",").find(",cpu,") == std::string::npos) continue;
    for (;;) {
      const std::optional<size_t> cpus =
          v2 ? cpusOfQuota(firstLine("/sys/fs/cgroup" + path + "/cpu.max"))
             : v1Quota("/sys/fs/cgroup/" + controllers + path);
      if (cpus && (!least || *cpus < *least)) least = cpus;
      // A path of "/a/b" is read as "/a/b", "/a" and "", because a limit on a parent group binds
      // its children too.
      if (path.empty() || path == "/") break;
      path = path.substr(0, path.find_last_of('/'));
    }
  }
  return least;
}

}  // namespace

std::optional<size_t> cpusOfQuota(const std::string& cpuMax) {
  std::istringstream words(cpuMax);
  long long quota = 0, period = 0;
  // "max" fails the number extraction, and v1's -1 for no quota is caught by the sign test.
  if (!(words >> quota >> period) || quota <= 0 || period <= 0) return std::nullopt;
  // 150000 per 100000 gives 249999 / 100000 = 2.
  return static_cast<size_t>(std::max<long long>(1, (quota + period - 1) / period));
}

size_t availableCpus() {
  size_t cpus = 0;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) cpus = static_cast<size_t>(CPU_COUNT(&mask));
  // This may also return 0 when the count is unknown, hence the floor of 1 at the end.
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  if (const std::optional<size_t> quota = cgroupQuota()) cpus = std::min(cpus, *quota);
  return std::max<size_t>(cpus, 1);
}

size_t defaultThreads() {
  size_t threads = availableCpus();
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // A limit of 1 GiB allows 32 threads; one below 32 MiB divides to 0 and is raised to 1.
    threads = std::min<uint64_t>(threads, std::max<uint64_t>(1, limit.rlim_cur / kAddressSpacePerThread));
  }
  return threads;
}
