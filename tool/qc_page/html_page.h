// The QC page (-html): one self-contained HTML file with the run, the fit,
// the images of every file and the histogram of the pair differences.
#ifndef VORDIX_HTML_PAGE_H
#define VORDIX_HTML_PAGE_H

#include <string>
#include <vector>

#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/pair_differences.h"
#include "model/exponent_search.h"
#include "raster/file_images.h"
#include "settings/record_types.h"

// What the page shows, all of it figures the run already has.
struct PageContent {
  std::string commandLine;
  std::string date;
  const std::vector<pairStruct>* files;
  double allPairs, meanRange, preVariance, postVariance, exponent;
  const std::vector<std::string>* warnings;
  std::string warningsNote;  // where all of a kind told by one line are
  const std::vector<SearchPoint>* search;
  const GainModel* model;    // null without -gains
  const GainChecks* checks;  // null without -gains
  const SeamFigures* seams;
  const std::vector<FileImages>* images;  // by table entry
  const LineTallies* lines;               // every line's, over all files
  const LinePairSeams* linePairs;         // every pair of lines', over all files
};

std::string qcPage(const PageContent& content);

#endif
