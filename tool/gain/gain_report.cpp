#include "gain/gain_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/console.h"
#include "gain/gain_qc_keys.h"
#include "las/las_input.h"
#include "settings/run_settings.h"

namespace {

// A median, or null where no pair counted.
nlohmann::json figure(double value) {
  return std::isnan(value) ? nlohmann::json(nullptr) : nlohmann::json(value);
}

}  // namespace

void gainReport(const GainModel& model, const SeamFigures& figures, const GainChecks& checks) {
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
    std::printf("%-40s %8s %9.3f%s\n", "Incidence exponent:", "", model.incidenceExponent,
                model.incidenceFitted ? "" : " (not fitted)");
  }
  std::printf("%s\n", separator);
  std::printf("%-40s %8s %9s\n", "PointSourceID", "Pairs", "Gain");
  std::printf("%s\n", separator);
  for (const LineGain& line : model.lines) {
    std::printf("%-40u %8llu %9.4f%s\n", line.pointSourceId,
                static_cast<unsigned long long>(line.pairs), line.gain,
                line.fitted         ? ""
                : line.levelMatched ? " (level matched)"
                                    : " (not fitted)");
  }
  std::printf("%s\n", separator);
  std::printf("%-40s %8s %9s\n", "Return class", "Pairs", "Gain");
  std::printf("%s\n", separator);
  for (int c = 0; c < kReturnClasses; ++c) {
    std::printf("%-40s %8llu %9.4f%s\n", kReturnClassNames[c],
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

std::string qualityControlJson(const GainModel* model, const SeamFigures& figures,
                               const GainChecks* checks) {
  nlohmann::ordered_json j;
  j["exponent"] = _normFactor;
  j["mean_range"] = _meanRange;
  j["pairs"] = static_cast<uint64_t>(_allPairs);
  j["pair_difference_pairs"] = figures.all.pairs;
  j["pair_difference_before"] = figure(figures.all.before);
  j["pair_difference_specified"] = figure(figures.all.specified);
  if (model != nullptr) {
    j["pair_difference_after"] = figure(figures.all.after);
    j["range_exponent_used"] = model->rangeExponent;
    j["incidence_exponent"] = model->incidenceForm == IncidenceForm::kCosine
                                  ? nlohmann::ordered_json(model->incidenceExponent)
                                  : nlohmann::ordered_json(nullptr);
    j["incidence_exponent_fitted"] = model->incidenceFitted;
    j["pairs_used"] = model->pairsUsed;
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
    if (f < figures.files.size()) {
      const PairDifferences& d = figures.files[f];
      file["pair_difference_before"] = figure(d.before);
      file["pair_difference_specified"] = figure(d.specified);
      if (model != nullptr) file["pair_difference_after"] = figure(d.after);
    }
    files.push_back(file);
  }
  j["files"] = files;
  // Invalid UTF-8 in a file name is replaced rather than refused.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void reportGains() {
  const GainModel* model = _fitGainsFlag ? &gainModel() : nullptr;
  if (model != nullptr) gainReport(*model, seamFigures(), gainChecks());
  if (_qcFileName.empty()) return;
  const std::string text = qualityControlJson(model, seamFigures(), &gainChecks());
  File out(std::fopen(_qcFileName.c_str(), "w"), &std::fclose);
  if (!out) fail("\nCannot open QC file %s for writing\n", _qcFileName.c_str());
  const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
  if (!written || std::fclose(out.release()) != 0) {
    fail("\nFailed to write QC file %s\n", _qcFileName.c_str());
  }
}
