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
  RgbaImage image{3, 2, {}};
  for (uint8_t v = 0; v < 24; ++v) image.pixels.push_back(static_cast<uint8_t>(v * 11));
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
  EXPECT_EQ(pixels, image.pixels);
  // An image whose pixels do not match its size is refused.
  EXPECT_TRUE(encodePng(RgbaImage{3, 3, image.pixels}).empty());
  EXPECT_TRUE(encodePng(RgbaImage{}).empty());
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
  } cases[] = {{-5, 0}, {2, 0}, {50, 128}, {98, 255}, {1e9, 255}};
  for (const auto& c : cases) EXPECT_EQ(greyLevel(c.value, s), c.grey) << c.value;
  EXPECT_EQ(greyLevel(7, Stretch{7, 7}), 128);
  EXPECT_EQ(percentileStretch({NAN, NAN}, 2, 98).high, 0.0);

  // The seam scale: blue where the lines agree, red from its top on; empty
  // cells transparent.
  EXPECT_EQ(seamColour(0), (std::array<uint8_t, 3>{49, 54, 149}));
  EXPECT_EQ(seamColour(kSeamTop), (std::array<uint8_t, 3>{165, 0, 38}));
  EXPECT_EQ(seamColour(3 * kSeamTop), seamColour(kSeamTop));
  const RgbaImage seam = seamImage({0.0f, NAN}, 2, 1);
  EXPECT_EQ(seam.pixels, (std::vector<uint8_t>{49, 54, 149, 255, 0, 0, 0, 0}));
}

TEST(SvgChart, DrawsOnePointPerEvaluationAndEscapesText) {
  const std::string chart = fitChart({{0.5, 10}, {1.5, 4}, {1.0, 5}}, {1.5, 4});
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
