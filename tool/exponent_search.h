// Golden-section search of the range exponent that minimises the
// within-pair spread after normalisation.
#ifndef VORDIX_EXPONENT_SEARCH_H
#define VORDIX_EXPONENT_SEARCH_H

#include <functional>

struct GoldenSectionResult {
  double x;  // the abscissa chosen
  double f;  // the objective there
  int iterations;
};

// Searches the bracket [ax, cx] with inner point bx for a minimum of F,
// printing one progress line per iteration.
GoldenSectionResult goldenSectionSearch(double ax, double bx, double cx,
                                        const std::function<double(double)>& F);

// The search over cmpPostNormIntensityVar; sets _normFactor and
// _postNormIntensityVar.
void calcRangeFactor(double ax, double bx, double cx);

#endif
