#include "las/linear_unit.h"

#include "las/las_units.h"

std::string linearUnitOf(const std::string& name) {
  const std::string unit = unitsOfLasFile(name).unit;
  if (unit == "metre") return "m";
  if (unit == "foot") return "ft";
  if (unit == "US survey foot") return "US survey ft";
  // An angle is no unit of a map's scale bar.
  if (unit == "degree") return "";
  return unit;
}
