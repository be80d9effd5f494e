// Reading a file's pairs back from its RAI file.
#ifndef VORDIX_PAIR_FILE_H
#define VORDIX_PAIR_FILE_H

#include <cstdint>
#include <vector>

#include "settings/record_types.h"

// A pair buffer of maxPairs records; ends the run when it cannot be had.
std::vector<RangeAngleIntensityStruct> allocatePairBuffer(uint32_t maxPairs);

// Reads entry's pairs into the start of buffer. An entry without pairs has
// no RAI file: it stops the run like any RAI file that cannot be opened.
void readPairs(const pairStruct& entry, std::vector<RangeAngleIntensityStruct>& buffer);

#endif
