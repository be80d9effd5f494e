/*
 * Keeps the run's QC results in file-scope state: one set of images per table entry, and two
 * accumulators merged under a shared mutex. The readers return references without taking the lock,
 * so reading belongs after the last add.
 */
#include "raster/file_images.h"

#include <mutex>

#include "settings/run_settings.h"

namespace {

std::vector<FileImages> images;
LineTallies tallies;
LinePairSeams pairSeams;
std::mutex talliesMutex;  // and pairSeams

}  // namespace

bool imagesWanted() { return !_htmlFileName.empty(); }

bool lineTalliesWanted() { return imagesWanted() || !_qcFileName.empty(); }

FileImages& fileImagesOf(uint16_t LASID) {
  // Growing may move the elements, so references handed out earlier do not survive it.
  if (images.size() < _pairInfo.size()) images.resize(_pairInfo.size());
  return images[LASID];
}

const std::vector<FileImages>& fileImages() { return images; }

void addLineTallies(const LineTallies& file) {
  const std::lock_guard<std::mutex> lock(talliesMutex);
  tallies.merge(file);
}

const LineTallies& lineTallies() { return tallies; }

void addLinePairSeams(const LinePairSeams& file) {
  const std::lock_guard<std::mutex> lock(talliesMutex);
  pairSeams.merge(file);
}

const LinePairSeams& linePairSeams() { return pairSeams; }

void forgetFileImages() {
  images.clear();
  tallies = LineTallies{};
  pairSeams = LinePairSeams{};
}
