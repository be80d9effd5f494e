// Cell order of a file's records: from the cell id of every record to its
// position in cell order (file order within a cell), with the cells held
// densely or sparsely (grid_cells.h).
#ifndef VORDIX_CELL_ORDER_H
#define VORDIX_CELL_ORDER_H

#include <cstdint>

#include "pairing/grid_cells.h"
#include "pairing/pairing_settings.h"

// A dense grid costs 4 bytes a cell. It is kept while it has at most this
// many cells per record, or at most kDenseCellsAlways cells (16 MiB): beyond
// that the cells that hold records are listed instead.
constexpr uint64_t kDenseCellsPerRecord = 8;
constexpr uint64_t kDenseCellsAlways = uint64_t{1} << 22;

// Whether the grid's cells are held sparsely for n records.
bool sparseCellsFor(uint64_t cells, uint64_t n, CellIndexChoice choice);

// Turns grid.positions from the cell id of every record (file order) into
// its position in cell order, and sets grid.sparse, grid.cellStart and
// grid.occupied. Prints the index's sorting lines.
void orderByCell(GridIndex& grid, CellIndexChoice choice);

#endif
