#include "qc_page/page_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/console.h"
#include "base/file.h"
#include "base/output_paths.h"
#include "base/temp_files.h"
#include "base/warning.h"
#include "gain/gain_fit.h"
#include "gain/pair_differences.h"
#include "las/list_file.h"
#include "model/exponent_search.h"
#include "qc_page/html_page.h"
#include "raster/file_images.h"
#include "settings/run_settings.h"

namespace {

// A failure of the page: one line on standard error, the message on
// standard output, status -1.
[[noreturn]] void failPage(const std::string& reason, const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "error: -html %s: %s\n", _htmlFileName.c_str(), reason.c_str());
  fail(message, _htmlFileName.c_str());
}

std::string commandLine(int argc, char** argv) {
  std::string s;
  for (int k = 0; k < argc; ++k) {
    const std::string word = argv[k];
    if (k > 0) s += ' ';
    const bool plain = !word.empty() && word.find_first_of(" \t'\"\\$") == std::string::npos;
    s += plain ? word : "'" + word + "'";
  }
  return s;
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return buf;
}

}  // namespace

void checkPagePath(std::vector<RunFile> files) {
  if (_htmlFileName.empty()) return;
  if (!_qcFileName.empty()) files.push_back({_qcFileName, "the -qc file " + _qcFileName});
  if (const RunFile* file = clashingRunFile(_htmlFileName, files)) {
    failPage("names " + file->role + "; give the page another name",
             "\nQC page %s would overwrite an input or an output of the run\n");
  }
}

void writeQcPage(int argc, char** argv) {
  const PageContent content{commandLine(argc, argv),
                            utcNow(),
                            &_pairInfo,
                            _allPairs,
                            _meanRange,
                            _preNormIntensityVar,
                            _postNormIntensityVar,
                            _normFactor,
                            &runWarnings(),
                            &searchPoints(),
                            _fitGainsFlag ? &gainModel() : nullptr,
                            &seamFigures(),
                            &fileImages()};
  const std::string page = qcPage(content);
  std::string temporary = _htmlFileName + ".partial.XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    failPage("cannot create a file in its folder", "\nCannot open QC page %s for writing\n");
  }
  addPendingFile(temporary);
  File out(::fdopen(fd, "w"), &std::fclose);
  if (!out) ::close(fd);
  // The permissions of any new file (mkstemp gives its own to the owner alone).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const bool written = out && std::fwrite(page.data(), 1, page.size(), out.get()) == page.size() &&
                       std::fclose(out.release()) == 0 &&
                       ::chmod(temporary.c_str(), 0666 & ~mask) == 0 &&
                       std::rename(temporary.c_str(), _htmlFileName.c_str()) == 0;
  if (!written) {
    std::remove(temporary.c_str());
    failPage("the page could not be written", "\nFailed to write QC page %s\n");
  }
  forgetPendingFile(temporary);
}
