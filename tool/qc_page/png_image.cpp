#include "qc_page/png_image.h"

#include <png.h>

#include <cstring>

std::vector<unsigned char> encodePng(const IndexedImage& image) {
  const size_t entries = image.palette.size() / 4;
  if (image.width == 0 || image.height == 0 || entries == 0 || entries > 256 ||
      image.palette.size() % 4 != 0 ||
      image.indices.size() != static_cast<size_t>(image.width) * image.height) {
    return {};
  }
  for (const uint8_t index : image.indices) {
    if (index >= entries) return {};
  }
  png_image description;
  std::memset(&description, 0, sizeof description);
  description.version = PNG_IMAGE_VERSION;
  description.width = image.width;
  description.height = image.height;
  description.format = PNG_FORMAT_RGBA_COLORMAP;
  description.colormap_entries = static_cast<png_uint_32>(entries);
  // Speed before size: the images of a large survey are compressed in a
  // fraction of the time, at a somewhat larger page.
  description.flags = PNG_IMAGE_FLAG_FAST;
  // Written once into room for the largest PNG this image can make (the
  // library's bound), then cut to size.
  std::vector<unsigned char> out(PNG_IMAGE_PNG_SIZE_MAX(description));
  png_alloc_size_t size = out.size();
  if (!png_image_write_to_memory(&description, out.data(), &size, 0, image.indices.data(), 0,
                                 image.palette.data())) {
    return {};
  }
  out.resize(size);
  return out;
}

std::string base64(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    const uint32_t group = uint32_t{bytes[i]} << 16 | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    out += kDigits[group >> 18 & 63];
    out += kDigits[group >> 12 & 63];
    out += left > 1 ? kDigits[group >> 6 & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}
