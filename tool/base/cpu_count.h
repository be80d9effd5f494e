// How many CPUs this process may keep busy: those of its affinity mask
// (taskset, a batch system's binding), within the CPU quota of its control
// groups (a container's or a batch job's CPU limit).
#ifndef VORDIX_CPU_COUNT_H
#define VORDIX_CPU_COUNT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// At least 1.
size_t availableCpus();

// Address space a thread of the pool reserves (its stack and its share of
// the allocator's arenas), for a process under an address-space limit.
constexpr uint64_t kAddressSpacePerThread = uint64_t{32} << 20;

// The threads a run takes unless told: availableCpus(), but no more than
// one per kAddressSpacePerThread of an address-space limit (ulimit -v), at
// least 1.
size_t defaultThreads();

// The CPUs a quota of quota microseconds per period allows, rounded up (a
// quota of 1.5 CPUs keeps two threads half busy); none for "max" or a text
// that is no quota. cpuMax: a cgroup v2 cpu.max ("QUOTA PERIOD" or "max
// PERIOD").
std::optional<size_t> cpusOfQuota(const std::string& cpuMax);

#endif
