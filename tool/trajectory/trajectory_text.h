// The words of a trajectory text file taken four at a time as X Y Z T, read
// in one pass: each chunk of text is split at a separator near its middle
// and both halves are read at once, the values then joined in file order.
// Every value is the one the word gives alone (wordToDouble), so the records
// do not depend on the chunks or the threads.
#ifndef VORDIX_TRAJECTORY_TEXT_H
#define VORDIX_TRAJECTORY_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "settings/record_types.h"

struct TrajectoryText {
  // The complete records in file order; the words after the last complete
  // one are left out, and so is everything said below about them.
  std::vector<refDataStruct> records;
  bool readFailed = false;  // a read error (not the end of the file) stopped the reading
  bool tooMany = false;     // more than the most records asked for: reading stopped
  // Words that are not numbers from end to end (read as 0 or as the number
  // they begin with): how many, the first and its index among the words
  // (from 0), and whether any of them holds a comma.
  uint64_t notNumbers = 0;
  uint64_t firstNotNumber = 0;
  std::string firstNotNumberText;
  bool commas = false;
  // The first word whose value is not a finite number, and its index.
  bool notFinite = false;
  uint64_t firstNotFinite = 0;
  std::string firstNotFiniteText;
};

// Text read at a time: as much, or the whole file when it is smaller (a
// small run stays within a few megabytes of address space).
constexpr size_t kTrajectoryChunk = size_t{4} << 20;

// Reads f from its position to its end, chunkBytes at a time (or more, for
// a word longer than that). Throws std::bad_alloc.
TrajectoryText readTrajectoryText(std::FILE* f, uint64_t maxRecords,
                                  size_t chunkBytes = kTrajectoryChunk);

#endif
