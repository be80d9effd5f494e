// What rank 0 alone reads, and what each rank alone computes, made known to
// every rank.
#ifndef VORDIX_SHARING_H
#define VORDIX_SHARING_H

namespace distributed {

// Rank 0's LAS file table and trajectory reach every rank, and every file
// is assigned to a rank: largest first, balancing bytes (and so returns).
void shareTableAndTrajectory();

// Every rank learns every file's nPairs and meanRange.
void shareFileFigures();

}  // namespace distributed

#endif
