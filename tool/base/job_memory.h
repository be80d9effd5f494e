// The memory a run may count on: the machine's physical memory, or the limit
// of the control group (cgroup) the process runs in when that is lower, as a
// batch scheduler sets it for a job (Slurm's --mem).
#ifndef VORDIX_JOB_MEMORY_H
#define VORDIX_JOB_MEMORY_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The limit stated by the text of a cgroup memory file (cgroup v2
// "memory.max", v1 "memory.limit_in_bytes"): none for "max", for 2^62 bytes
// or more (v1's way of saying none) and for anything but a positive whole
// number of bytes with an optional line end.
std::optional<uint64_t> cgroupLimitOf(std::string_view text);

// The memory limit files that bound the process, given the text of
// /proc/self/cgroup: for every hierarchy that governs memory, the file of
// the process's cgroup and of each cgroup above it, deepest first. Files
// that do not exist (a cgroup outside the namespace's view) are skipped by
// the reader.
std::vector<std::string> cgroupLimitFiles(std::string_view procSelfCgroup);

// Physical memory, or the lowest cgroup limit when that is lower; 0 when
// neither is known.
uint64_t memoryForJob(uint64_t physical, std::optional<uint64_t> cgroupLimit);

// memoryForJob() of this process, from the system's files.
uint64_t jobMemoryBytes();

#endif
