#include "base/job_memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(JobMemory, ReadsALimitFromTheTextOfACgroupFile) {
  struct Case {
    const char* text;
    std::optional<uint64_t> limit;
  };
  const Case cases[] = {
      {"4294967296\n", 4294967296},             // cgroup v2 memory.max of a 4 GiB job
      {"17179869184", 17179869184},             // without the line end
      {"max\n", std::nullopt},                  // v2: no limit
      {"9223372036854771712\n", std::nullopt},  // v1: no limit (a page short of 2^63)
      {"4611686018427387904\n", std::nullopt},  // 2^62: absurd for a machine
      {"4611686018427387903\n", 4611686018427387903},
      {"0\n", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"-1\n", std::nullopt},
      {"12abc\n", std::nullopt},
      {" 1024\n", std::nullopt},
      {"1024\n\n", std::nullopt},
      {"99999999999999999999999\n", std::nullopt},  // beyond 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cgroupLimitOf(c.text), c.limit);
  }
}

TEST(JobMemory, FindsTheLimitFilesOfTheProcessAndItsParentCgroups) {
  struct Case {
    const char* procSelfCgroup;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      // cgroup v2 inside a namespace (a container): its own root only.
      {"0::/\n", {"/sys/fs/cgroup/memory.max"}},
      // cgroup v2, a Slurm step: the job's limit is set two levels up.
      {"0::/system.slice/slurmstepd.scope/job_7/step_0\n",
       {"/sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/step_0/memory.max",
        "/sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/memory.max",
        "/sys/fs/cgroup/system.slice/slurmstepd.scope/memory.max",
        "/sys/fs/cgroup/system.slice/memory.max", "/sys/fs/cgroup/memory.max"}},
      // cgroup v1: only the hierarchy that governs memory, alone or with others.
      {"12:cpu,cpuacct:/slurm/job_7\n4:memory:/slurm/job_7/\n1:name=systemd:/x\n",
       {"/sys/fs/cgroup/memory/slurm/job_7/memory.limit_in_bytes",
        "/sys/fs/cgroup/memory/slurm/memory.limit_in_bytes",
        "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
      {"5:cpuset,memory:/a",
       {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes",
        "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
      {"5:memoryx:/a\n3:hugetlb:/\n", {}},
      {"", {}},
      {"garbage\n0:/\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.procSelfCgroup);
    EXPECT_EQ(cgroupLimitFiles(c.procSelfCgroup), c.files);
  }
}

TEST(JobMemory, TakesTheJobsLimitOnlyBelowPhysicalMemory) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  EXPECT_EQ(memoryForJob(64 * kGiB, 8 * kGiB), 8 * kGiB);
  EXPECT_EQ(memoryForJob(64 * kGiB, 128 * kGiB), 64 * kGiB);
  EXPECT_EQ(memoryForJob(64 * kGiB, std::nullopt), 64 * kGiB);
  EXPECT_EQ(memoryForJob(0, 8 * kGiB), 8 * kGiB);  // physical memory unknown
  EXPECT_EQ(memoryForJob(0, std::nullopt), 0u);
}

}  // namespace
