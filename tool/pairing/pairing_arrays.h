// The working arrays of the pairing step, kept from one file to the next:
// each file reuses the memory that the files before it had the kernel fault
// in and zero, instead of having its own faulted in and zeroed again.
#ifndef VORDIX_PAIRING_ARRAYS_H
#define VORDIX_PAIRING_ARRAYS_H

#include "pairing/grid_index.h"

struct PairingArrays {
  GridIndex grid;
  RecordAttributes attributes;
};

// This process's arrays: empty before the first file and after release.
PairingArrays& pairingArrays();

// Gives back the per-position arrays of the grid (coordinates, GPS times,
// record numbers, positions, cells).
void releaseGridArrays(GridIndex& grid);

// Gives back the array that only the build of the index reads (each
// record's position in cell order).
void releaseBuildArrays(GridIndex& grid);

// Gives back every array, at the end of the pairing step.
void releasePairingArrays();

#endif
