#include "sbet/sbet_projection.h"

#include <proj.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "base/console.h"

namespace {

struct ContextDeleter {
  void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};
struct PjDeleter {
  void operator()(PJ* p) const { proj_destroy(p); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using Pj = std::unique_ptr<PJ, PjDeleter>;

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

std::string lastError(PJ_CONTEXT* ctx) {
  const int code = proj_context_errno(ctx);
  const char* text = code ? proj_context_errno_string(ctx, code) : nullptr;
  return text ? text : "PROJ gave no reason";
}

// The short form of a definition for messages: its first line, at most 80
// characters.
std::string shortForm(const std::string& definition) {
  std::string s = definition.substr(0, definition.find('\n'));
  return s.size() > 80 ? s.substr(0, 77) + "..." : s;
}

// A PROJ string names a CRS only with +type=crs; without it PROJ reads a
// conversion. Both mean the same system here.
std::string asCrsDefinition(const std::string& definition) {
  const size_t start = definition.find_first_not_of(" \t");
  if (start == std::string::npos) return definition;
  const bool projString = definition.compare(start, 6, "+proj=") == 0 ||
                          definition.compare(start, 5, "proj=") == 0 ||
                          definition.compare(start, 6, "+init=") == 0;
  if (!projString || definition.find("type=crs") != std::string::npos) return definition;
  return definition + " +type=crs";
}

// The CRS itself where PROJ wrapped it with its transformation to WGS 84
// (a WKT with TOWGS84).
Pj unbound(PJ_CONTEXT* ctx, PJ* crs) {
  if (crs && proj_get_type(crs) == PJ_TYPE_BOUND_CRS) return Pj(proj_get_source_crs(ctx, crs));
  return Pj(crs ? proj_clone(ctx, crs) : nullptr);
}

bool isGeographic(PJ_TYPE t) {
  return t == PJ_TYPE_GEOGRAPHIC_CRS || t == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
         t == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// The vertical part of a compound target, or nullptr.
Pj verticalPart(PJ_CONTEXT* ctx, PJ* target) {
  if (proj_get_type(target) != PJ_TYPE_COMPOUND_CRS) return Pj(nullptr);
  Pj part(proj_crs_get_sub_crs(ctx, target, 1));
  return unbound(ctx, part.get());
}

// The horizontal part of the target (itself unless compound).
Pj horizontalPart(PJ_CONTEXT* ctx, PJ* target) {
  Pj part(proj_get_type(target) == PJ_TYPE_COMPOUND_CRS ? proj_crs_get_sub_crs(ctx, target, 0)
                                                        : proj_clone(ctx, target));
  return unbound(ctx, part.get());
}

// The unit of the first axis of crs: its name and metres per unit (1 and
// "metre" when PROJ does not say).
double axisUnit(PJ_CONTEXT* ctx, PJ* crs, std::string& name) {
  name = "metre";
  Pj cs(crs ? proj_crs_get_coordinate_system(ctx, crs) : nullptr);
  double factor = 1;
  const char* unit = nullptr;
  if (!cs ||
      !proj_cs_get_axis_info(ctx, cs.get(), 0, nullptr, nullptr, nullptr, &factor, &unit, nullptr,
                             nullptr) ||
      !(factor > 0)) {
    return 1;
  }
  if (unit) name = unit;
  return factor;
}

}  // namespace

ProjectedTrajectory projectSbet(const std::vector<SbetPosition>& positions,
                                const std::string& definition) {
  Context ctx(proj_context_create());
  if (!ctx) failLine("\nCannot start PROJ");
  proj_log_level(ctx.get(), PJ_LOG_NONE);
  Pj target(proj_create(ctx.get(), asCrsDefinition(definition).c_str()));
  if (!target || !proj_is_crs(target.get())) {
    fail("\nPROJ does not take the coordinate system %s: %s\n", shortForm(definition).c_str(),
         target ? "it is not a coordinate reference system" : lastError(ctx.get()).c_str());
  }
  // A PROJ string has no name of its own: it stands for itself.
  const std::string name = proj_get_name(target.get()) ? proj_get_name(target.get()) : "";
  const std::string targetName = name.empty() || name == "unknown" ? shortForm(definition) : name;
  const Pj horizontal = horizontalPart(ctx.get(), target.get());
  const PJ_TYPE type = horizontal ? proj_get_type(horizontal.get()) : PJ_TYPE_UNKNOWN;
  if (isGeographic(type)) {
    fail(
        "\nThe coordinate system %s is geographic (angles): LAS_Vordix needs the projected "
        "coordinates of the LAS files\n",
        proj_get_name(target.get()));
  }
  if (type != PJ_TYPE_PROJECTED_CRS) {
    fail(
        "\nThe coordinate system %s is %s, not a projected system: LAS_Vordix needs the "
        "projected coordinates of the LAS files (easting, northing, height)\n",
        targetName.c_str(),
        type == PJ_TYPE_GEOCENTRIC_CRS ? "geocentric (X, Y, Z from the earth's centre)"
                                       : "of another kind");
  }
  Pj source(proj_create(ctx.get(), "EPSG:4979"));
  Pj raw(source ? proj_create_crs_to_crs_from_pj(ctx.get(), source.get(), target.get(), nullptr,
                                                 nullptr)
                : nullptr);
  Pj op(raw ? proj_normalize_for_visualization(ctx.get(), raw.get()) : nullptr);
  if (!op) {
    fail("\nPROJ finds no transformation from WGS 84 into %s: %s\n", proj_get_name(target.get()),
         lastError(ctx.get()).c_str());
  }
  ProjectedTrajectory out;
  out.targetName = targetName;
  out.records.resize(positions.size());
  bool heightsChanged = false;
  for (size_t k = 0; k < positions.size(); ++k) {
    const SbetPosition& p = positions[k];
    PJ_COORD c =
        proj_coord(p.longitude * kDegreesPerRadian, p.latitude * kDegreesPerRadian, p.height, 0.0);
    c = proj_trans(op.get(), PJ_FWD, c);
    if (!std::isfinite(c.xyz.x) || !std::isfinite(c.xyz.y) || !std::isfinite(c.xyz.z) ||
        c.xyz.x == HUGE_VAL) {
      fail(
          "\nPROJ cannot transform SBET record %zu (latitude %.9f, longitude %.9f rad) into %s: "
          "%s\n",
          k + 1, p.latitude, p.longitude, out.targetName.c_str(), lastError(ctx.get()).c_str());
    }
    heightsChanged = heightsChanged || c.xyz.z != p.height;
    out.records[k] = refDataStruct{c.xyz.x, c.xyz.y, c.xyz.z, p.time};
  }
  const Pj vertical = verticalPart(ctx.get(), target.get());
  // Heights go in the unit of the horizontal axes (LAS files keep one unit
  // for all three): those PROJ left as they were are ellipsoidal metres,
  // those it transformed are in the unit of the vertical system.
  std::string unit, verticalUnit;
  const double metresPerUnit = axisUnit(ctx.get(), horizontal.get(), unit);
  const double heightMetres =
      vertical && heightsChanged ? axisUnit(ctx.get(), vertical.get(), verticalUnit) : 1.0;
  if (heightMetres != metresPerUnit) {
    for (refDataStruct& r : out.records) r.Z = r.Z * heightMetres / metresPerUnit;
  }
  const std::string inUnit = ", in " + unit;
  out.verticalIgnored = !vertical && (definition.find("VERTCS[") != std::string::npos ||
                                      definition.find("VERT_CS[") != std::string::npos ||
                                      definition.find("VERTCRS[") != std::string::npos);
  if (vertical && heightsChanged) {
    out.heights = std::string(proj_get_name(vertical.get())) + ", transformed by PROJ" + inUnit;
  } else if (vertical) {
    out.verticalRequestedButMissing = true;
    out.heights = "ellipsoidal" + inUnit + ": PROJ has no transformation into " +
                  proj_get_name(vertical.get()) + " here (is its geoid grid installed?)";
  } else {
    out.heights = "ellipsoidal" + inUnit + " (the target has no vertical system)";
  }
  return out;
}
