#include "las/list_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <set>
#include <utility>

#include "KELDARO_LiDAR.h"
#include "base/console.h"
#include "base/file.h"
#include "base/text_words.h"
#include "las/las_classification.h"
#include "settings/run_settings.h"

namespace {
constexpr size_t kMaxListedFiles = 65535;

std::string withoutLastFour(const std::string& name) {
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}
}  // namespace

void countListedFiles(std::FILE* f, const char* listName) {
  WordReader words(f);
  std::string word;
  size_t count = 0;
  while (words.next(word)) {
    if (++count > kMaxListedFiles) {
      fail("\nList file %s names more than %zu LAS files\n", listName, kMaxListedFiles);
    }
  }
  if (words.failed()) fail("\nCannot read input ASCII file %s\n", listName);
  if (count == 0) fail("\nInvalid contents in %s\n", listName);
  _fileCount = static_cast<uint16_t>(count);
}

std::string raiNameFor(const std::string& lasName) {
  const std::string name = "tmp_RAI_" + withoutLastFour(lasName) + ".dat";
  if (_tempFolder.empty()) return name;
  return _tempFolder + (_tempFolder.back() == '/' ? "" : "/") + name;
}

std::string normalizedNameFor(const std::string& lasName) {
  return withoutLastFour(lasName) + "_NormI.las";
}

void init_pairInfo(std::FILE* f) {
  try {
    _pairInfo.assign(_fileCount, pairStruct{});
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for return pair information structure");
  }
  std::rewind(f);
  WordReader words(f);
  for (pairStruct& entry : _pairInfo) {
    entry.nPairs = 0;
    entry.meanRange = -1.0;
    words.next(entry.LASName);
    entry.RAIName = raiNameFor(entry.LASName);
  }
}

void readValidatedList(const char* listName) {
  File list(std::fopen(listName, "r"), &std::fclose);
  if (!list) fail("\nCannot open input ASCII file %s for reading\n", listName);
  countListedFiles(list.get(), listName);
  std::rewind(list.get());
  init_pairInfo(list.get());
  std::rewind(list.get());
  check_las_4_GPSTime(list.get());
}

void check_las_4_GPSTime(std::FILE* f) {
  std::rewind(f);
  WordReader words(f);
  std::string name;
  while (words.next(name)) {
    // LAS 1.3 and 1.4, which the library refuses, are classified by the tool.
    if (validateLaterLas(name)) continue;
    int16_t code = 0;
    const std::string printed = passOnPrinted([&] { code = check_las(name.c_str()); });
    if (code == 1 || code == 3 || code == 5 || code == 7) {
      fail("File %s does not contain GPS information [required]\n", name.c_str());
    }
    // check_las has printed why the file was rejected; a compressed file gets
    // its explanation in plain words (the library prints the raw format byte).
    if (code < 0) {
      const std::string compressed = compressedLegacyLas(name);
      failWithErrorLine(compressed.empty() ? printed : compressed);
    }
    if (code == 0) {
      fail(
          "\nFile %s declares a point format that its LAS version does not define, "
          "so it carries no GPS time [required]\n",
          name.c_str());
    }
  }
  std::rewind(f);
}

namespace {

// The names and the files on disk of the list; ends the run at the first
// file listed twice.
void collectListedFiles(std::set<std::string>& names, std::set<std::pair<dev_t, ino_t>>& files) {
  for (const pairStruct& entry : _pairInfo) {
    struct stat st {};
    const bool known = ::stat(entry.LASName.c_str(), &st) == 0;
    if (!names.insert(entry.LASName).second ||
        (known && !files.insert({st.st_dev, st.st_ino}).second)) {
      failWithErrorLine(passOnPrinted([&] { error_msg(3, entry.LASName.c_str()); }));
    }
  }
}

}  // namespace

void refuseFilesListedTwice() {
  std::set<std::string> names;
  std::set<std::pair<dev_t, ino_t>> files;
  collectListedFiles(names, files);
}

void checkListedNames() {
  // A file listed twice (by the same name or through another path to it)
  // would be paired twice and its RAI file overwritten.
  std::set<std::string> names;
  std::set<std::pair<dev_t, ino_t>> files;
  collectListedFiles(names, files);
  if (_skipNormalizationFlag == 0) return;
  // Writing one file's output must never destroy an input not yet read.
  for (const pairStruct& entry : _pairInfo) {
    const std::string output = normalizedNameFor(entry.LASName);
    struct stat st {};
    const bool exists = ::stat(output.c_str(), &st) == 0;
    if (names.count(output) != 0 || (exists && files.count({st.st_dev, st.st_ino}) != 0)) {
      fail("\nOutput file %s of %s would overwrite a listed input file\n", output.c_str(),
           entry.LASName.c_str());
    }
  }
}
