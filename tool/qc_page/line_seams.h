// The seam figures between flight lines on the QC page: per line, the lines
// it overlaps worst first with their figures before and after; and, where
// the lines are few, the matrix of every pair.
#ifndef VORDIX_LINE_SEAMS_H
#define VORDIX_LINE_SEAMS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "raster/line_pair_seams.h"

// Lines overlapping one line named in its row of the table; a matrix is
// drawn up to kMatrixLines lines.
constexpr size_t kOverlapsNamed = 3;
constexpr size_t kMatrixLines = 12;

// Every pair's figures, worst after first (then by a, b).
std::vector<PairSeam> pairSeamsWorstFirst(const LinePairSeams& seams);

// The cell of line's row: the kOverlapsNamed lines it overlaps worst after
// normalisation ("55: 0.142 &#8594; 0.031"), and how many more; a dash
// where it overlaps none.
std::string overlapsCell(const std::vector<PairSeam>& worstFirst, uint16_t line);

// The matrix of lines (by PointSourceID, sorted) against each other: each
// cell before and after, coloured on the seam scale by the after figure;
// "" with more than kMatrixLines lines or no pair.
std::string seamMatrix(const std::vector<PairSeam>& pairs, const std::vector<uint16_t>& lines);

#endif
