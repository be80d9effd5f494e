#include "trajectory/trajectory.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "KELDARO_LiDAR.h"
#include "base/console.h"
#include "base/text_words.h"
#include "base/warning.h"
#include "trajectory/trajectory_text.h"

namespace {

// Ends the run when one coordinate (picked by member) holds one value only.
void checkRange(const std::vector<refDataStruct>& rd, double refDataStruct::*member, char axis,
                const char* refdatafile, double* minOut = nullptr, double* maxOut = nullptr) {
  // The extremes start from the first record, so that values of any
  // magnitude (adjusted standard GPS times above 10^8, coordinates in
  // millimetres) give the true span.
  double minimum = rd.front().*member;
  double maximum = minimum;
  for (const refDataStruct& r : rd) {
    const double v = r.*member;
    if (v > maximum) maximum = v;
    if (v < minimum) minimum = v;
  }
  if (maximum == minimum) fail("\nData range of %c in %s is zero\n", axis, refdatafile);
  if (minOut != nullptr) *minOut = minimum;
  if (maxOut != nullptr) *maxOut = maximum;
}

void warnAboutWords(const char* refdatafile, uint64_t count, const std::string& first,
                    uint64_t line, bool commas) {
  warn(
      "%s: %llu words are not numbers (the first, \"%s\", on line %llu) and were read as 0 or as "
      "the number they begin with; the words are taken four at a time as X Y Z T, so a title "
      "line or a comment shifts every record after it: remove them%s",
      refdatafile, static_cast<unsigned long long>(count), oneLine(first).c_str(),
      static_cast<unsigned long long>(line),
      commas ? "; the file holds commas: separate the values by blanks, not commas" : "");
}

bool strictlyIncreasingTimes(const std::vector<refDataStruct>& rd) {
  for (size_t i = 1; i < rd.size(); ++i) {
    if (!(rd[i - 1].T < rd[i].T)) return false;
  }
  return true;
}

// The trajectory's text read whole; ends the run when it cannot be read,
// holds no record, too many, or a value that is not a finite number.
TrajectoryText readCheckedText(std::FILE* fref, const char* refdatafile) {
  // The time sort carries 32-bit signed indices.
  constexpr uint64_t kMaxRecords = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  TrajectoryText text;
  try {
    text = readTrajectoryText(fref, kMaxRecords);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for reference data");
  }
  if (text.readFailed) fail("\nCannot read ASCII file with reference data %s\n", refdatafile);
  if (text.records.empty()) {
    fail("\nReference data file %s holds no complete X Y Z T record\n", refdatafile);
  }
  if (text.tooMany) {
    fail("\nReference data file %s holds more records than can be handled\n", refdatafile);
  }
  // A value that is not a finite number ("nan", "inf") would spoil the time
  // order and every position interpolated next to it.
  if (text.notFinite) {
    fail("\nValue %s of record %zu in %s is not a finite number\n", text.firstNotFiniteText.c_str(),
         static_cast<size_t>(text.firstNotFinite / 4 + 1), refdatafile);
  }
  return text;
}

// The records of rd in time order; rd is left empty. A trajectory already
// in strictly increasing time order (as loggers write it) is its own sorted
// order, the only one: the sort is skipped. Equal times go through the
// sort, which decides their order.
std::vector<refDataStruct> sortedByTime(std::vector<refDataStruct>& rd) {
  const size_t n = rd.size();
  std::vector<refDataStruct> sorted;
  if (strictlyIncreasingTimes(rd)) {
    sorted.swap(rd);
    return sorted;
  }
  std::vector<int32_t> index;
  {
    std::vector<double> times;
    try {
      times.resize(n);
    } catch (const std::bad_alloc&) {
      // "/n" and, below, "memore" are kept as the tool has printed them:
      // scripts match its messages letter for letter
      // (tests/unit/tool/trajectory/sort_allocation_test.cpp).
      failLine("/nFailed to allocate memory for the reference time vector");
    }
    for (size_t i = 0; i < n; ++i) times[i] = rd[i].T;
    try {
      index.resize(n);
    } catch (const std::bad_alloc&) {
      failLine("\nCannot allocate memore for time index vector");
    }
    for (size_t i = 0; i < n; ++i) index[i] = static_cast<int32_t>(i);
    d_quicksort(times.data(), static_cast<int32_t>(n), index.data());
  }

  try {
    sorted.resize(n);
  } catch (const std::bad_alloc&) {
    failLine("\nCannot allocate memory for sorted reference (aircraft) time data");
  }
  for (size_t i = 0; i < n; ++i) sorted[i] = rd[static_cast<size_t>(index[i])];
  std::vector<refDataStruct>().swap(rd);
  return sorted;
}

}  // namespace

std::vector<refDataStruct> sort_reference_data_by_time(std::FILE* fref, const char* refdatafile) {
  TrajectoryText text = readCheckedText(fref, refdatafile);
  _refDataRecords = static_cast<uint32_t>(text.records.size());
  _rd = std::move(text.records);
  // Words that are not numbers read as 0 (or as the number they begin with);
  // the first of them is shown with its line.
  if (text.notNumbers > 0) {
    warnAboutWords(refdatafile, text.notNumbers, text.firstNotNumberText,
                   lineOfWord(fref, text.firstNotNumber), text.commas);
  }
  checkRange(_rd, &refDataStruct::X, 'X', refdatafile);
  checkRange(_rd, &refDataStruct::Y, 'Y', refdatafile);
  checkRange(_rd, &refDataStruct::Z, 'Z', refdatafile);
  checkRange(_rd, &refDataStruct::T, 'T', refdatafile, &_refTimeMin, &_refTimeMax);
  std::vector<refDataStruct> sorted = sortedByTime(_rd);

  std::printf("                Reference Data             \n");
  std::printf("-------------------------------------------\n");
  std::printf("File: %s\n", refdatafile);
  std::printf("Records:      %9d\n", static_cast<int>(_refDataRecords));
  std::printf("Minimum Time: %16.6f\n", _refTimeMin);
  std::printf("Maximum Time: %16.6f\n\n", _refTimeMax);
  return sorted;
}
