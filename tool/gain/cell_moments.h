// The curve's incidence row of a pair has four entries: (1 - t1), t1 at the
// knots j1, j1 + 1 of its first member's angle and -(1 - t2), -t2 at j2,
// j2 + 1 of its second's. A pass sums the pairs of each pair of knot
// segments (a cell) as weighted moments of t1 and t2, from which the cell's
// share of the sums u u^T and u y follows after the pass.
#ifndef VORDIX_CELL_MOMENTS_H
#define VORDIX_CELL_MOMENTS_H

#include <vector>

#include "gain/pass_model.h"

struct CellMoments {
  double w, t1, t2, t11, t22, t12, y, yt1, yt2;
};

// Adds each cell's u u^T and u y to the sums, cell by cell (j1 * columns +
// j2 in order); columns: the curve's knots.
void addCellProducts(const std::vector<CellMoments>& cells, size_t columns, PassSums& s);

#endif
