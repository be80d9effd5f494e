// Per-file pairing: grid index, pair search and the pair attribute (RAI)
// file of one listed LAS file.
#ifndef VORDIX_PAIR_DATA_H
#define VORDIX_PAIR_DATA_H

#include <cstdint>
#include <memory>

#include "pairing/grid_index.h"
#include "pairing/pair_between.h"
#include "pairing/pair_search.h"
#include "settings/run_settings.h"

// The run's settings and trajectory for the pairing of a file.
PairingSettings runPairingSettings();

// Pairs LAS file LASID of the LAS file table and writes its RAI file; sets the
// entry's nPairs. The working arrays wait for the next file this process
// pairs when it is about as large (pairing_arrays.h); else they are given
// back, always after the last file.
void pairDataToFile(uint16_t LASID);

// One file's pairs on their way to the run's store and the file's RAI file,
// in the order added: the file's own pairs, then (-across) those with the
// returns of later files. Only pairs whose members the trajectory places
// are written; a member whose range cannot be stored ends the run.
class PairAttributeWriter {
 public:
  explicit PairAttributeWriter(uint16_t LASID);
  ~PairAttributeWriter();
  PairAttributeWriter(const PairAttributeWriter&) = delete;
  PairAttributeWriter& operator=(const PairAttributeWriter&) = delete;
  // The pairs of two records of the file; consumed.
  void add(PairSequence& pairs, const RecordAttributes& attributes);
  // The pairs of a record of the file (member 1) and a record of the file
  // otherName (member 2); consumed.
  void add(PairsBetween& pairs, const RecordAttributes& attributes, const RecordAttributes& other,
           const char* otherName);
  // Completes the RAI file and the file's part of the store; returns the
  // pairs written, leftOut the pairs left out.
  uint32_t finish(uint64_t& leftOut);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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
