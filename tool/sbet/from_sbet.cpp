/*
 * Turns an SBET into a text trajectory in the coordinate system of the LAS files. The options and
 * the output path are checked before the records are read; then one vector of positions is put on
 * the right time scale, cut to the returns, thinned, projected and written. The time scale must be
 * settled before the cut, which compares the times of both sides. A failing step ends the process,
 * so runFromSbet returns only 0.
 */
#include "sbet/from_sbet.h"

#include <cstdio>
#include <limits>
#include <string>

#include "base/console.h"
#include "base/protected_output.h"
#include "base/warning.h"
#include "las/las_crs.h"
#include "las/listed_inputs.h"
#include "las/listed_returns.h"
#include "las/time_span.h"
#include "sbet/crs_units.h"
#include "sbet/sbet_file.h"
#include "sbet/sbet_options.h"
#include "sbet/sbet_projection.h"
#include "sbet/sbet_thinning.h"
#include "sbet/sbet_time_scale.h"
#include "trajectory/trajectory_writer.h"

namespace {

// GPS time span of every return of the files listed (read already).
void listedTimeSpan(const char* list, double& first, double& last) {
  // Starting from an empty span, the first return sets both ends; with no return at all first
  // stays above last, which the test below relies on.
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
  std::vector<RunFile> inputs = {{o.sbet, "the SBET file"}};
  if (o.like) inputs.push_back({o.like, "the -like file"});
  // The files named in the list join the inputs, so the output path is checked against each of
  // them as well as against the SBET.
  if (o.cut) {
    for (RunFile& file : readListAsInputs(o.cut, "the -cut list")) inputs.push_back(file);
  }
  refuseUnsafeOutput(o.output, "the output file", inputs);
  // parseSbetOptions has made sure that exactly one of -crs and -like is given, so o.like is not
  // null in the lambda. Unit keys matter only there; a -crs definition is used as given.
  const LasCrs crs = o.crs ? LasCrs{o.crs, "-crs " + std::string(o.crs)} : [&] {
    LasCrs c = withUnitKeys(crsOfLasFile(o.like), o.like);
    c.origin = "-like " + std::string(o.like) + ": " + c.origin;
    return c;
  }();
  std::vector<SbetPosition> positions = readSbet(o.sbet);
  std::printf("SBET file:         %s, %zu records, GPS time %.6f to %.6f\n", o.sbet.c_str(),
              positions.size(), positions.front().time, positions.back().time);
  LasTimes las;
  // With both options given, the returns of -cut take precedence over the -like file as the source
  // of the times; with neither, las keeps its defaults.
  if (o.cut) {
    listedTimeSpan(o.cut, las.first, las.last);
    las.source = "the returns in " + std::string(o.cut);
  } else if (o.like) {
    if (const std::optional<TimeSpan> span = readTimeSpan(o.like)) {
      las = {span->first, span->last, o.like};
    }
  }
  const int forced = o.time == SbetOptions::Time::kWeek       ? 1
                     : o.time == SbetOptions::Time::kAdjusted ? 2
                                                              : 0;
  // Has to run before the cut: the comparisons below use the times as this call leaves them.
  if (const std::string converted = convertSbetTimes(positions, forced, o.week, las);
      !converted.empty()) {
    std::printf("Time scale:        %s\n", converted.c_str());
  }
  if (o.cut) {
    const double first = las.first, last = las.last;
    // The last record's time counts as outside, the first as inside. For an SBET from 100 to 200,
    // returns from 200 to 250 end the run, while returns from 50 to 100 pass here and only get the
    // warning below.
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
  // Thinning comes after the cut and before the projection, so PROJ transforms only the records
  // that will be written.
  if (o.rate > 0) positions = thinToRate(positions, o.rate);
  const ProjectedTrajectory t = projectSbet(positions, crs.definition);
  std::printf("Coordinate system: %s (%s)\n", t.targetName.c_str(), crs.origin.c_str());
  std::printf("Heights:           %s\n", t.heights.c_str());
  // At most one of the two warnings appears: this one needs a vertical part in the target, the
  // next one its absence.
  if (t.verticalRequestedButMissing) {
    warn("the heights stay ellipsoidal although %s asks for %s: install the geoid grid PROJ needs",
         crs.origin.c_str(), t.targetName.c_str());
  }
  if (t.verticalIgnored) {
    warn(
        "%s names a vertical system that is no part of its coordinate system as PROJ reads it: "
        "the heights stay ellipsoidal; give the compound system with -crs if the LAS heights "
        "are above a geoid",
        crs.origin.c_str());
  }
  writeTrajectoryText(o.output, t.records);
  std::printf("Written:           %s, %zu records\n", o.output.c_str(), t.records.size());
  return 0;
}
