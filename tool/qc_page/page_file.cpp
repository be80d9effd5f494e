/*
 * Checks the name of the HTML page before the run's work starts and puts the finished page in
 * place after it. checkPagePath ends the run on a clashing or unusable name. writeQcPage later
 * gathers the run's shared results into a PageContent, has qcPage turn it into text and hands that
 * to writeFileReplacing. Both take the name from the global _htmlFileName and report trouble
 * through failPage.
 */
#include "qc_page/page_file.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "base/console.h"
#include "base/output_paths.h"
#include "base/protected_output.h"
#include "base/warning.h"
#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/pair_differences.h"
#include "las/list_file.h"
#include "model/exponent_search.h"
#include "qc_page/html_page.h"
#include "raster/file_images.h"
#include "settings/run_settings.h"

namespace {

constexpr const char* kCannotOpen = "\nCannot open QC page %s for writing\n";

// A failure of the page: the message on standard output, one line on
// standard error that gives the reason, status -1.
[[noreturn]] void failPage(const std::string& reason, const char* message) {
  // message serves as the printf format, so it must hold exactly one %s, which takes the page's
  // name.
  std::printf(message, _htmlFileName.c_str());
  failWithErrorLine("-html " + _htmlFileName + ": " + reason);
}

std::string commandLine(int argc, char** argv) {
  std::string s;
  for (int k = 0; k < argc; ++k) {
    const std::string word = argv[k];
    if (k > 0) s += ' ';
    // An argument with a blank, a quote, a backslash or a dollar sign goes between single quotes,
    // so that my file.las reads 'my file.las' as one word. An empty argument becomes '', since it
    // would otherwise leave no trace in the line.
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
  // files is this function's own copy, so the -qc file can join the clash test without changing
  // the caller's list.
  if (!_qcFileName.empty()) files.push_back({_qcFileName, "the -qc file " + _qcFileName});
  if (const RunFile* file = clashingRunFile(_htmlFileName, files)) {
    failPage("names " + file->role + "; give the page another name",
             "\nQC page %s would overwrite an input or an output of the run\n");
  }
  if (const std::string why = whyNotWritable(_htmlFileName); !why.empty()) {
    failPage(why, kCannotOpen);
  }
  if (const std::string why = whyNotReplaceable(_htmlFileName); !why.empty()) {
    failPage(why, kCannotOpen);
  }
}

std::string warningGroupsNote() {
  // With both outputs asked for, the -qc record is the one named.
  if (!_qcFileName.empty()) return "all in the -qc record";
  return _htmlFileName.empty() ? "" : "all on the QC page";
}

void writeQcPage(int argc, char** argv) {
  // The values go in by position, so their order must follow that of PageContent. The two gain
  // entries are null unless the run fitted gains.
  const PageContent content{commandLine(argc, argv),
                            utcNow(),
                            &_pairInfo,
                            _allPairs,
                            _meanRange,
                            _preNormIntensityVar,
                            _postNormIntensityVar,
                            _normFactor,
                            &runWarnings(),
                            warningGroupsNote(),
                            &searchPoints(),
                            _fitGainsFlag ? &gainModel() : nullptr,
                            _fitGainsFlag ? &gainChecks() : nullptr,
                            &seamFigures(),
                            &fileImages(),
                            &lineTallies(),
                            &linePairSeams()};
  const std::string page = qcPage(content);
  if (const int error = writeFileReplacing(_htmlFileName, page, ".partial.XXXXXX"); error != 0) {
    // Its folder was fine before the pairing; one that has gone since is
    // told as then.
    if (const std::string why = whyNotWritable(_htmlFileName); !why.empty()) {
      failPage(why, kCannotOpen);
    }
    failPage(std::string("the page could not be written (") + std::strerror(error) + ")",
             "\nFailed to write QC page %s\n");
  }
}
