/*
 * Turns grids of cell values into palette images. Each image function hands paint a mapping from
 * value to palette index and one from index to colour; both follow the same scale, so a change to
 * one needs the matching change in the other. A cell that is not a number stays transparent
 * throughout. The grey scale takes its ends from a Stretch, while the seam and ratio scales have
 * fixed ends.
 */
#include "qc_page/colour_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

Stretch percentileStretch(const std::vector<float>& values, double lowPercent, double highPercent) {
  std::vector<float> numbers;
  for (const float v : values) {
    // NaN differs from itself. It must stay out, because nth_element needs a consistent order.
    if (v == v) numbers.push_back(v);
  }
  if (numbers.empty()) return {};
  auto at = [&numbers](double percent) {
    // With 5 numbers, 98 percent gives round(3.92) = 4, the largest. A percentage outside 0 to 100
    // would point outside the numbers.
    const double rank = std::round(percent / 100.0 * static_cast<double>(numbers.size() - 1));
    const auto k = numbers.begin() + static_cast<std::ptrdiff_t>(rank);
    // This reorders numbers but keeps its contents, so the second call still finds its rank.
    std::nth_element(numbers.begin(), k, numbers.end());
    return static_cast<double>(*k);
  };
  const double low = at(lowPercent);
  return {low, at(highPercent)};
}

uint8_t greyIndex(double value, const Stretch& stretch) {
  constexpr int kLast = kColours - 1;
  if (!(stretch.high > stretch.low)) return kLast / 2;
  const double t = (value - stretch.low) / (stretch.high - stretch.low);
  // The negated test also sends NaN to 0, before lround could meet it.
  if (!(t > 0)) return 0;
  if (t >= 1) return kLast;
  return static_cast<uint8_t>(std::lround(t * kLast));
}

namespace {

// The colour at t in [0, 1] (clamped) between three stops at 0, 1/2 and 1.
std::array<uint8_t, 3> between(const double (&stops)[3][3], double t) {
  t = t > 0 ? (t < 1 ? t : 1) : 0;
  // t = 1 stays in segment 1 with within = 1, so the third stop is the last one read.
  const int segment = t < 0.5 ? 0 : 1;
  const double within = (t - 0.5 * segment) / 0.5;
  std::array<uint8_t, 3> out{};
  for (int c = 0; c < 3; ++c) {
    const double v = stops[segment][c] + (stops[segment + 1][c] - stops[segment][c]) * within;
    out[c] = static_cast<uint8_t>(std::lround(v));
  }
  return out;
}

}  // namespace

std::array<uint8_t, 3> seamColour(double relative) {
  // Dark blue, pale yellow, dark red at 0, kSeamTop / 2 and kSeamTop.
  static constexpr double kStops[3][3] = {{49, 54, 149}, {255, 255, 191}, {165, 0, 38}};
  return between(kStops, relative / kSeamTop);
}

std::array<uint8_t, 3> ratioColour(double ratio) {
  // Brown, pale grey, teal at 1 / kRatioTop, 1 and kRatioTop.
  static constexpr double kStops[3][3] = {{140, 81, 10}, {245, 245, 245}, {1, 102, 94}};
  // The logarithm puts a ratio and its inverse equally far from the middle: 1 gives t = 0.5,
  // kRatioTop gives 1. Ratios of 0 or less have no logarithm and take the brown end.
  return between(kStops, ratio > 0 ? (std::log2(ratio) / std::log2(kRatioTop) + 1) / 2 : 0);
}

std::vector<float> cellRatios(const std::vector<float>& before, const std::vector<float>& after,
                              double level) {
  std::vector<float> out(before.size(), std::numeric_limits<float>::quiet_NaN());
  for (size_t c = 0; c < before.size() && c < after.size(); ++c) {
    // The first test is false for NaN too. For example, before 100, after 120 and level 1.2 give
    // 1.
    if (before[c] > 0 && after[c] == after[c]) {
      out[c] = static_cast<float>(after[c] / (before[c] * level));
    }
  }
  return out;
}

namespace {

// The image of values with index(value) for each cell that is a number;
// colour(k) gives palette entry k < kColours.
template <typename Index, typename Colour>
IndexedImage paint(const std::vector<float>& values, uint32_t width, uint32_t height, Index&& index,
                   Colour&& colour) {
  const size_t cells = static_cast<size_t>(width) * height;
  // The palette starts as zeros, so its last entry, at index kTransparent, keeps alpha 0; the loop
  // below makes the others opaque.
  IndexedImage image{width, height, std::vector<uint8_t>(cells, kTransparent),
                     std::vector<uint8_t>(4 * (kColours + 1), 0)};
  // Values beyond the image are ignored, and cells beyond the values stay transparent.
  for (size_t c = 0; c < values.size() && c < cells; ++c) {
    if (values[c] == values[c]) image.indices[c] = index(values[c]);
  }
  for (int k = 0; k < kColours; ++k) {
    const std::array<uint8_t, 3> rgb = colour(k);
    std::copy(rgb.begin(), rgb.end(), image.palette.begin() + 4 * k);
    image.palette[4 * k + 3] = 255;
  }
  return image;
}

}  // namespace

IndexedImage greyImage(const std::vector<float>& values, uint32_t width, uint32_t height,
                       const Stretch& stretch) {
  return paint(
      values, width, height, [&stretch](double v) { return greyIndex(v, stretch); },
      [](int k) {
        const auto g = static_cast<uint8_t>(std::lround(k * 255.0 / (kColours - 1)));
        return std::array<uint8_t, 3>{g, g, g};
      });
}

IndexedImage seamImage(const std::vector<float>& values, uint32_t width, uint32_t height) {
  return paint(
      values, width, height,
      [](double v) {
        // For example, v = 0.25 gives t = 0.5 and index 127.
        const double t = v / kSeamTop;
        if (!(t > 0)) return uint8_t{0};
        return static_cast<uint8_t>(t >= 1 ? kColours - 1 : std::lround(t * (kColours - 1)));
      },
      [](int k) { return seamColour(kSeamTop * k / (kColours - 1)); });
}

IndexedImage ratioImage(const std::vector<float>& ratios, uint32_t width, uint32_t height) {
  constexpr int kLast = kColours - 1;
  const double octaves = std::log2(kRatioTop);
  return paint(
      ratios, width, height,
      [octaves](double v) {
        const double t = v > 0 ? (std::log2(v) / octaves + 1) / 2 : 0;
        if (!(t > 0)) return uint8_t{0};
        return static_cast<uint8_t>(t >= 1 ? kLast : std::lround(t * kLast));
      },
      [octaves](int k) { return ratioColour(std::exp2(octaves * (2.0 * k / kLast - 1))); });
}
