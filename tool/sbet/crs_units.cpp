/*
 * Brings the unit keys of a LAS file into its coordinate system, and ends the run when heights
 * would be in another unit than X and Y. withUnitKeys looks both keys up in kUnits, lets PROJ read
 * the definition and compares units as metres per unit. Where the linear key differs, it rebuilds
 * the system and passes it on as WKT. The given system comes back unchanged when it has no keys,
 * or when PROJ cannot read it or tell its unit.
 */
#include "sbet/crs_units.h"

#include <proj.h>
#include <proj_experimental.h>

#include <cmath>
#include <memory>

#include "base/console.h"

namespace {

struct LinearUnit {
  uint16_t code;
  const char* name;
  double metres;
};

// The EPSG linear units of GeoTIFF (metre, foot, US survey foot).
constexpr LinearUnit kUnits[] = {
    {9001, "metre", 1.0}, {9002, "foot", 0.3048}, {9003, "US survey foot", 1200.0 / 3937.0}};

const LinearUnit* unitOf(uint16_t code) {
  for (const LinearUnit& u : kUnits) {
    if (u.code == code) return &u;
  }
  return nullptr;
}

// The unit of a unit key, null for an absent key (0); ends the run for a
// code that names no unit of kUnits.
const LinearUnit* knownUnit(uint16_t code, const char* key, const std::string& file) {
  if (code == 0) return nullptr;
  if (const LinearUnit* unit = unitOf(code)) return unit;
  fail(
      "\nThe GeoTIFF keys of %s give %s %u, which is no linear unit this program knows (9001 "
      "metre, 9002 foot, 9003 US survey foot): give the coordinate system with -crs\n",
      file.c_str(), key, code);
}

// Locals are destroyed in reverse order, so a Context declared before the Pj objects made in it
// outlives them, as PROJ requires.
struct Deleter {
  void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
  void operator()(PJ* p) const { proj_destroy(p); }
};
using Context = std::unique_ptr<PJ_CONTEXT, Deleter>;
using Pj = std::unique_ptr<PJ, Deleter>;

// Metres per unit of the first axis of crs; 0 when PROJ does not say.
double axisMetres(PJ_CONTEXT* ctx, PJ* crs) {
  // A null crs is allowed and gives 0, like a failed query, so callers need no check of their own.
  Pj cs(crs ? proj_crs_get_coordinate_system(ctx, crs) : nullptr);
  double factor = 0;
  if (!cs || !proj_cs_get_axis_info(ctx, cs.get(), 0, nullptr, nullptr, nullptr, &factor, nullptr,
                                    nullptr, nullptr)) {
    return 0;
  }
  return factor;
}

// The tolerance is relative: it absorbs rounding of the factor but keeps foot and US survey foot
// apart, which differ by about 2 parts in a million (0.3048 against 0.3048006).
bool sameUnit(double a, double b) { return std::fabs(a - b) <= 1e-9 * b; }

}  // namespace

LasCrs withUnitKeys(const LasCrs& crs, const std::string& file) {
  if (crs.linearUnits == 0 && crs.verticalUnits == 0) return crs;
  const LinearUnit* linear = knownUnit(crs.linearUnits, "ProjLinearUnitsGeoKey", file);
  const LinearUnit* vertical = knownUnit(crs.verticalUnits, "VerticalUnitsGeoKey", file);
  Context ctx(proj_context_create());
  if (!ctx) failLine("\nCannot start PROJ");
  proj_log_level(ctx.get(), PJ_LOG_NONE);
  Pj target(proj_create(ctx.get(), crs.definition.c_str()));
  // What PROJ does not take is refused later with PROJ's reason.
  if (!target) return crs;
  // The unit is altered on the horizontal part alone, so a compound system is taken apart here:
  // part 0 is horizontal, part 1 the heights.
  const bool compound = proj_get_type(target.get()) == PJ_TYPE_COMPOUND_CRS;
  Pj horizontal(compound ? proj_crs_get_sub_crs(ctx.get(), target.get(), 0)
                         : proj_clone(ctx.get(), target.get()));
  const double codeMetres = axisMetres(ctx.get(), horizontal.get());
  if (codeMetres == 0) return crs;
  LasCrs out = crs;
  // Holds the unit X and Y end up in, against which the heights are checked below. With a code in
  // metres and both keys 9003 it goes from 1 to 0.3048006 and the heights agree; with only the
  // vertical key 9003 it stays 1 and the run ends.
  double horizontalMetres = codeMetres;
  if (linear && !sameUnit(linear->metres, codeMetres)) {
    const std::string code = std::to_string(linear->code);
    Pj altered(proj_crs_alter_cs_linear_unit(ctx.get(), horizontal.get(), linear->name,
                                             linear->metres, "EPSG", code.c_str()));
    Pj whole;
    if (altered && compound) {
      Pj height(proj_crs_get_sub_crs(ctx.get(), target.get(), 1));
      whole.reset(proj_create_compound_crs(ctx.get(), proj_get_name(target.get()), altered.get(),
                                           height.get()));
    } else {
      whole = std::move(altered);
    }
    // If altering or recombining failed, whole is null, so the one test below covers every step.
    const char* wkt = whole ? proj_as_wkt(ctx.get(), whole.get(), PJ_WKT2_2019, nullptr) : nullptr;
    if (!wkt) {
      fail("\nPROJ cannot give %s its ProjLinearUnitsGeoKey %u (%s): give it with -crs\n",
           crs.definition.c_str(), crs.linearUnits, linear->name);
    }
    // The text belongs to whole, which is destroyed at the end of this block, so it is copied into
    // the result here.
    out.definition = wkt;
    out.origin += std::string(", ProjLinearUnitsGeoKey ") + code + " (" + linear->name + ")";
    horizontalMetres = linear->metres;
  }
  if (vertical && !sameUnit(vertical->metres, horizontalMetres)) {
    fail(
        "\nThe GeoTIFF keys of %s give heights in %s (VerticalUnitsGeoKey %u) but X and Y in "
        "another unit (%.10g m): LAS_Vordix measures ranges in one unit, so the file's "
        "coordinates are not fit for it; convert its heights first\n",
        file.c_str(), vertical->name, crs.verticalUnits, horizontalMetres);
  }
  return out;
}
