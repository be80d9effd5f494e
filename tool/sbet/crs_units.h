// The units a LAS file's GeoTIFF keys give beside an EPSG code, and the
// check that heights can share the unit of X and Y.
#ifndef VORDIX_CRS_UNITS_H
#define VORDIX_CRS_UNITS_H

#include <string>

#include "las/las_crs.h"

// The CRS of crs with the unit of its projected axes set to the one its
// ProjLinearUnitsGeoKey names, where that differs from the unit of the code
// (as state-plane deliveries in US survey feet commonly declare them), and
// its origin saying so. Ends the run with a message naming the key when a
// unit key names no linear unit this program knows, or when
// VerticalUnitsGeoKey gives heights another unit than X and Y (a LAS file
// whose heights LAS_Vordix would measure in another unit).
LasCrs withUnitKeys(const LasCrs& crs, const std::string& file);

#endif
