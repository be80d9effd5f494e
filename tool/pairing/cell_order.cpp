#include "pairing/cell_order.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "base/console.h"

namespace {

[[noreturn]] void cellCountsFailed() {
  failLine(
      "\nFailed to allocate memory for vector of cell counts\nEither available system memory is "
      "too little or specified max radius too fine");
}

// Cell counts by a counting pass; this places every record exactly where
// sorting by cell id and then by record number would.
void orderDense(GridIndex& grid, uint64_t cells) {
  BigVector<uint32_t>& ids = grid.positions;
  const size_t n = ids.size();
  try {
    resizeReusing(grid.cellStart, cells + 1);
  } catch (const std::bad_alloc&) {
    cellCountsFailed();
  }
  std::fill(grid.cellStart.begin(), grid.cellStart.end(), 0);
  for (size_t rec = 0; rec < n; ++rec) ++grid.cellStart[ids[rec] + 1];
  progress("\r  ... Computing cumulative cell frequency           \r");
  for (uint64_t c = 0; c < cells; ++c) grid.cellStart[c + 1] += grid.cellStart[c];
  progress("\r      Sorting back 2D index                  \r");

  // Every record, in file order, takes the next free position of its cell.
  // cellStart[c] is advanced per record and restored afterwards.
  for (size_t rec = 0; rec < n; ++rec) ids[rec] = grid.cellStart[ids[rec]]++;
  for (uint64_t c = cells; c > 0; --c) grid.cellStart[c] = grid.cellStart[c - 1];
  grid.cellStart[0] = 0;
}

// Sorts (cell id, record number) keys: the same positions as the dense
// count, with memory for the records only.
void orderSparse(GridIndex& grid) {
  BigVector<uint32_t>& ids = grid.positions;
  const size_t n = ids.size();
  BigVector<uint64_t> keys;
  try {
    keys.resize(n);
    for (size_t rec = 0; rec < n; ++rec) keys[rec] = uint64_t{ids[rec]} << 32 | rec;
    std::sort(keys.begin(), keys.end());
    size_t occupied = 0;
    for (size_t p = 0; p < n; ++p) occupied += p == 0 || keys[p] >> 32 != keys[p - 1] >> 32;
    resizeReusing(grid.occupied, occupied);
    resizeReusing(grid.cellStart, occupied + 1);
  } catch (const std::bad_alloc&) {
    cellCountsFailed();
  }
  progress("\r  ... Computing cumulative cell frequency           \r");
  size_t j = 0;
  for (size_t p = 0; p < n; ++p) {
    const uint32_t cell = static_cast<uint32_t>(keys[p] >> 32);
    if (p == 0 || cell != grid.occupied[j - 1]) {
      grid.occupied[j] = cell;
      grid.cellStart[j++] = static_cast<uint32_t>(p);
    }
  }
  grid.cellStart[j] = static_cast<uint32_t>(n);
  progress("\r      Sorting back 2D index                  \r");
  for (size_t p = 0; p < n; ++p) ids[static_cast<uint32_t>(keys[p])] = static_cast<uint32_t>(p);
}

}  // namespace

bool sparseCellsFor(uint64_t cells, uint64_t n, CellIndexChoice choice) {
  if (choice != CellIndexChoice::kByDensity) return choice == CellIndexChoice::kSparse;
  return cells > kDenseCellsAlways && cells / kDenseCellsPerRecord > n;
}

void orderByCell(GridIndex& grid, CellIndexChoice choice) {
  progress("\r      Sorting 2D index                         \r");
  progress("\r  ... Calculating number of returns in each cell ...\r");
  const uint64_t cells = static_cast<uint64_t>(grid.ncols) * grid.nrows;
  grid.sparse = sparseCellsFor(cells, grid.positions.size(), choice);
  if (grid.sparse) {
    orderSparse(grid);
  } else {
    BigVector<uint32_t>().swap(grid.occupied);
    orderDense(grid, cells);
  }
}
