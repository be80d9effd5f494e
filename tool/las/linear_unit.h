// The horizontal unit a LAS file's coordinate system declares, in the short
// form of the QC page's scale bars; read by the one reader of a file's
// declared system and unit (las_units.h).
#ifndef VORDIX_LINEAR_UNIT_H
#define VORDIX_LINEAR_UNIT_H

#include <string>

// "m", "ft" or "US survey ft", another unit by its name; "" where the file
// declares none this program can tell (or cannot be read).
std::string linearUnitOf(const std::string& name);

#endif
