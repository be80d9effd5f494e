// The unknowns of the gain fit and the keys whose pairs enter it: a column
// for every fitted line, then every fitted class, then the incidence term
// (k, or every knot of the curve but the first, which stays at factor 1);
// a key enters when its lines and its classes are each one or both fitted
// and it has pairs.
#ifndef VORDIX_FIT_COLUMNS_H
#define VORDIX_FIT_COLUMNS_H

#include <array>
#include <cstdint>
#include <vector>

#include "gain/fit_lines.h"
#include "gain/gain_equations.h"
#include "gain/gain_model.h"
#include "gain/least_squares.h"
#include "gain/pass_model.h"

Columns fitColumns(const std::vector<LineGain>& lines,
                   const std::array<bool, kReturnClasses>& classFitted, const PassModel& m);

struct KeySelection {
  std::vector<uint8_t> included;  // by key slot
  uint64_t pairsUsed = 0;         // the pairs of the included keys
  // The lines and the classes linked by the included keys' pairs.
  Groups lineGroups, classGroups;
  // Whether a key with pairs is left out: the pass's sums are not those of
  // the included keys.
  bool setAside = false;
};

// By key slot.
KeySelection selectKeys(const PassSums& sums, const KeySlots& slots, const KeyLines& keyLines,
                        const Columns& col);

#endif
