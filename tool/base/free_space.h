// Free space of the file systems a run writes to, and the least a run is
// certain to need there.
#ifndef VORDIX_FREE_SPACE_H
#define VORDIX_FREE_SPACE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file system a new file at path would go to (that of the deepest
// folder of path that exists) and the bytes free there for this user; none
// when it cannot be told.
struct FreeSpace {
  uint64_t device = 0;
  uint64_t bytes = 0;
  std::string folder;
};
std::optional<FreeSpace> freeSpaceFor(const std::string& path);

// A file the run writes, and the least number of bytes it takes.
struct PlannedFile {
  std::string path;
  uint64_t bytes = 0;
};

// Per file system, the least number of bytes held at once: the outputs
// accumulate while the temporary files of the files still to write stay.
// outputs[k] and temporaries[k] belong to the k-th file; either may be
// empty (no path) for none. The first file system short of space, as a
// message ("N bytes needed in FOLDER, M free"), or empty.
std::string shortOfSpace(const std::vector<PlannedFile>& outputs,
                         const std::vector<PlannedFile>& temporaries);

#endif
