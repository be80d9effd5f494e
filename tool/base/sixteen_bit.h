// The number of values a 16-bit field can take (intensities, ranges,
// PointSourceIDs): the size of every table indexed by one.
#ifndef VORDIX_SIXTEEN_BIT_H
#define VORDIX_SIXTEEN_BIT_H

#include <cstddef>

constexpr size_t kSixteenBitValues = size_t{1} << 16;

#endif
