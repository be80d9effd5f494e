/*
 * Turns an option's word into a finite number above 0, or ends the run through fail().
 */
#include "base/option_value.h"

#include <cmath>
#include <cstdlib>

#include "KELDARO_LiDAR.h"
#include "base/console.h"

double positiveOptionValue(const char* option, const char* word) {
  check_numeric_argument(word);
  const double value = std::strtod(word, nullptr);
  // The negated test also rejects NaN.
  if (!(value > 0) || !std::isfinite(value)) {
    fail("\nThe value of %s must be a number above 0 (%s)\n", option, word);
  }
  return value;
}
