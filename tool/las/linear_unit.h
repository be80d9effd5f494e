// The horizontal unit a LAS file's coordinate system declares, for the QC
// page's scale bars: from the GeoTIFF keys (ProjLinearUnitsGeoKey, or a
// ProjectedCSTypeGeoKey of a UTM zone) or the OGC WKT record.
#ifndef VORDIX_LINEAR_UNIT_H
#define VORDIX_LINEAR_UNIT_H

#include <string>
#include <vector>

#include "las/las_input.h"

// "m", "ft" or "US survey ft"; "" where the file declares none this program
// knows.
std::string linearUnitOf(LasInput& in, const std::string& name);

// The same from the bytes between the header and the point records (the
// variable length records) of a file whose header says it holds vlrs.
std::string linearUnitOfRecords(const std::vector<unsigned char>& bytes, uint32_t vlrs);

#endif
