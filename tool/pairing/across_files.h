// -across: the pairs of a file's returns with those of the files listed
// after it. Each pair of two files counts for the earlier one, so every
// pair is found once, when the earlier file is paired; only the later files
// whose extents, grown by a cell, meet the file's grid are indexed beside
// the file's own index, and a few of those indexes are held for the next
// files paired (within three times the paired file's records, 1 M records
// and the pair memory budget).
#ifndef VORDIX_ACROSS_FILES_H
#define VORDIX_ACROSS_FILES_H

#include <cstdint>
#include <functional>

#include "pairing/grid_index.h"
#include "pairing/pair_between.h"

// Receives the pairs of the file with one later file: the pairs (member 2 in
// other, of the file named otherName); consumes them.
using PairsWithFile =
    std::function<void(PairsBetween& pairs, const RecordAttributes& other, const char* otherName)>;

// Finds the pairs of file LASID, indexed in grid, with every later listed
// file whose extent meets it, file by file in list order; returns how many
// were found.
uint64_t pairWithLaterFiles(uint16_t LASID, const GridIndex& grid, const PairingSettings& settings,
                            const PairsWithFile& add);

// Gives back the later files' indexes held for the next files paired.
void releaseNeighbourIndexes();

// Forgets the listed files' extents read for it and the indexes held.
void forgetListedExtents();

#endif
