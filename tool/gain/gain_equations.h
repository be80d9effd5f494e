// The normal equations of the gain fit from one pass's sums: which unknown
// each fitted line, fitted class and incidence term takes, and the matrix
// and right-hand side they make. The lines' block is held sparse (a line
// meets few other lines): its diagonal and one link per line pair; the few
// other unknowns (classes, incidence term) are dense, with their products
// with every line.
#ifndef VORDIX_GAIN_EQUATIONS_H
#define VORDIX_GAIN_EQUATIONS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "gain/pass_model.h"

// The unknowns: fitted lines, fitted classes, then the incidence term (k, or
// every knot of the curve but the first).
struct Columns {
  std::vector<int> line, cls, incidence;
  size_t count = 0;
};

// Columns 0 .. lines - 1 are the lines, lines .. lines + dense - 1 the rest.
struct NormalEquations {
  struct Link {
    uint32_t a, b;  // line columns
    double w;       // the matrix holds -w at (a, b) and (b, a)
  };
  size_t lines = 0, dense = 0;
  std::vector<double> diagonal;  // by line column
  std::vector<Link> links;       // in line pair order
  std::vector<double> cross;     // lines x dense, row-major
  std::vector<double> dd;        // dense x dense, row-major
  std::vector<double> b;         // by column

  size_t count() const { return lines + dense; }
  // Holds the dense column c (a column index) at value v: its products move
  // to the right-hand side and its row and column become 0.
  void fix(size_t c, double v);
};

// The normal equations of one pass's sums.
NormalEquations normalEquations(const PassSums& s,
                                const std::vector<std::pair<uint32_t, uint32_t>>& keyLines,
                                const PassModel& m, const Columns& col);

#endif
