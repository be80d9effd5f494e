#include "raster/file_images.h"

#include "settings/run_settings.h"

namespace {

std::vector<FileImages> images;

}  // namespace

bool imagesWanted() { return !_htmlFileName.empty(); }

FileImages& fileImagesOf(uint16_t LASID) {
  if (images.size() < _pairInfo.size()) images.resize(_pairInfo.size());
  return images[LASID];
}

const std::vector<FileImages>& fileImages() { return images; }

void forgetFileImages() { images.clear(); }
