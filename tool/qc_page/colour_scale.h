// Colours of the QC page's images: the mean intensity in grey over a stretch
// shared by the before- and after-image, the seam maps on one fixed scale.
#ifndef VORDIX_COLOUR_SCALE_H
#define VORDIX_COLOUR_SCALE_H

#include <array>
#include <cstdint>
#include <vector>

#include "qc_page/png_image.h"

// The values mapped to black and to white.
struct Stretch {
  double low = 0;
  double high = 0;
};

// The percentiles lowPercent and highPercent (nearest rank) of the values
// that are numbers; {0, 0} when there are none.
Stretch percentileStretch(const std::vector<float>& values, double lowPercent, double highPercent);

// The images' palettes hold kColours colours and, last, transparent (cells
// without a value).
constexpr int kColours = 255;
constexpr uint8_t kTransparent = kColours;

// The grey of value, 0 (black) to kColours - 1 (white): 0 at or below low,
// the last at or above high (and the middle for every value when low ==
// high).
uint8_t greyIndex(double value, const Stretch& stretch);

// The seam scale runs from 0 (the lines agree) to kSeamTop (and beyond).
constexpr double kSeamTop = 0.5;
std::array<uint8_t, 3> seamColour(double relative);

// The ratio scale (after / before) runs on log2 of the ratio from
// 1 / kRatioTop (brown) through 1 (pale grey: unchanged) to kRatioTop (teal),
// clamped beyond: half an octave each way, as the factors of lines seldom
// part by more.
constexpr double kRatioTop = 1.4142135623730951;  // the square root of 2
std::array<uint8_t, 3> ratioColour(double ratio);
// after / before / level per cell where both are numbers and before is
// above 0, else not a number: level is the change of the overall level
// (the ratio of the images' medians), so that 1 marks a cell changed as
// much as the whole.
std::vector<float> cellRatios(const std::vector<float>& before, const std::vector<float>& after,
                              double level);

// Images of width x height cells; a cell that is not a number is
// transparent. The seam colours come in kColours steps over the scale.
IndexedImage greyImage(const std::vector<float>& values, uint32_t width, uint32_t height,
                       const Stretch& stretch);
IndexedImage seamImage(const std::vector<float>& values, uint32_t width, uint32_t height);
IndexedImage ratioImage(const std::vector<float>& ratios, uint32_t width, uint32_t height);

#endif
