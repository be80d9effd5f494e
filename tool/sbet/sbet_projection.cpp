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
  out.targetName = proj_get_name(target.get());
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
  if (vertical && heightsChanged) {
    out.heights = std::string(proj_get_name(vertical.get())) + ", transformed by PROJ";
  } else if (vertical) {
    out.verticalRequestedButMissing = true;
    out.heights = std::string("ellipsoidal: PROJ has no transformation into ") +
                  proj_get_name(vertical.get()) + " here (is its geoid grid installed?)";
  } else {
    out.heights = "ellipsoidal (the target has no vertical system)";
  }
  return out;
}
