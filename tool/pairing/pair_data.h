// Per-file pairing: grid index, pair search and the pair attribute (RAI)
// file of one listed LAS file.
#ifndef VORDIX_PAIR_DATA_H
#define VORDIX_PAIR_DATA_H

#include <cstdint>

#include "pairing/grid_index.h"
#include "pairing/pair_search.h"
#include "settings/run_settings.h"

// The run's settings and trajectory for the pairing of a file.
PairingSettings runPairingSettings();

// Pairs LAS file LASID of the LAS file table and writes its RAI file; sets the
// entry's nPairs. The working arrays wait for the next file this process
// pairs when it is about as large (pairing_arrays.h); else they are given
// back, always after the last file.
void pairDataToFile(uint16_t LASID);

// Writes the RAI records of the pairs whose members the trajectory places,
// in pair order, and returns how many were written. Ends the run when a
// member's range cannot be stored. leftOut receives the pairs left out.
// The pairs are consumed.
uint32_t writePairAttributes(uint16_t LASID, const RecordAttributes& attributes,
                             PairSequence& pairs, uint64_t& leftOut);

// The stop of the model on a file without pairs: the RAI file it never
// wrote cannot be opened. Explains on standard error what was searched and
// why a search usually finds nothing, then ends the run.
[[noreturn]] void failWithoutPairs(const pairStruct& entry);

#endif
