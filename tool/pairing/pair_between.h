// Pair search between the grid indexes of two files of one survey (-across).
// Every grid's cells lie at whole multiples of the cell size, so the cells
// of both files are cells of one grid over the survey: a record of one file
// and a record of the other are candidates when they lie in the same or in
// neighbouring cells of that grid, as two records of one merged file would
// be, and pair under the same test as the search within a file.
#ifndef VORDIX_PAIR_BETWEEN_H
#define VORDIX_PAIR_BETWEEN_H

#include "pairing/grid_cells.h"
#include "pairing/pair_search.h"
#include "pairing/pairing_settings.h"

// True when the horizontal extents, the second grown by margin on every
// side, meet; an extent with a bound that is not a finite number meets
// everything.
bool extentsMeet(double minX1, double minY1, double maxX1, double maxY1, double minX2, double minY2,
                 double maxX2, double maxY2, double margin);

// Pairs between two files in the order found: the first part's, then the
// second's.
struct PairsBetween {
  PairList parts[2];
  uint64_t size() const { return parts[0].size() + parts[1].size(); }
  template <typename F>
  void consume(F&& f) {
    for (PairList& part : parts) part.consume(f);
  }
};

// The pairs of a record of first (member 1, its position in first's cell
// order) and a record of second (member 2), in first's cell order, then by
// neighbouring cell from the south-west, then second's cell order. The same
// pairs and order on any number of threads.
void searchPairsBetween(const GridIndex& first, const GridIndex& second,
                        const PairingSettings& settings, PairsBetween& pairs);

#endif
