/*
 * Turns the solved log gains into gains and reports what the pairs left undetermined. The centring
 * has to come first, because the warnings read the group roots it stores in CentredGains. Both
 * steps use the same Columns, where a negative entry means a line or class without a fitted gain.
 */
#include "gain/gain_groups.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "base/warning.h"

namespace {

// "1, 2, 5" for the PointSourceIDs of the listed line indices.
std::string idList(const std::vector<size_t>& indices, const std::vector<LineGain>& lines) {
  std::string text;
  for (size_t i : indices) {
    if (!text.empty()) text += ", ";
    text += std::to_string(lines[i].pointSourceId);
  }
  return text;
}

}  // namespace

// Pairs fix only the differences between linked log gains, so each group's common level is set
// here by centring. Two linked lines with equal returns and logs 0 and 0.2 become -0.1 and 0.1,
// which gives gains of about 0.905 and 1.105 with a product of 1.
CentredGains centreGains(const std::vector<double>& x, const Columns& col,
                         const std::vector<LineGain>& lines,
                         const std::array<uint64_t, kReturnClasses>& classReturns,
                         Groups& lineGroups, Groups& classGroups) {
  CentredGains gains;
  const size_t lineCount = lines.size();
  std::vector<double> lineLog(lineCount, 0.0), lineWeight(lineCount);
  gains.lineGroup.resize(lineCount);
  for (size_t i = 0; i < lineCount; ++i) {
    if (col.line[i] >= 0) lineLog[i] = x[static_cast<size_t>(col.line[i])];
    // Weight 0 keeps a line without a fitted gain, whose log is only the default 0, from pulling
    // its group's mean.
    lineWeight[i] = col.line[i] >= 0 ? static_cast<double>(lines[i].returns) : 0.0;
    gains.lineGroup[i] = lineGroups.find(i);
  }
  centreGroups(lineLog, gains.lineGroup, lineWeight);
  std::vector<double> classLog(kReturnClasses, 0.0), classWeight(kReturnClasses);
  gains.classGroup.resize(kReturnClasses);
  for (int c = 0; c < kReturnClasses; ++c) {
    if (col.cls[c] >= 0) classLog[c] = x[static_cast<size_t>(col.cls[c])];
    classWeight[c] = col.cls[c] >= 0 ? static_cast<double>(classReturns[c]) : 0.0;
    gains.classGroup[c] = classGroups.find(static_cast<size_t>(c));
  }
  centreGroups(classLog, gains.classGroup, classWeight);
  gains.line.resize(lineCount);
  for (size_t i = 0; i < lineCount; ++i) gains.line[i] = std::exp(lineLog[i]);
  for (int c = 0; c < kReturnClasses; ++c) gains.cls[c] = std::exp(classLog[c]);
  return gains;
}

void warnUnlinkedGains(const CentredGains& gains, const Columns& col,
                       const std::vector<LineGain>& lines, const std::vector<bool>& dropped,
                       IncidenceForm form) {
  // Groups of fitted lines without pairs between them.
  std::unordered_map<size_t, std::vector<size_t>> members;
  std::vector<size_t> roots;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (col.line[i] < 0) continue;
    auto& list = members[gains.lineGroup[i]];
    // Roots are listed in order of first appearance, so the warnings follow the line order, which
    // the unordered map would not keep.
    if (list.empty()) roots.push_back(gains.lineGroup[i]);
    list.push_back(i);
  }
  if (roots.size() > 1) {
    for (size_t root : roots) {
      warn(
          "lines %s have no pairs with the other lines; their gains have a geometric mean of 1 "
          "among themselves",
          idList(members[root], lines).c_str());
    }
  }
  // Any further gain column left out is a gain the pairs cannot tell apart.
  size_t classRoots = 0;
  for (int c = 0; c < kReturnClasses; ++c) {
    classRoots += col.cls[c] >= 0 && gains.classGroup[c] == static_cast<size_t>(c);
  }
  size_t droppedGains = 0, droppedKnots = 0;
  for (size_t i = 0; i < col.count; ++i) {
    const bool incidence = std::find(col.incidence.begin(), col.incidence.end(),
                                     static_cast<int>(i)) != col.incidence.end();
    if (dropped[i]) ++(incidence ? droppedKnots : droppedGains);
  }
  // One dropped gain per group is expected, since the group's level is free. With 2 line groups
  // and 1 class group, 5 dropped gains warn of 2; the comparison also keeps the unsigned
  // subtraction from wrapping.
  if (droppedGains > roots.size() + classRoots) {
    warn("gain model: %zu gains are not told apart by the pairs from the others and stay 1",
         droppedGains - roots.size() - classRoots);
  }
  // With the cosine form the incidence column is the exponent, and the fit warns about that one
  // itself.
  if (form == IncidenceForm::kCurve && droppedKnots > 0) {
    warn(
        "gain model: the pairs do not determine the angle curve at %zu of its knots; it is 1 there",
        droppedKnots);
  }
}
