// The groups of fitted lines and of fitted classes that the pairs link: the
// log gains of each group are centred to a geometric mean of 1, weighted by
// returns; groups without pairs between them, and gains the pairs cannot
// tell apart, are said with warn().
#ifndef VORDIX_GAIN_GROUPS_H
#define VORDIX_GAIN_GROUPS_H

#include <array>
#include <cstdint>
#include <vector>

#include "gain/gain_equations.h"
#include "gain/gain_model.h"
#include "gain/incidence_term.h"
#include "gain/least_squares.h"

struct CentredGains {
  std::vector<double> line;  // by line index
  std::array<double, kReturnClasses> cls{};
  std::vector<size_t> lineGroup;   // by line index: the root of its group
  std::vector<size_t> classGroup;  // by class
};

// The gains of the solution x, centred per group.
CentredGains centreGains(const std::vector<double>& x, const Columns& col,
                         const std::vector<LineGain>& lines,
                         const std::array<uint64_t, kReturnClasses>& classReturns,
                         Groups& lineGroups, Groups& classGroups);

// Warns of every group of fitted lines when there is more than one, of the
// gain columns left out beyond one per group, and (with the curve) of the
// knots the pairs do not determine.
void warnUnlinkedGains(const CentredGains& gains, const Columns& col,
                       const std::vector<LineGain>& lines, const std::vector<bool>& dropped,
                       IncidenceForm form);

#endif
