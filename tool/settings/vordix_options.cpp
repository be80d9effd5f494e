/*
 * Describes the command line's options as one table, from which the scan, the value checks, the
 * usage text and the -qc record are all driven. findOptionalArgs calls a row's take while it walks
 * the words; checkArgs later calls check on the texts it kept, after the thresholds have passed.
 * Both store into the globals of run_settings, and recordedOptions reads them back from there. A
 * value stored by a check function therefore holds its default until checkArgs has run.
 */
#include "settings/vordix_options.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "KELDARO_LiDAR.h"
#include "base/console.h"
#include "base/thread_pool.h"
#include "settings/run_settings.h"

namespace {

// The position of a name is the number kept in _gainRobustWeights, so the order has to stay none
// 0, tukey 1, huber 2. checkRobust turns a name into its position and the -robust row turns it
// back for the record.
constexpr const char* kRobustNames[] = {"none", "tukey", "huber"};

// Stores the value as well as testing it, since the -e row has no take function. The range test
// comes after the store, and a refused value ends the run.
void checkRangeExponent(const char* text) {
  {
    // The inner block ends the life of this object before the range test, which has a message of
    // its own.
    const ErrorOnExit explained("Invalid argument value (" + std::string(text) +
                                "): -e takes a number from 0 to 6");
    check_numeric_argument(text);
  }
  _gainRangeExponent = std::atof(text);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // The bounds themselves, 0 and 6, are accepted.
  if (!(_gainRangeExponent >= 0 && _gainRangeExponent <= 6)) {
    fail("\nRange exponent of the gain model (-e) should lie between 0 and 6. You specified %s\n",
         text);
  }
}

// The match is exact and case-sensitive: Cos is refused. Giving curve sets the default explicitly,
// so the setting is written whichever valid word comes.
void checkIncidence(const char* text) {
  const bool cosine = std::strcmp(text, "cos") == 0;
  if (!cosine && std::strcmp(text, "curve") != 0) {
    fail(
        "\nIncidence term of the gain model (-incidence) should be curve or cos. You specified "
        "%s\n",
        text);
  }
  _gainIncidenceCosine = cosine;
}

void checkKnots(const char* text) {
  {
    const ErrorOnExit explained("Invalid argument value (" + std::string(text) +
                                "): -knots takes a number of degrees from 1 to 45");
    check_numeric_argument(text);
  }
  // Fractions are kept, so 2.5 gives knots 2.5 degrees apart; 1 and 45 are still accepted.
  _gainKnotSpacing = std::atof(text);
  if (!(_gainKnotSpacing >= 1 && _gainKnotSpacing <= 45)) {
    fail(
        "\nKnot spacing of the angle curve (-knots) should lie between 1 and 45 degrees. You "
        "specified %s\n",
        text);
  }
}

void checkRobust(const char* text) {
  // -1 marks no match and must be caught before the cast below, which would make it 255. For huber
  // the loop leaves 2.
  int chosen = -1;
  for (int w = 0; w < 3; ++w) {
    if (std::strcmp(text, kRobustNames[w]) == 0) chosen = w;
  }
  if (chosen < 0) {
    fail(
        "\nWeights of the gain model (-robust) should be tukey, huber or none. You specified "
        "%s\n",
        text);
  }
  _gainRobustWeights = static_cast<uint8_t>(chosen);
}

// -olas and -olaz each name the one form of every output: both together ask
// for two.
void takeOutputForm(OutputForm form) {
  // Giving the same option twice passes, while the two different ones fail in either order. The
  // test relies on _outputForm being kAsInput before the scan, so a further scan in the same
  // process needs resetRunSettings first.
  if (_outputForm != OutputForm::kAsInput && _outputForm != form) {
    fail("\nOptions -olas and -olaz ask for different forms of the outputs: give one of them\n");
  }
  _outputForm = form;
}

// The -qc record names -across only where it is given, so that the record of
// a run without it stays as it was.
constexpr const char* kAcrossKey = "across";

// A plain whole number from 1 to kMaxThreads, else 0 (checkThreads then
// refuses it).
void takeThreads(const char* text) {
  uint64_t threads = 0;
  // The loop stops as soon as the number exceeds kMaxThreads, so a long row of digits cannot
  // overflow. The text 12 goes 0, 1, 12; the texts 4x, -4 and 2.0 meet a character that is no
  // digit and give 0, and so does an empty text.
  for (const char* c = text; *c != '\0' && threads <= kMaxThreads; ++c) {
    if (*c < '0' || *c > '9') {
      threads = 0;
      break;
    }
    threads = threads * 10 + static_cast<uint64_t>(*c - '0');
  }
  // Too large a number becomes 0 as well, the same value as when the option is absent;
  // checkThreads, which runs only for a given option, tells the two apart.
  _threadCount = threads <= kMaxThreads ? static_cast<uint32_t>(threads) : 0;
}

void checkThreads(const char* text) {
  const std::string limit = std::to_string(kMaxThreads);
  {
    const ErrorOnExit explained("Invalid argument value (" + std::string(text) +
                                "): -threads takes a whole number from 1 to " + limit);
    check_numeric_argument(text);
  }
  // The text is read again instead of trusting _threadCount, because the run may have started its
  // threads since the scan and put a default count in place of a 0.
  takeThreads(text);
  if (_threadCount == 0) {
    fail("\nNumber of threads (-threads) should be a whole number from 1 to %s. You specified %s\n",
         limit.c_str(), text);
  }
}

// The fields of a row are its texts, take, check, whether it needs -gains, its record key and the
// function that reads the recorded value. An option without a value must have a take function,
// since the scan calls it without a null test; one with a value may leave it null and store in
// check. A row with a record key needs the reading function too. The order of the rows is the
// order of the usage lines, the value checks and the record.
const VordixOptionRow kRows[] = {
    {{.word = "-tr", .help = "truncate normalized intensities within the [1,255] range"},
     [](const char*) { _truncateIntensityFlag = 0; },
     nullptr,
     false,
     "truncate",
     [] { return RecordedOption(_truncateIntensityFlag == 0); }},
    {{.word = "-n", .help = "no normalization; only compute normalization parameters"},
     [](const char*) { _skipNormalizationFlag = 0; },
     nullptr,
     false,
     "no_normalization",
     [] { return RecordedOption(_skipNormalizationFlag == 0); }},
    {{.word = "-gains",
      .help = "fit flight-line and return-class gains and an incidence\nterm; normalize with them"},
     [](const char*) { _fitGainsFlag = true; },
     nullptr,
     false,
     "gains",
     [] { return RecordedOption(_fitGainsFlag); }},
    {{.word = "-e",
      .value = "VALUE",
      .help = "range exponent of the gain model, 0 to 6; default 2"},
     nullptr,
     checkRangeExponent,
     true,
     "gain_range_exponent",
     [] { return RecordedOption(_gainRangeExponent); }},
    {{.word = "-incidence",
      .value = "FORM",
      .help = "angle curve (default) or cos(angle)^-k",
      .shown = "curve|cos"},
     nullptr,
     checkIncidence,
     true,
     "incidence",
     [] { return RecordedOption(std::string(_gainIncidenceCosine ? "cos" : "curve")); }},
    {{.word = "-knots",
      .value = "DEG",
      .help = "knot spacing of the angle curve, 1 to 45; default 5"},
     nullptr,
     checkKnots,
     true,
     "knots",
     [] { return RecordedOption(_gainKnotSpacing); }},
    {{.word = "-robust",
      .value = "WEIGHTS",
      .help = "weights of the gain fit; default tukey",
      .shown = "tukey|huber|none"},
     nullptr,
     checkRobust,
     true,
     "robust",
     [] { return RecordedOption(std::string(kRobustNames[_gainRobustWeights % 3])); }},
    {{.word = "-qc", .value = "FILE", .help = "write the model and its pair figures as JSON"},
     [](const char* value) { _qcFileName = value; },
     nullptr,
     false,
     "qc",
     [] { return RecordedOption(_qcFileName); }},
    {{.word = "-html", .value = "FILE", .help = "write a QC page: report, fit, images, histogram"},
     [](const char* value) { _htmlFileName = value; },
     nullptr,
     false,
     "html",
     [] { return RecordedOption(_htmlFileName); }},
    {{.word = "-tmp",
      .value = "DIR",
      .help = "folder for the temporary files; default the working folder"},
     [](const char* value) { _tempFolder = value; },
     nullptr,
     false,
     "tmp",
     [] { return RecordedOption(_tempFolder); }},
    // The form of the outputs is not recorded in -qc's options: the record
    // of a run that does not give them stays as it was.
    {{.word = "-olas", .help = "write the normalized outputs as LAS, also for LAZ inputs"},
     [](const char*) { takeOutputForm(OutputForm::kLas); },
     nullptr,
     false,
     nullptr,
     nullptr},
    {{.word = "-olaz", .help = "write the normalized outputs as LAZ, also for LAS inputs"},
     [](const char*) { takeOutputForm(OutputForm::kLaz); },
     nullptr,
     false,
     nullptr,
     nullptr},
    {{.word = "-across",
      .help = "the listed files are parts of one survey (flight strips or\n"
              "tiles): returns of different files pair too"},
     [](const char*) { _pairAcrossFiles = true; },
     nullptr,
     false,
     kAcrossKey,
     [] { return RecordedOption(_pairAcrossFiles); }},
    // Where the outputs go and what the console shows leave the model and
    // the record as they are: neither is recorded.
    {{.word = "-odir",
      .value = "DIR",
      .help = "folder of the normalized outputs, created if missing;\ndefault beside each input"},
     [](const char* value) { _outputFolder = value; },
     nullptr,
     false,
     nullptr,
     nullptr},
    {{.word = "-q", .help = "print no progress lines; the report and messages stay"},
     [](const char*) { _quietFlag = true; },
     nullptr,
     false,
     nullptr,
     nullptr},
    // Taken at once (the threads start before the values are checked), and
    // not recorded: the results are the same on any number of threads.
    {{.word = "-threads",
      .value = "N",
      .help = "threads to run on; default the CPUs the run may use"},
     takeThreads,
     checkThreads,
     false,
     nullptr,
     nullptr},
};

// Entry k - 1 describes argv[k], and callers index up to position 6 without asking for the size,
// so the six entries and their order must match the words checkThresholds reads: MAXDIST is
// argv[3], MAXTIME argv[6].
const PositionalArgument kPositional[] = {
    {"LIST", "ASCII file w/ list of LAS files"},
    {"TRAJECTORY", "Laser trajectory data in X, Y, Z, T space-delimited ASCII"},
    {"MAXDIST", "Max distance, in 3D, of returns forming a pair"},
    {"RADIUS", "Radius, in 2D, when searching for pairs of returns"},
    {"MINTIME", "Min time difference between scanning swaths"},
    {"MAXTIME", "Max time difference between scanning swaths"},
};

}  // namespace

// The span refers to a static array, so rows stay valid for the whole process, and
// findOptionalArgs can get a row's index by subtracting the start of the table from its address.
std::span<const VordixOptionRow> vordixOptionTable() { return kRows; }

std::span<const PositionalArgument> vordixPositionalArguments() { return kPositional; }

// These words have no row in the table, so code that asks whether a word belongs to the tool has
// to test both, as optionWord does.
bool isInformationWord(std::string_view word) {
  return word == "-h" || word == "--help" || word == "--version";
}

// To be called after checkArgs, as -e, -incidence, -knots and -robust are stored only there;
// earlier the list would show their defaults. Options that were not given are listed too, with
// their current values, except -across.
std::vector<std::pair<std::string, RecordedOption>> recordedOptions() {
  std::vector<std::pair<std::string, RecordedOption>> options;
  for (const VordixOptionRow& row : kRows) {
    if (row.recordKey == nullptr) continue;
    // Compares addresses, not text: it works because the -across row holds this same constant, and
    // a literal written into the row instead might not match.
    if (row.recordKey == kAcrossKey && !_pairAcrossFiles) continue;
    options.emplace_back(row.recordKey, row.recorded());
  }
  return options;
}
