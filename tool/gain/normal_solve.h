// The least-squares solution of the gain fit's normal equations, in a cost
// that grows with the links between lines rather than with the square of
// the lines: the lines' block splits into groups of lines linked by pairs,
// each solved apart for the right-hand side and for the products with the
// dense unknowns (classes, incidence term); those then come from their
// small dense system less what the lines explain (its Schur complement),
// and the lines from them.
//
// Equations of up to kDenseColumns unknowns are solved as one dense matrix,
// by a Cholesky factorisation in column order.
//
// A group of up to kDenseGroupLines lines, or whose factorisation (n^3 / 3)
// costs no more than kIterationsGuess passes over its links for every
// right-hand side, is factored dense, leaving out, as
// a Cholesky factorisation of the whole system in column order would, every
// column the earlier ones already determine (the last line of the group:
// its gains are fixed only up to a common factor). Another group is solved
// by conjugate gradients preconditioned by the diagonal, with its last line
// left out the same way.
#ifndef VORDIX_NORMAL_SOLVE_H
#define VORDIX_NORMAL_SOLVE_H

#include <cstddef>
#include <vector>

#include "gain/gain_equations.h"

constexpr size_t kDenseColumns = 256;
constexpr size_t kDenseGroupLines = 256;
constexpr double kIterationsGuess = 64;
// The conjugate gradients stop when the residual is this small against
// the right-hand side.
constexpr double kIterativeTolerance = 1e-12;

// The solution by column; dropped receives the columns the equations do not
// determine (0 in the solution).
// With more than denseColumns unknowns, the lines by groups.
std::vector<double> solveNormalEquations(const NormalEquations& eq, std::vector<bool>& dropped,
                                         size_t denseColumns = kDenseColumns);

// The equations as one dense matrix, factored in column order.
std::vector<double> solveDenseNormalEquations(const NormalEquations& eq,
                                              std::vector<bool>& dropped);

#endif
