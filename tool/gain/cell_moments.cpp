/*
 * Builds the sums of a least-squares fit from per-cell sums, so the fit needs no pass over single
 * values here.
 */
#include "gain/cell_moments.h"

void addCellProducts(const std::vector<CellMoments>& cells, size_t columns, PassSums& s) {
  for (size_t j1 = 0; j1 < columns; ++j1) {
    for (size_t j2 = 0; j2 < columns; ++j2) {
      const CellMoments& c = cells[j1 * columns + j2];
      if (c.w == 0) continue;
      const size_t at[4] = {j1, j1 + 1, j2, j2 + 1};
      // Products of the row (1 - t1, t1, -(1 - t2), -t2) with itself, multiplied out: (1 - t1)
      // squared gives w - 2 t1 + t11.
      const double a = c.w - 2 * c.t1 + c.t11, ab = c.t1 - c.t11, b = c.t11;
      const double cc = c.w - 2 * c.t2 + c.t22, cd = c.t2 - c.t22, d = c.t22;
      const double ac = -(c.w - c.t1 - c.t2 + c.t12), ad = -(c.t2 - c.t12);
      const double bc = -(c.t1 - c.t12), bd = -c.t12;
      const double products[4][4] = {
          {a, ab, ac, ad}, {ab, b, bc, bd}, {ac, bc, cc, cd}, {ad, bd, cd, d}};
      const double uy[4] = {c.y - c.yt1, c.yt1, -(c.y - c.yt2), -c.yt2};
      for (int e = 0; e < 4; ++e) {
        // The last column has no right neighbour; its index would land in the next row of uu.
        if (at[e] >= columns) continue;
        s.uy[at[e]] += uy[e];
        for (int f = 0; f < 4; ++f) {
          if (at[f] < columns) s.uu[at[e] * columns + at[f]] += products[e][f];
        }
      }
    }
  }
}
