#include "sbet/sbet_thinning.h"

#include <algorithm>

std::vector<SbetPosition> cutToSpan(const std::vector<SbetPosition>& p, double first, double last) {
  const auto before = [](double t, const SbetPosition& r) { return t < r.time; };
  // The first record after `first`, then one back; the first record after
  // `last` is the last one kept.
  auto begin = std::upper_bound(p.begin(), p.end(), first, before);
  if (begin != p.begin()) --begin;
  auto end = std::upper_bound(p.begin(), p.end(), last, before);
  if (end != p.end()) ++end;
  return std::vector<SbetPosition>(begin, std::max(begin, end));
}

std::vector<SbetPosition> thinToRate(const std::vector<SbetPosition>& p, double rate) {
  std::vector<SbetPosition> out;
  if (p.empty()) return out;
  const double period = 1.0 / rate;
  // Times carry rounding: a record a hair short of the period still counts.
  const double slack = period * 1e-6;
  out.push_back(p.front());
  for (size_t k = 1; k + 1 < p.size(); ++k) {
    if (p[k].time - out.back().time >= period - slack) out.push_back(p[k]);
  }
  if (p.size() > 1) out.push_back(p.back());
  return out;
}
