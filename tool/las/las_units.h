// The coordinate system and the linear unit that a LAS file declares (its
// WKT record or GeoTIFF keys), told apart without a projection library: a
// list whose files disagree mixes units or systems in one model.
#ifndef VORDIX_LAS_UNITS_H
#define VORDIX_LAS_UNITS_H

#include <string>

#include "las/las_crs.h"

struct LasUnits {
  std::string system;  // the WKT's name or "EPSG:n"; empty when none is declared
  std::string unit;    // "metre", "foot", "US survey foot", another unit's name; empty: unknown
};

// The linear unit of crs: from a WKT's unit of the projected (or, for a
// geographic system, angular) axes, the GeoTIFF linear unit key, a PROJ
// string's +units, or the EPSG codes of UTM zones; empty when it cannot be
// told.
std::string linearUnitOf(const LasCrs& crs);

// The name crs goes by in messages: the WKT's name, else its definition.
std::string systemNameOf(const LasCrs& crs);

// The system and unit the LAS file name declares; none for a file that
// cannot be read.
LasUnits unitsOfLasFile(const std::string& name);

#endif
