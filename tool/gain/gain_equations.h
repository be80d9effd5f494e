// The normal equations of the gain fit from one pass's sums: which unknown
// each fitted line, fitted class and incidence term takes, and the matrix
// and right-hand side they make.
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

// The normal equations of one pass's sums.
void normalEquations(const PassSums& s, const std::vector<std::pair<uint32_t, uint32_t>>& keyLines,
                     const PassModel& m, const Columns& col, std::vector<double>& a,
                     std::vector<double>& b);

#endif
