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

bool isGeographic(PJ_TYPE t) {
  return t == PJ_TYPE_GEOGRAPHIC_CRS || t == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
         t == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// The vertical part of a compound target, or nullptr.
Pj verticalPart(PJ_CONTEXT* ctx, PJ* target) {
  if (proj_get_type(target) != PJ_TYPE_COMPOUND_CRS) return Pj(nullptr);
  return Pj(proj_crs_get_sub_crs(ctx, target, 1));
}

// The horizontal axes' unit: its name and metres per unit (1 and "metre"
// when PROJ does not say).
double horizontalUnit(PJ_CONTEXT* ctx, PJ* target, std::string& name) {
  name = "metre";
  Pj horizontal(proj_get_type(target) == PJ_TYPE_COMPOUND_CRS
                    ? proj_crs_get_sub_crs(ctx, target, 0)
                    : proj_clone(ctx, target));
  Pj cs(horizontal ? proj_crs_get_coordinate_system(ctx, horizontal.get()) : nullptr);
  double factor = 1;
  const char* unit = nullptr;
  if (!cs || !proj_cs_get_axis_info(ctx, cs.get(), 0, nullptr, nullptr, nullptr, &factor, &unit,
                                    nullptr, nullptr) ||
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
  Pj target(proj_create(ctx.get(), definition.c_str()));
  if (!target || !proj_is_crs(target.get())) {
    fail("\nPROJ does not take the coordinate system %s: %s\n", shortForm(definition).c_str(),
         target ? "it is not a coordinate reference system" : lastError(ctx.get()).c_str());
  }
  if (isGeographic(proj_get_type(target.get()))) {
    fail(
        "\nThe coordinate system %s is geographic (angles): LAS_Vordix needs the projected "
        "coordinates of the LAS files\n",
        proj_get_name(target.get()));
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
  // A PROJ string has no name of its own: it stands for itself.
  const std::string name = proj_get_name(target.get()) ? proj_get_name(target.get()) : "";
  out.targetName = name.empty() || name == "unknown" ? shortForm(definition) : name;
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
  // Heights PROJ left as they were stay ellipsoidal, in the unit of the
  // horizontal axes (LAS files keep one unit for all three).
  std::string unit;
  const double metresPerUnit = horizontalUnit(ctx.get(), target.get(), unit);
  if (!heightsChanged && metresPerUnit != 1) {
    for (refDataStruct& r : out.records) r.Z = r.Z / metresPerUnit;
  }
  const std::string inUnit = metresPerUnit != 1 ? ", in " + unit : "";
  if (vertical && heightsChanged) {
    out.heights = std::string(proj_get_name(vertical.get())) + ", transformed by PROJ";
  } else if (vertical) {
    out.verticalRequestedButMissing = true;
    out.heights = "ellipsoidal" + inUnit + ": PROJ has no transformation into " +
                  proj_get_name(vertical.get()) + " here (is its geoid grid installed?)";
  } else {
    out.heights = "ellipsoidal" + inUnit + " (the target has no vertical system)";
  }
  return out;
}
