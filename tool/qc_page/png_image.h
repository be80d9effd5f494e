// The QC page's images: RGBA pixels encoded as PNG (libpng) and embedded in
// the page as base64 data.
#ifndef VORDIX_PNG_IMAGE_H
#define VORDIX_PNG_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

// One byte a pixel, row by row from the top, naming an entry of the
// palette: up to 256 colours of four bytes (red, green, blue, alpha).
// A quarter of the bytes of RGBA pixels for zlib to compress.
struct IndexedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> palette;
};

// The PNG file of image; empty when libpng refuses it (or the sizes do not
// match).
std::vector<unsigned char> encodePng(const IndexedImage& image);

// RFC 4648 base64 of bytes, with padding.
std::string base64(const std::vector<unsigned char>& bytes);

#endif
