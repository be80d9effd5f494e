#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qc_page/colour_scale.h"
#include "qc_page/png_image.h"
#include "qc_page/svg_chart.h"

namespace {

TEST(PngImage, ReadsBackWithLibpngPixelForPixel) {
  // Three colours, the last transparent, on a 3 x 2 image.
  const std::vector<uint8_t> palette = {10, 20, 30, 255, 200, 100, 0, 255, 0, 0, 0, 0};
  const IndexedImage image{3, 2, {0, 1, 2, 2, 1, 0}, palette};
  const std::vector<unsigned char> png = encodePng(image);
  ASSERT_FALSE(png.empty());
  png_image read;
  std::memset(&read, 0, sizeof read);
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&read, png.data(), png.size()));
  read.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  std::vector<uint8_t> expected;
  for (const uint8_t index : image.indices) {
    expected.insert(expected.end(), palette.begin() + 4 * index, palette.begin() + 4 * index + 4);
  }
  EXPECT_EQ(pixels, expected);
  // Sizes that do not match, or an index beyond the palette, are refused.
  EXPECT_TRUE(encodePng(IndexedImage{3, 3, image.indices, palette}).empty());
  EXPECT_TRUE(encodePng(IndexedImage{3, 2, {0, 1, 2, 3, 1, 0}, palette}).empty());
  EXPECT_TRUE(encodePng(IndexedImage{}).empty());
}

TEST(PngImage, Base64PadsTheLastGroup) {
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}}) {
    EXPECT_EQ(base64(std::vector<unsigned char>(text.begin(), text.end())), expected) << text;
  }
}

TEST(ColourScale, StretchesBetweenPercentilesOfTheNumbers) {
  std::vector<float> values;
  for (int v = 100; v >= 0; --v) values.push_back(static_cast<float>(v));
  values.insert(values.begin() + 7, 40, NAN);  // empty cells do not count
  const Stretch s = percentileStretch(values, 2.0, 98.0);
  EXPECT_EQ(s.low, 2.0);
  EXPECT_EQ(s.high, 98.0);
  const struct {
    double value;
    int grey;
  } cases[] = {{-5, 0}, {2, 0}, {50, 127}, {98, 254}, {1e9, 254}};
  for (const auto& c : cases) EXPECT_EQ(greyIndex(c.value, s), c.grey) << c.value;
  EXPECT_EQ(greyIndex(7, Stretch{7, 7}), 127);
  EXPECT_EQ(percentileStretch({NAN, NAN}, 2, 98).high, 0.0);
  // Grey 0 is black, the last white, in the image's palette.
  const IndexedImage grey = greyImage({-1.0f, 1000.0f}, 2, 1, s);
  EXPECT_EQ(grey.indices, (std::vector<uint8_t>{0, 254}));
  EXPECT_EQ(std::vector<uint8_t>(grey.palette.begin() + 4 * 254, grey.palette.begin() + 4 * 255),
            (std::vector<uint8_t>{255, 255, 255, 255}));

  // The seam scale: blue where the lines agree, red from its top on; empty
  // cells transparent.
  EXPECT_EQ(seamColour(0), (std::array<uint8_t, 3>{49, 54, 149}));
  EXPECT_EQ(seamColour(kSeamTop), (std::array<uint8_t, 3>{165, 0, 38}));
  EXPECT_EQ(seamColour(3 * kSeamTop), seamColour(kSeamTop));
  const IndexedImage seam = seamImage({0.0f, NAN, 9.0f}, 3, 1);
  EXPECT_EQ(seam.indices, (std::vector<uint8_t>{0, kTransparent, kColours - 1}));
  EXPECT_EQ(std::vector<uint8_t>(seam.palette.begin(), seam.palette.begin() + 4),
            (std::vector<uint8_t>{49, 54, 149, 255}));
  EXPECT_EQ(seam.palette[4 * kTransparent + 3], 0);
}

// The ratio scale is symmetric in octaves around a cell changed as much as
// the overall level, clamped at its ends; a cell needs a number before and
// after, and a before above 0.
TEST(ColourScale, PaintsRatiosOnAScaleSymmetricInOctaves) {
  EXPECT_EQ(ratioColour(1), (std::array<uint8_t, 3>{245, 245, 245}));
  EXPECT_EQ(ratioColour(1 / kRatioTop), (std::array<uint8_t, 3>{140, 81, 10}));
  EXPECT_EQ(ratioColour(kRatioTop), (std::array<uint8_t, 3>{1, 102, 94}));
  EXPECT_EQ(ratioColour(100), ratioColour(kRatioTop));
  EXPECT_EQ(ratioColour(0), ratioColour(1 / kRatioTop));
  // Half way along each side in octaves: half way between the colours.
  EXPECT_EQ(ratioColour(std::sqrt(1 / kRatioTop)), (std::array<uint8_t, 3>{193, 163, 128}));
  EXPECT_EQ(ratioColour(std::sqrt(kRatioTop)), (std::array<uint8_t, 3>{123, 174, 170}));
  // Against a level that went down by a half overall.
  const std::vector<float> ratios = cellRatios({100, 0, NAN, 50, 40}, {100, 10, 5, NAN, 20}, 0.5);
  ASSERT_EQ(ratios.size(), 5u);
  EXPECT_FLOAT_EQ(ratios[0], 2.0f);
  for (const size_t k : {1u, 2u, 3u}) EXPECT_TRUE(std::isnan(ratios[k])) << k;
  const IndexedImage image = ratioImage(ratios, 5, 1);
  EXPECT_EQ(image.indices, (std::vector<uint8_t>{kColours - 1, kTransparent, kTransparent,
                                                 kTransparent, (kColours - 1) / 2}));
}

TEST(SvgChart, DrawsOnePointPerEvaluationAndEscapesText) {
  const std::string chart = fitChart({{0.5, 10}, {1.5, 4}, {1.0, 5}}, {1.5, 4}, 12);
  size_t circles = 0;
  for (size_t at = chart.find("class=\"evaluation\""); at != std::string::npos;
       at = chart.find("class=\"evaluation\"", at + 1)) {
    ++circles;
  }
  EXPECT_EQ(circles, 3u);
  EXPECT_NE(chart.find("class=\"chosen\""), std::string::npos);
  EXPECT_EQ(escapeHtml("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
}

}  // namespace
