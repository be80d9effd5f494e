// simulate_survey: writes a synthetic airborne LiDAR survey (trajectory, LAS files, list
// file) whose intensities follow a known range exponent, and prints the LAS_Vordix command
// line that fits it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "flight_plan.h"
#include "ground_model.h"
#include "las_writer.h"
#include "scanner.h"
#include "survey_delivery.h"
#include "survey_options.h"
#include "trajectory.h"

namespace {

namespace fs = std::filesystem;

void write_list(const fs::path& file, const std::vector<std::string>& names) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(file.c_str(), "w"),
                                                         &std::fclose);
  if (!out) throw std::runtime_error("cannot create " + file.string());
  for (const std::string& name : names) {
    // A failure here throws, and the unique_ptr then closes the file.
    if (std::fprintf(out.get(), "%s\n", name.c_str()) < 0) {
      throw std::runtime_error("cannot write " + file.string());
    }
  }
  // Output is buffered, so a full disk may show only at closing. release() hands the file over so
  // that it is not closed a second time by the unique_ptr.
  if (std::fclose(out.release()) != 0) throw std::runtime_error("cannot write " + file.string());
}

// Pair distance and search radius: about three partners per return from another pass.
double pair_distance(double density) {
  // Solves density * pi * d^2 = 3 for d, the radius of a circle expected to hold three returns.
  const double d = std::sqrt(3.0 / (std::numbers::pi * density));
  // Rounds up to half metres, with 1 m as the least: density 0.5 gives 1.38 and so 1.5, density 4
  // gives 0.49 and so 1.
  return std::max(1.0, std::ceil(d * 2.0) / 2.0);
}

// Builds the survey in order of dependence: the plan needs the ground, and the trajectory needs
// the plan. An error leaves as an exception for main to report, and files written up to then stay
// in the directory.
int run(const SurveyOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const fs::path dir(options.out_dir);
  fs::create_directories(dir);

  const GroundModel ground(options.seed);
  const FlightPlan plan(options, ground);
  const Trajectory trajectory(plan, options.trajectory_rate);
  trajectory.write(dir / "traj.txt");
  const IntensityModel model(options.exponent, options.noise);
  // Survey holds references, so these locals must stay alive until the last block is scanned.
  const Survey survey{options, ground, plan, trajectory, model};

  // Times shifted away from GPS week seconds are adjusted standard GPS time (bit 0).
  const uint16_t encoding = options.time_offset != 0.0 ? 1 : 0;
  const LasFileLayout layout{options.format,      options.version_minor, options.gap,
                             options.extra_bytes, options.evlr_bytes,    encoding};
  SurveyDelivery delivery(options, plan, dir, layout);
  for (uint32_t block = 0; block < options.files; ++block) {
    // begin_block picks the sink and restarts the count that scan_block compares with its target,
    // so it has to be called anew for each block, with end_block after the scan.
    scan_block(survey, block, delivery.begin_block(block));
    delivery.end_block();
  }
  // Tile files are still open at this point. finish() completes them, so the names must be fetched
  // after the last block and before the list is written.
  const std::vector<std::string> names = delivery.finish();
  write_list(dir / "list.txt", names);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Passes over one spot are at least one turn (30 s) apart, returns of one pass at one spot
  // well under a second; the longest gap is the whole survey.
  const double span = trajectory.last_time() - trajectory.first_time();
  // Adds a minute of margin and rounds up to whole hundreds, but never goes below an hour: a span
  // of 5000 s gives 5100, one of 3000 s gives 3600.
  const double max_gap = std::max(3600.0, std::ceil((span + 60.0) / 100.0) * 100.0);
  const double distance = pair_distance(options.density);
  // Multiplied as doubles because the product can exceed 32 bits: 1000 files of 5 million returns
  // are 5 billion.
  const double total = static_cast<double>(options.points) * options.files;
  std::printf("Survey: %u LAS %u.%u format %u files x %u returns, %u lines each\n", options.files,
              1u, unsigned{options.version_minor}, unsigned{options.format}, options.points,
              options.passes);
  if (options.layout == SurveyLayout::strips) {
    std::printf("Delivered as %zu strips, one file per flight line\n", names.size());
  } else if (options.layout == SurveyLayout::tiles) {
    std::printf("Delivered as %zu tiles of %u m\n", names.size(), options.tile);
  }
  std::printf("True range exponent %.3f, intensity noise %.1f %%\n", options.exponent,
              100.0 * options.noise);
  if (!options.line_gains.empty()) {
    std::printf("Line gains (by PointSourceID from 1, repeating):");
    for (const double g : options.line_gains) std::printf(" %g", g);
    std::printf("\n");
  }
  if (!options.angle_response.empty()) {
    std::printf("Angle response (at 0, 5, 10, ... degrees):");
    for (const double f : options.angle_response) std::printf(" %g", f);
    std::printf("\n");
  }
  std::printf("Trajectory: %zu records at %g Hz, GPS time %.6f to %.6f (%.0f s)\n",
              trajectory.size(), options.trajectory_rate, trajectory.first_time(),
              trajectory.last_time(), span);
  std::printf("Wrote %.0f returns in %.2f s (%.2f million returns per second)\n", total, seconds,
              total / seconds / 1e6);
  std::printf("Run inside %s:\n", dir.c_str());
  // Files that hold parts of one survey pair across files.
  const char* across = options.layout == SurveyLayout::blocks ? "" : " -across";
  std::printf("LAS_Vordix list.txt traj.txt %g %g 10 %g%s\n", distance, distance, max_gap, across);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before parsing, and only when it is the sole argument.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("simulate_survey %s\n", VORDIX_VERSION);
    return 0;
  }
  SurveyOptions options;
  try {
    options = parse_survey_options(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "simulate_survey: %s\n\n%s", e.what(), survey_usage());
    // Exit status 2 means a bad command line, 1 a survey that failed while running, so scripts can
    // tell them apart.
    return 2;
  }
  if (options.help) {
    std::fputs(survey_usage(), stdout);
    return 0;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simulate_survey: %s\n", e.what());
    return 1;
  }
}
