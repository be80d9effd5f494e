// The new intensity of a return: the one exponent's and the gain model's,
// and how it is stored.
#include "output/normalized_intensity.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/sixteen_bit.h"
#include "pairing/gain_pairs.h"

namespace {

// The new intensity of a return at angle (degrees), the cosine taken as the
// pairing takes it.
uint16_t normalizedIntensity(double power, float angle, uint16_t intensity, bool truncate,
                             bool& saturated) {
  // The angle is a float in degrees and the conversion to radians comes before the cosine. The
  // result is sensitive to the last bit: 2 * 100 * cos(60 degrees) falls just short of 100 and is
  // stored as 99.
  return normalizedIntensityOfCosine(power, std::cos(angle * kDegreesToRadians), intensity,
                                     truncate, saturated);
}

TEST(NormalizedIntensity, IsTruncatedAndClamped) {
  struct Case {
    double power;
    float angle;
    uint16_t intensity;
    bool truncate;
    uint16_t expected;
    bool saturated;
  };
  // Fractions are dropped, not rounded: 300.99 gives 300. With truncate the result lies within 1
  // to 255, otherwise within 0 to 65535. Only a cut at the upper end sets saturated; raising 0.7
  // to 1 does not.
  const Case cases[] = {
      {300.99, 0, 1, false, 300, false},
      {300.99, 0, 1, true, 255, true},
      {0.7, 0, 1, false, 0, false},
      {0.7, 0, 1, true, 1, false},
      {1, 0, 0, true, 1, false},
      {1, 0, 300, true, 255, true},
      {1, 0, 77, false, 77, false},
      {70000, 0, 1, false, 65535, true},
      {1e30, 0, 65535, true, 255, true},
      {1e12, 90, 65535, false, 0, false},
      {1e12, 90, 65535, true, 1, false},
      {2, 60, 100, false, 99, false},  // cos(60 degrees) is a hair below 0.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.power << " " << c.angle << " " << c.truncate);
    // Starts as the opposite of the expected value, so the case fails if the call leaves the flag
    // unwritten.
    bool saturated = !c.saturated;
    EXPECT_EQ(normalizedIntensity(c.power, c.angle, c.intensity, c.truncate, saturated),
              c.expected);
    EXPECT_EQ(saturated, c.saturated);
  }
}

TEST(GainNormalizedValue, AppliesEveryFactorOfTheModel) {
  GainModel model;
  model.lineGainById.assign(kSixteenBitValues, 1.0);
  model.lineGainById[7] = 1.5;
  model.classGains[kLastOfMany] = 0.8;
  model.incidenceExponent = 2.0;
  const float angle = 30.0f;
  const double c = std::cos(angle * kDegreesToRadians);
  // The squared cosine of 30 degrees is 0.75, so the value is 1.5 * 0.8 / 0.75 * 1.25 * 400 = 800.
  EXPECT_NEAR(gainNormalizedValue(model, 7, kLastOfMany, 1.25, c, 400),
              1.5 * 0.8 / (c * c) * 1.25 * 400, 1e-9);
  EXPECT_NEAR(gainNormalizedValue(model, 8, kSingleReturn, 1.0, 1.0, 400), 400.0, 1e-12);
  bool saturated = false;
  EXPECT_EQ(storedIntensity(70000.0, false, saturated), 65535);
  EXPECT_TRUE(saturated);
  EXPECT_EQ(storedIntensity(300.7, true, saturated), 255);
}

}  // namespace
