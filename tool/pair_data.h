// Per-file pairing: grid index, pair search and the pair attribute (RAI)
// file of one listed LAS file.
#ifndef VORDIX_PAIR_DATA_H
#define VORDIX_PAIR_DATA_H

#include <cstdint>

#include "grid_index.h"
#include "pair_search.h"

// Pairs LAS file LASID of the LAS file table and writes its RAI file; sets the
// entry's nPairs.
void pairDataToFile(uint16_t LASID);

// Writes the RAI records of the pairs whose members the trajectory places,
// in pair order, and returns how many were written. Ends the run when a
// member's range cannot be stored. leftOut receives the pairs left out.
// The pairs are consumed.
uint32_t writePairAttributes(uint16_t LASID, const RecordAttributes& attributes,
                             PairSequence& pairs, uint64_t& leftOut);

#endif
