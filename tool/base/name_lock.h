// Locks on the names of a run's temporary files, so that two runs never
// write, read or remove each other's. A lock is a socket bound to a name in
// the system's abstract namespace that is made from the file's resolved
// path: it leaves nothing on disk and the system lets go of it however the
// process ends, kill -9 included. It covers the runs on one machine (one
// network namespace); runs on other machines that share the folder are not
// seen.
#ifndef VORDIX_NAME_LOCK_H
#define VORDIX_NAME_LOCK_H

#include <sys/types.h>

#include <string>
#include <vector>

// The path a lock stands for: the deepest folder of path that exists,
// resolved, followed by the rest of path as given ("." and ".." words
// dropped). Two paths to one file give the same key, also when the folders
// the run creates exist for one of them and not yet for the other.
std::string nameLockKey(const std::string& path);

// A name that another process holds, and that process's id (0 when it
// cannot be told).
struct HeldName {
  std::string path;
  pid_t holder = 0;
};

// Takes the locks on paths for the rest of the process and returns the
// names another process holds already; those taken before one of them is
// found stay taken (the run then stops anyway). An empty result: every name
// is this process's own.
std::vector<HeldName> holdNames(const std::vector<std::string>& paths);

// Lets go of every lock this process holds (a run that ends in a process
// that goes on: the tests).
void releaseNames();

#endif
