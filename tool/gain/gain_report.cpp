#include "gain/gain_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/console.h"
#include "base/output_paths.h"
#include "las/las_input.h"
#include "settings/run_settings.h"

namespace {

// A median, or null where no pair counted.
nlohmann::json figure(double value) {
  return std::isnan(value) ? nlohmann::json(nullptr) : nlohmann::json(value);
}

}  // namespace

void gainReport(const GainModel& model, const SeamFigures& figures) {
  const char* separator = "-----------------------------------------------------------";
  std::printf("\n%-40s %8s %9.3f\n", "Gain model range exponent (fixed):", "", model.rangeExponent);
  std::printf("%-40s %8s %9.3f%s\n", "Incidence exponent:", "", model.incidenceExponent,
              model.incidenceFitted ? "" : " (not fitted)");
  std::printf("%s\n", separator);
  std::printf("%-40s %8s %9s\n", "PointSourceID", "Pairs", "Gain");
  std::printf("%s\n", separator);
  for (const LineGain& line : model.lines) {
    std::printf("%-40u %8llu %9.4f%s\n", line.pointSourceId,
                static_cast<unsigned long long>(line.pairs), line.gain,
                line.fitted ? "" : " (not fitted)");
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
}

std::string qualityControlJson(const GainModel* model, const SeamFigures& figures) {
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
    j["incidence_exponent"] = model->incidenceExponent;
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
  if (model != nullptr) gainReport(*model, seamFigures());
  if (_qcFileName.empty()) return;
  const std::string text = qualityControlJson(model, seamFigures());
  // Written under a new name and renamed into place: the file is complete or
  // as it was.
  if (const int error = writeFileReplacing(_qcFileName, text); error != 0) {
    failBecause(error, "\nCannot open QC file %s for writing\n", _qcFileName.c_str());
  }
}
