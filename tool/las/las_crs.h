// The coordinate system a LAS file declares: the OGC WKT record (LAS 1.4, or
// any version that carries one) or, failing that, the GeoTIFF keys of older
// files, read here without a GeoTIFF library (the keys that name a
// coordinate system, and UTM zones on a user-defined ellipsoid).
#ifndef VORDIX_LAS_CRS_H
#define VORDIX_LAS_CRS_H

#include <cstdint>
#include <string>
#include <vector>

struct LasCrs {
  std::string definition;  // what PROJ is given: WKT, "EPSG:n" or a PROJ string
  std::string origin;      // where it came from, for the report
  // The GeoTIFF keys' ProjLinearUnitsGeoKey and VerticalUnitsGeoKey, 0 where
  // absent: units that override those of an EPSG code (withUnitKeys).
  uint16_t linearUnits = 0;
  uint16_t verticalUnits = 0;
};

// The GeoTIFF key directory (record 34735, as 16-bit words) with its double
// parameters (record 34736) as a CRS PROJ takes. On failure returns an empty
// definition and says why in problem.
LasCrs crsFromGeoKeys(const std::vector<uint16_t>& directory, const std::vector<double>& doubles,
                      std::string& problem);

// The CRS of LAS file name; ends the run with a message when the file
// declares none or one this program cannot read.
LasCrs crsOfLasFile(const std::string& name);

// The same without ending the run where the file declares none or one this
// program cannot read: an empty definition, and problem says why ("" when
// the file declares none). The file must be readable.
LasCrs declaredCrs(const std::string& name, std::string& problem);

#endif
