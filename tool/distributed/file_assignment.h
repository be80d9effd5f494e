// Which rank of a distributed run holds which listed file: the files,
// largest first, each go to the rank with the least work so far.
#ifndef VORDIX_FILE_ASSIGNMENT_H
#define VORDIX_FILE_ASSIGNMENT_H

#include <cstdint>
#include <vector>

// The rank (0 to ranks - 1) of every file, given each file's size (or
// returns). Ties go to the earlier file and to the lower rank.
std::vector<int> assignFilesToRanks(const std::vector<uint64_t>& sizes, int ranks);

#endif
