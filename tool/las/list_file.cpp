#include "las/list_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <utility>

#include "KELDARO_LiDAR.h"
#include "base/console.h"
#include "base/file.h"
#include "base/output_paths.h"
#include "base/text_words.h"
#include "las/las_classification.h"
#include "las/las_input.h"
#include "las/laz_input.h"
#include "settings/run_settings.h"

namespace {
constexpr size_t kMaxListedFiles = 65535;

std::string withoutLastFour(const std::string& name) {
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}
}  // namespace

namespace {

[[noreturn]] void tooManyNames(const char* listName) {
  fail("\nList file %s names more than %zu LAS files\n", listName, kMaxListedFiles);
}

void readWords(std::FILE* f, const char* listName, std::vector<std::string>& names) {
  WordReader words(f);
  std::string word;
  while (words.next(word)) {
    if (names.size() == kMaxListedFiles) tooManyNames(listName);
    names.push_back(word);
  }
  if (words.failed()) fail("\nCannot read input ASCII file %s\n", listName);
}

// The LAS files of a folder, sorted by name; none when it cannot be read.
bool readFolder(const std::string& folder, const char* listName, std::vector<std::string>& names) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return false;
  std::vector<std::string> found;
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string entry = e->d_name;
    if (!(endsWithNoCase(entry, ".las") || endsWithNoCase(entry, ".laz")) ||
        endsWithNoCase(entry, "_normi.las") || endsWithNoCase(entry, "_normi.laz")) {
      continue;
    }
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + entry;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (found.size() == kMaxListedFiles) tooManyNames(listName);
    found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  names = std::move(found);
  return true;
}

}  // namespace

std::vector<std::string> readListedNames(const char* listName) {
  std::vector<std::string> names;
  struct stat st {};
  if (std::string_view(listName) == "-") {
    readWords(stdin, listName, names);
  } else if (::stat(listName, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!readFolder(listName, listName, names)) {
      fail("\nCannot open input ASCII file %s for reading\n", listName);
    }
  } else {
    File list(std::fopen(listName, "r"), &std::fclose);
    if (!list) fail("\nCannot open input ASCII file %s for reading\n", listName);
    readWords(list.get(), listName, names);
  }
  if (names.empty()) fail("\nInvalid contents in %s\n", listName);
  _fileCount = static_cast<uint16_t>(names.size());
  return names;
}

std::string raiNameFor(const std::string& lasName) {
  const std::string name = "tmp_RAI_" + withoutLastFour(lasName) + ".dat";
  if (_tempFolder.empty()) return name;
  return _tempFolder + (_tempFolder.back() == '/' ? "" : "/") + name;
}

std::string normalizedNameFor(const std::string& lasName) {
  const bool laz = _outputForm == OutputForm::kAsInput ? isLazName(lasName)
                                                       : _outputForm == OutputForm::kLaz;
  const std::string name = withoutLastFour(lasName) + (laz ? "_NormI.laz" : "_NormI.las");
  if (_outputFolder.empty()) return name;
  const size_t slash = name.rfind('/');
  return _outputFolder + (_outputFolder.back() == '/' ? "" : "/") +
         (slash == std::string::npos ? name : name.substr(slash + 1));
}

namespace {

// A listed LAZ file: the checks check_las makes of a LAS file before it
// reads it, with its messages, then those of the decoded LAS header.
void validateLazFile(const std::string& name) {
  const char* n = name.c_str();
  int16_t access = 0;
  const std::string printed = passOnPrinted([&] {
    access = file_access(n);
    if (access < 0) error_msg(1, n);
  });
  if (access < 0) failWithErrorLine(printed);
  struct stat st {};
  const bool known = ::stat(n, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) fail("\n%s is a directory, not a LAS file\n", n);
  // A named pipe or a device would block the read or never end.
  if (!known || !S_ISREG(st.st_mode)) fail("\n%s is not a regular file\n", n);
  LasInput in;
  const std::string refusal = tryOpenLasInput(name, "\nCannot open %s for reading as raw bytes\n", in);
  if (!refusal.empty()) fail("%s", refusal.c_str());
  const LAS12Header& h = in.header;
  if (h.VersionMajor != 1 || h.VersionMinor > 4) {
    fail("\nCannot handle las files of version %u.%u\n", static_cast<unsigned>(h.VersionMajor),
         static_cast<unsigned>(h.VersionMinor));
  }
  // LAS 1.3 and 1.4 were classified on opening; of the earlier versions
  // only formats 1 and 3 carry a GPS time.
  if (h.VersionMinor <= 2 && h.PointDataFormatID != 1 && h.PointDataFormatID != 3) {
    fail("File %s does not contain GPS information [required]\n", n);
  }
}

}  // namespace

void init_pairInfo(const std::vector<std::string>& names) {
  try {
    _pairInfo.assign(names.size(), pairStruct{});
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for return pair information structure");
  }
  for (size_t k = 0; k < names.size(); ++k) {
    pairStruct& entry = _pairInfo[k];
    entry.nPairs = 0;
    entry.meanRange = -1.0;
    entry.LASName = names[k];
    entry.RAIName = raiNameFor(entry.LASName);
  }
}

void readValidatedList(const char* listName) {
  const std::vector<std::string> names = readListedNames(listName);
  init_pairInfo(names);
  check_las_4_GPSTime(names);
}

void check_las_4_GPSTime(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (isLazName(name)) {
      validateLazFile(name);
      continue;
    }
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
  // Writing one file's output must never destroy an input not yet read, nor
  // another file's output (inputs of one name in two folders, with -odir).
  std::map<std::string, std::string> outputs;
  for (const pairStruct& entry : _pairInfo) {
    const std::string output = normalizedNameFor(entry.LASName);
    const auto [other, added] = outputs.emplace(resolvedPath(output), entry.LASName);
    if (!added) {
      fail("\nOutput file %s would be written for both %s and %s\n", output.c_str(),
           other->second.c_str(), entry.LASName.c_str());
    }
    struct stat st {};
    const bool exists = ::stat(output.c_str(), &st) == 0;
    if (names.count(output) != 0 || (exists && files.count({st.st_dev, st.st_ino}) != 0)) {
      fail("\nOutput file %s of %s would overwrite a listed input file\n", output.c_str(),
           entry.LASName.c_str());
    }
  }
}
