// Incomplete files of runs that were killed outright (kill -9, a node that
// went down), which no clean-up of their own could remove. While a run
// writes NAME.partial.XXXXXX it holds a lock on it; the system lets go of
// the lock when the process ends however it ends. A file of that name that
// nobody holds is therefore the leftover of a run that is gone.
#ifndef VORDIX_LEFTOVERS_H
#define VORDIX_LEFTOVERS_H

#include <string>
#include <vector>

// Marks the open file fd as being written by this process; false where the
// lock cannot be taken (a file system without locks).
bool holdWhileWriting(int fd);

// True for NAME.partial.XXXXXX: name, ".partial.", six letters or digits.
bool isPartialOf(const std::string& entry, const std::string& name);

// Removes the leftovers of name (a path) in its folder: files named as
// partial copies of it that no running process holds. Returns the paths
// removed.
std::vector<std::string> removeLeftoversOf(const std::string& name);

#endif
