/*
 * Adds the fit's settings, curve and level-matched lines to the QC record, and the held-out
 * figures once the checks have run. The keys keep the order in which they are added here, since
 * the JSON type is the ordered one.
 */
#include "gain/gain_qc_keys.h"

#include <cmath>
#include <string>

namespace {

nlohmann::ordered_json numberOrNull(double value) {
  return std::isnan(value) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
}

const char* weightsName(RobustWeights weights) {
  switch (weights) {
    case RobustWeights::kTukey:
      return "tukey";
    case RobustWeights::kHuber:
      return "huber";
    // Leaves the switch for the shared return, so a value outside the enum, which a cast from the
    // run's setting could produce, also reads "none".
    case RobustWeights::kNone:
      break;
  }
  return "none";
}

}  // namespace

void addGainModelDetails(nlohmann::ordered_json& j, const GainModel& model,
                         const GainChecks* checks) {
  j["incidence_form"] = model.incidenceForm == IncidenceForm::kCurve ? "curve" : "cos";
  nlohmann::ordered_json curve = nlohmann::ordered_json::array();
  for (const AngleKnot& knot : model.angleCurve) {
    nlohmann::ordered_json entry;
    entry["angle"] = knot.angle;
    entry["factor"] = knot.factor;
    entry["pairs"] = std::round(knot.members);
    curve.push_back(entry);
  }
  j["angle_curve"] = curve;
  nlohmann::ordered_json robust;
  robust["weights"] = weightsName(model.weights);
  // The iteration count is a constant, so a fit without robust weights has to be given 0
  // explicitly.
  robust["iterations"] = model.weights == RobustWeights::kNone ? 0 : kRobustIterations;
  robust["down_weighted_share"] = model.downWeightedShare;
  j["robust"] = robust;
  nlohmann::ordered_json levels = nlohmann::ordered_json::object();
  for (const LineGain& line : model.lines) {
    if (line.levelMatched) levels[std::to_string(line.pointSourceId)] = line.gain;
  }
  j["level_matched_lines"] = levels;
  // Without finished checks these keys are absent; with them, a seam difference that is NaN is
  // written as null.
  if (checks != nullptr && checks->done) {
    j["held_out_pairs"] = checks->heldOut.pairs;
    j["held_out_pair_difference"] = numberOrNull(checks->heldOut.model);
    j["held_out_pair_difference_exponent_alone"] = numberOrNull(checks->heldOut.exponentAlone);
    j["halves_incidence_spread"] = checks->incidenceSpread;
    j["halves_class_spread"] = checks->classSpread;
    j["held_out_pair_difference_other_incidence"] = numberOrNull(checks->otherFormHeldOut);
  }
}
