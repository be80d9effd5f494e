/*
 * Prints the gain tables and keeps the run's JSON quality record up to date. reportGains writes
 * the record early with the outcome "running" and sets a failure hook; later either
 * completeQcRecord or that hook writes it again with the final outcome. Each write rebuilds the
 * whole document through qualityControlJson from the run's global state, so nothing is patched in
 * place. The gain model takes part only when the run fits gains; otherwise its keys are left out.
 */
#include "gain/gain_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <variant>

#include "base/console.h"
#include "base/output_paths.h"
#include "base/temp_files.h"
#include "base/version.h"
#include "base/warning.h"
#include "gain/gain_qc_keys.h"
#include "las/las_input.h"
#include "settings/command_line.h"
#include "settings/run_settings.h"
#include "settings/vordix_options.h"

namespace {

// A median, or null where no pair counted.
nlohmann::json figure(double value) {
  return std::isnan(value) ? nlohmann::json(nullptr) : nlohmann::json(value);
}

// Who wrote the file, from what, and what it said on the way.
void recordRun(nlohmann::ordered_json& j) {
  j["tool"] = {{"name", "LAS_Vordix"}, {"version", vordixVersion()}};
  j["command_line"] = commandLineWords();
  const std::vector<std::string>& words = commandLineWords();
  // An index past the last word gives an empty string, so a short command line still yields a full
  // set of keys.
  const auto word = [&words](size_t k) { return k < words.size() ? words[k] : std::string(); };
  j["arguments"] = {{"list", word(1)},
                    {"trajectory", word(2)},
                    {"max_pair_distance", _maxPairDist},
                    {"search_radius", _resolution},
                    {"min_time_difference", _minTimeBWSwaths},
                    {"max_time_difference", _maxTimeBWSwaths}};
  // Made an object up front so that a run with no recorded options shows {} and not null.
  j["options"] = nlohmann::ordered_json::object();
  for (const auto& option : recordedOptions()) {
    nlohmann::ordered_json& slot = j["options"][option.first];
    // The visit assigns the value with its own type, so numbers and booleans stay such in the JSON
    // and are not turned into strings.
    std::visit([&slot](const auto& v) { slot = v; }, option.second);
  }
  // The unit every listed file declares, where they agree on one.
  const std::string linear = _coordinateUnit.empty() ? "LAS coordinate units" : _coordinateUnit;
  j["units"] = {{"distance", linear},
                {"range", linear},
                {"angle", "degrees off nadir"},
                {"time", "GPS time of the LAS files, seconds"},
                {"pair_difference", "median of |N1 - N2| / ((N1 + N2) / 2), a ratio"}};
  j["trajectory"] = {{"name", word(2)},
                     {"records", _refDataRecords},
                     {"time_min", _refTimeMin},
                     {"time_max", _refTimeMax}};
  j["report"] = {{"pre_normalization_variance", _preNormIntensityVar},
                 {"post_normalization_variance", _postNormIntensityVar},
                 {"exponent", _normFactor}};
  j["warnings"] = runWarnings();
}

// Per line: PointSourceID, pairs with other lines, gain, fitted or not.
// A line's factor applied, or null where it is not known.
nlohmann::ordered_json appliedFactorOf(uint16_t id, const std::vector<AppliedFactor>* applied) {
  // No list of factors means they are not known at this point, which is the case for each record
  // written before completeQcRecord is given one.
  if (applied == nullptr) return nullptr;
  // The binary search needs the factors in ascending PointSourceID order.
  const auto at =
      std::lower_bound(applied->begin(), applied->end(), id,
                       [](const AppliedFactor& a, uint16_t b) { return a.pointSourceId < b; });
  // lower_bound stops at the first ID that is not smaller, so a hit must still be checked. With
  // IDs 3, 7 and 9, a search for 8 lands on 9 and gives null; a search for 12 gives the end, which
  // has to be tested before it is dereferenced.
  if (at == applied->end() || at->pointSourceId != id || std::isnan(at->factor)) return nullptr;
  return at->factor;
}

nlohmann::ordered_json lineRecords(const GainModel& model,
                                   const std::vector<AppliedFactor>* applied) {
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const LineGain& line : model.lines) {
    // The library reads a list as an object only if every inner list is a pair that starts with a
    // string; an entry of another shape would turn the whole record into an array.
    lines.push_back({{"point_source_id", line.pointSourceId},
                     {"pairs_with_other_lines", line.pairs},
                     {"gain", line.gain},
                     {"fitted", line.fitted},
                     {"factor_applied", appliedFactorOf(line.pointSourceId, applied)}});
  }
  return lines;
}

nlohmann::ordered_json classRecords(const GainModel& model) {
  nlohmann::ordered_json classes = nlohmann::ordered_json::array();
  for (int c = 0; c < kReturnClasses; ++c) {
    classes.push_back({{"return_class", kReturnClassNames[c]},
                       {"pairs_with_other_classes", model.classPairs[c]},
                       {"gain", model.classGains[c]},
                       {"fitted", model.classFitted[c]}});
  }
  return classes;
}

}  // namespace

void gainReport(const GainModel& model, const SeamFigures& figures, const GainChecks& checks) {
  // Both row layouts below come to 59 characters, 40 + 1 + 8 + 1 + 9 and 24 + 1 + 24 + 1 + 9, so
  // the last column lines up across the tables. A change to one width has to be matched in the
  // others.
  const char* separator = "-----------------------------------------------------------";
  std::printf("\n%-40s %8s %9.3f\n", "Gain model range exponent (fixed):", "", model.rangeExponent);
  if (model.incidenceForm == IncidenceForm::kCurve) {
    std::printf("%-40s %8s %9s\n", "Incidence term:", "", "curve");
    std::printf("%s\n", separator);
    std::printf("%-40s %8s %9s\n", "Angle (degrees)", "Pairs", "Factor");
    std::printf("%s\n", separator);
    for (const AngleKnot& knot : model.angleCurve) {
      std::printf("%-40g %8.0f %9.4f\n", knot.angle, knot.members, knot.factor);
    }
  } else {
    // A run set to the curve also ends up here when too few pairs were usable: the fit then falls
    // back to the cosine form with its default exponent of -1, marked as not fitted.
    std::printf("%-40s %8s %9.3f%s\n", "Incidence exponent:", "", model.incidenceExponent,
                model.incidenceFitted ? "" : " (not fitted)");
  }
  std::printf("%s\n", separator);
  // The pairs a gain rests on are those with members of other lines (or
  // classes): pairs within one line say nothing about its gain.
  std::printf("%-24s %24s %9s\n", "PointSourceID", "pairs with other lines", "Gain");
  std::printf("%s\n", separator);
  for (const LineGain& line : model.lines) {
    // Three states are told apart: a fitted gain has no note, a gain taken from first returns is
    // "level matched", and what remains is "not fitted".
    std::printf("%-24u %24llu %9.4f%s\n", line.pointSourceId,
                static_cast<unsigned long long>(line.pairs), line.gain,
                line.fitted         ? ""
                : line.levelMatched ? " (level matched)"
                                    : " (not fitted)");
  }
  std::printf("%s\n", separator);
  std::printf("%-24s %24s %9s\n", "Return class", "pairs with other classes", "Gain");
  std::printf("%s\n", separator);
  for (int c = 0; c < kReturnClasses; ++c) {
    std::printf("%-24s %24llu %9.4f%s\n", kReturnClassNames[c],
                static_cast<unsigned long long>(model.classPairs[c]), model.classGains[c],
                model.classFitted[c] ? "" : " (not fitted)");
  }
  std::printf("%s\n", separator);
  std::printf("Median relative pair difference, %llu pairs:\n",
              static_cast<unsigned long long>(figures.all.pairs));
  std::printf("%-40s %8s %9.4f\n", "  before normalization:", "", figures.all.before);
  std::printf("%-40s %8s %9.4f\n", "  range exponent alone:", "", figures.all.specified);
  std::printf("%-40s %8s %9.4f\n", "  gain model:", "", figures.all.after);
  if (checks.done) {
    std::printf("Held out (fitted on one colour of a %g m checkerboard, scored on the other):\n",
                kCheckerSquare);
    std::printf("%-40s %8s %9.4f\n", "  range exponent alone:", "", checks.heldOut.exponentAlone);
    std::printf("%-40s %8s %9.4f\n", "  gain model:", "", checks.heldOut.model);
  }
}

// A null model means that no gains were fitted: the keys that depend on it are then absent, while
// the run, the seam figures before the gain model and the file list are still recorded.
std::string qualityControlJson(const GainModel* model, const SeamFigures& figures,
                               const GainChecks* checks, const std::string& outcome,
                               const std::vector<AppliedFactor>* applied) {
  nlohmann::ordered_json j;
  j["exponent"] = _normFactor;
  j["mean_range"] = _meanRange;
  j["pairs"] = static_cast<uint64_t>(_allPairs);
  j["pair_difference_pairs"] = figures.all.pairs;
  j["pair_difference_before"] = figure(figures.all.before);
  j["pair_difference_exponent_only"] = figure(figures.all.specified);
  // The earlier name of pair_difference_exponent_only, kept for this release.
  j["pair_difference_specified"] = figure(figures.all.specified);
  recordRun(j);
  j["outcome"] = outcome;
  if (model != nullptr) {
    j["pair_difference_after"] = figure(figures.all.after);
    j["range_exponent_used"] = model->rangeExponent;
    // The curve has no single exponent, so the key is null there. Both arms are spelled out as
    // JSON values because a double and nullptr have no common type for the conditional.
    j["incidence_exponent"] = model->incidenceForm == IncidenceForm::kCosine
                                  ? nlohmann::ordered_json(model->incidenceExponent)
                                  : nlohmann::ordered_json(nullptr);
    j["incidence_exponent_fitted"] = model->incidenceFitted;
    j["pairs_used"] = model->pairsUsed;
    // Starting from empty objects keeps {} in the record when the model has no lines.
    nlohmann::ordered_json lines = nlohmann::ordered_json::object();
    nlohmann::ordered_json linePairs = nlohmann::ordered_json::object();
    for (const LineGain& line : model->lines) {
      const std::string id = std::to_string(line.pointSourceId);
      lines[id] = line.gain;
      linePairs[id] = line.pairs;
    }
    j["line_gains"] = lines;
    j["line_pairs"] = linePairs;
    nlohmann::ordered_json classes = nlohmann::ordered_json::object();
    for (int c = 0; c < kReturnClasses; ++c) classes[kReturnClassNames[c]] = model->classGains[c];
    j["class_gains"] = classes;
    // The same gains as in line_gains, but as an array of records with a numeric ID, the fitted
    // flag and the factor applied.
    j["lines"] = lineRecords(*model, applied);
    j["classes"] = classRecords(*model);
    // The incidence term's form, the robust weights, the matched levels and
    // the held-out figure.
    addGainModelDetails(j, *model, checks);
  }
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (size_t f = 0; f < _pairInfo.size(); ++f) {
    const pairStruct& entry = _pairInfo[f];
    nlohmann::ordered_json file;
    file["name"] = entry.LASName;
    file["pairs"] = entry.nPairs;
    file["mean_range"] = entry.meanRange;
    // The seam figures are matched to the files by index. Where there are fewer figures than
    // files, the remaining files keep their name, pairs and mean range but get no difference keys.
    if (f < figures.files.size()) {
      const PairDifferences& d = figures.files[f];
      file["pair_difference_before"] = figure(d.before);
      file["pair_difference_exponent_only"] = figure(d.specified);
      file["pair_difference_specified"] = figure(d.specified);
      if (model != nullptr) file["pair_difference_after"] = figure(d.after);
    }
    files.push_back(file);
  }
  j["files"] = files;
  // Invalid UTF-8 in a file name is replaced rather than refused.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// Written under a new name and renamed into place: the file is complete or
// as it was. The errno value of a failure, or 0.
int writeQcRecord(const std::string& outcome, const std::vector<AppliedFactor>* applied = nullptr) {
  // Without the flag, gainModel() would return the default model, and its gains of 1 would look
  // like a result.
  const GainModel* model = _fitGainsFlag ? &gainModel() : nullptr;
  return writeFileReplacing(
      _qcFileName, qualityControlJson(model, seamFigures(), &gainChecks(), outcome, applied));
}

// The failure hook: it writes the record once more with the reason as its outcome. The file is
// taken off the temporary files first, so that the clean-up after a failure does not delete the
// record that explains it.
void recordFailure(const std::string& reason) {
  forgetTemporaryFile(_qcFileName);
  // A record that cannot say it is removed rather than left saying "running".
  if (writeQcRecord(reason) != 0) std::remove(_qcFileName.c_str());
}

}  // namespace

// Has to run after the gain fit and the seam figures it reports. The tables are printed even when
// no QC file was asked for; in that case no hook is set either.
void reportGains() {
  const GainModel* model = _fitGainsFlag ? &gainModel() : nullptr;
  if (model != nullptr) gainReport(*model, seamFigures(), gainChecks());
  if (_qcFileName.empty()) return;
  // Writing now makes an unusable path show up here and not at the end of the run, and a run that
  // is killed leaves a record that says "running".
  if (const int error = writeQcRecord("running"); error != 0) {
    failBecause(error, "\nCannot open QC file %s for writing\n", _qcFileName.c_str());
  }
  FileCreation creating;
  creating.temporary(_qcFileName);
  // Set last, once a first record exists, so that a failure of that first write is not itself sent
  // to recordFailure.
  setFailureHook(recordFailure);
}

// Closes the record with the final outcome and the factors applied. It returns the errno value of
// a failed write, or 0 on success or when there is no QC file, and leaves the reaction to the
// caller.
int completeQcRecord(const std::string& outcome, const std::vector<AppliedFactor>* applied) {
  // The hook is cleared before anything else, so a failure from here on cannot replace the final
  // outcome through recordFailure.
  setFailureHook(nullptr);
  if (_qcFileName.empty()) return 0;
  forgetTemporaryFile(_qcFileName);
  return writeQcRecord(outcome, applied);
}
