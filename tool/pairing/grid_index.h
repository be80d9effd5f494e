// Spatial grid index of one LAS file: its build, which lays out the grid
// (grid_cells.h), places every record in its cell (grid_placement.h) and
// gathers what the pairing needs of every record (grid_records.h).
#ifndef VORDIX_GRID_INDEX_H
#define VORDIX_GRID_INDEX_H

#include <string>

#include "pairing/grid_cells.h"
#include "pairing/grid_placement.h"
#include "pairing/grid_records.h"
#include "pairing/pairing_settings.h"
#include "pairing/return_values.h"

// Reads the file, builds the index and each record's attributes. Prints the
// index's console lines. With returns, also writes every record's values for
// the normalised writer there, in file order. The arrays of grid and
// attributes may hold an earlier file's: their storage is reused.
void buildGridIndex(const std::string& lasName, const PairingSettings& settings, GridIndex& grid,
                    RecordAttributes& attributes, ReturnValuesOutput* returns = nullptr);

// The same index of a file whose returns pair with another file's (-across):
// without the File line and without counting its returns for the gain
// model, which the file's own pairing does.
void buildNeighbourIndex(const std::string& lasName, const PairingSettings& settings,
                         GridIndex& grid, RecordAttributes& attributes);

#endif
