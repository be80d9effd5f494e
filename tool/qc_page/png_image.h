// The QC page's images: RGBA pixels encoded as PNG (libpng) and embedded in
// the page as base64 data.
#ifndef VORDIX_PNG_IMAGE_H
#define VORDIX_PNG_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

// Four bytes a pixel (red, green, blue, alpha), row by row from the top.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The PNG file of image; empty when libpng refuses it.
std::vector<unsigned char> encodePng(const RgbaImage& image);

// RFC 4648 base64 of bytes, with padding.
std::string base64(const std::vector<unsigned char>& bytes);

#endif
