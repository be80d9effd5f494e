#include "sbet/from_sbet.h"

#include <cstdio>
#include <limits>
#include <string>

#include "base/console.h"
#include "base/warning.h"
#include "las/list_file.h"
#include "las/listed_returns.h"
#include "las/las_crs.h"
#include "sbet/sbet_file.h"
#include "sbet/sbet_projection.h"
#include "sbet/sbet_options.h"
#include "sbet/sbet_thinning.h"
#include "trajectory/trajectory_writer.h"

namespace {

// GPS time span of every return of the listed files.
void listedTimeSpan(const char* list, double& first, double& last) {
  readValidatedList(list);
  first = std::numeric_limits<double>::infinity();
  last = -first;
  forEachListedReturn([&](const ListedReturn& r) {
    first = std::min(first, r.time);
    last = std::max(last, r.time);
  });
  if (first > last) fail("\nThe files of %s hold no returns\n", list);
}

}  // namespace

int runFromSbet(int count, char** args) {
  const SbetOptions o = parseSbetOptions(count, args);
  const LasCrs crs = o.crs ? LasCrs{o.crs, "-crs " + std::string(o.crs)} : [&] {
    LasCrs c = crsOfLasFile(o.like);
    c.origin = "-like " + std::string(o.like) + ": " + c.origin;
    return c;
  }();
  std::vector<SbetPosition> positions = readSbet(o.sbet);
  std::printf("SBET file:         %s, %zu records, GPS time %.6f to %.6f\n", o.sbet.c_str(),
              positions.size(), positions.front().time, positions.back().time);
  if (o.cut) {
    double first = 0, last = 0;
    listedTimeSpan(o.cut, first, last);
    if (last < positions.front().time || first >= positions.back().time) {
      fail(
          "\nThe SBET's GPS times (%.6f to %.6f) do not overlap those of the returns in %s (%.6f "
          "to %.6f): are they on different time scales (GPS week seconds against adjusted "
          "standard GPS time)?\n",
          positions.front().time, positions.back().time, o.cut, first, last);
    }
    if (first < positions.front().time || last >= positions.back().time) {
      warn(
          "the SBET's GPS times (%.6f to %.6f) do not cover all returns of %s (%.6f to %.6f): "
          "LAS_Vordix cannot place the returns outside",
          positions.front().time, positions.back().time, o.cut, first, last);
    }
    positions = cutToSpan(positions, first, last);
    std::printf("Cut to the returns: %s, GPS time %.6f to %.6f\n", o.cut, first, last);
  }
  if (o.rate > 0) positions = thinToRate(positions, o.rate);
  const ProjectedTrajectory t = projectSbet(positions, crs.definition);
  std::printf("Coordinate system: %s (%s)\n", t.targetName.c_str(), crs.origin.c_str());
  std::printf("Heights:           %s\n", t.heights.c_str());
  if (t.verticalRequestedButMissing) {
    warn("the heights stay ellipsoidal although %s asks for %s: install the geoid grid PROJ needs",
         crs.origin.c_str(), t.targetName.c_str());
  }
  writeTrajectoryText(o.output, t.records);
  std::printf("Written:           %s, %zu records\n", o.output.c_str(), t.records.size());
  return 0;
}
