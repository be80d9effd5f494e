/*
 * Checks which linear unit and which name are taken from the definition of a coordinate system.
 * Each row becomes a LasCrs of a definition and a unit key, which linearUnitOf and systemNameOf
 * then read independently. A complete WKT text gives its first quoted name, while other
 * definitions, a WKT cut short included, serve whole as the name.
 */
#include "las/las_units.h"

#include <gtest/gtest.h>

namespace {

TEST(LasUnits, TheLinearUnitIsReadFromEveryKindOfDeclaration) {
  const struct {
    const char* definition;
    uint16_t unitKey;
    const char* unit;
    const char* name;
  } cases[] = {
      {R"w(PROJCS["NAD83 / Oregon GIC Lambert (ft)",GEOGCS["NAD83",DATUM["North_American_Datum_1983",SPHEROID["GRS 1980",6378137,298.257222101]],UNIT["degree",0.0174532925199433]],PROJECTION["Lambert_Conformal_Conic_2SP"],UNIT["foot",0.3048],AXIS["X",EAST]])w",
       0, "foot", "NAD83 / Oregon GIC Lambert (ft)"},
      {R"w(COMPD_CS["UTM 11 + height",PROJCS["WGS 84 / UTM zone 11N",GEOGCS["WGS 84",UNIT["degree",0.0174532925199433]],UNIT["metre",1]],VERT_CS["height",UNIT["US survey foot",0.3048006096012192]]])w",
       0, "metre", "UTM 11 + height"},
      {R"w(PROJCRS["NAD83(HARN) / New Mexico Central (ftUS)",BASEGEOGCRS["NAD83(HARN)",ANGLEUNIT["degree",0.0174532925199433]],CONVERSION["x",METHOD["Transverse Mercator"],PARAMETER["k",0.9999,SCALEUNIT["unity",1]]],CS[Cartesian,2],AXIS["easting (X)",east,LENGTHUNIT["US survey foot",0.304800609601219]],AXIS["northing (Y)",north,LENGTHUNIT["US survey foot",0.304800609601219]]])w",
       0, "US survey foot", "NAD83(HARN) / New Mexico Central (ftUS)"},
      {R"w(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],UNIT["degree",0.0174532925199433]])w",
       0, "degree", "WGS 84"},
      {"EPSG:32611", 0, "metre", "EPSG:32611"},
      {"EPSG:2229", 9003, "US survey foot", "EPSG:2229"},
      {"EPSG:2229", 0, "", "EPSG:2229"},
      {"+proj=utm +zone=11 +ellps=GRS80 +units=us-ft +no_defs +type=crs", 9003, "US survey foot",
       "+proj=utm +zone=11 +ellps=GRS80 +units=us-ft +no_defs +type=crs"},
      {R"w(PROJCS["cut short",UNIT["metre")w", 0, "", "PROJCS[\"cut short\",UNIT[\"metre\""},
  };
  // The projected system's unit goes before nested or vertical ones: the compound row gives metre,
  // not the US survey foot of its height. A key of 0 names no unit, so EPSG:2229 gives an empty
  // one, but US survey foot with 9003.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    const LasCrs crs{c.definition, "", c.unitKey};
    EXPECT_EQ(linearUnitOf(crs), c.unit);
    EXPECT_EQ(systemNameOf(crs), c.name);
  }
}

}  // namespace
