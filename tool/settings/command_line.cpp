#include "settings/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "KELDARO_LiDAR.h"
#include "base/console.h"
#include "base/warning.h"
#include "settings/run_settings.h"

namespace {

// The texts given after -e and the gain model's other options, checked by
// checkArgs.
const char* rangeExponentText = nullptr;
const char* incidenceText = nullptr;
const char* knotsText = nullptr;
const char* robustText = nullptr;

// The gain model's options with a value, and where each value goes.
struct ValueOption {
  const char* name;
  const char** text;
};
const ValueOption kGainValueOptions[] = {
    {"-e", &rangeExponentText},
    {"-incidence", &incidenceText},
    {"-knots", &knotsText},
    {"-robust", &robustText},
};

// Says that an option of the gain model does nothing without -gains.
void warnWithoutGains(const char* option, const char* text) {
  if (text != nullptr && !_fitGainsFlag) warn("%s %s has no effect without -gains", option, text);
}
// An option whose value is itself an option ("-qc -n"), and that word.
const char* valueOption = nullptr;
const char* valueWord = nullptr;
std::vector<std::string> words;

// The options, as the usage lists them; value names the value an option takes.
struct Option {
  const char* word;
  const char* value;
};
constexpr Option kOptions[] = {{"-tr", nullptr},       {"-n", nullptr},        {"-gains", nullptr},
                               {"-e", "VALUE"},        {"-incidence", "FORM"}, {"-knots", "DEG"},
                               {"-robust", "WEIGHTS"}, {"-qc", "FILE"},        {"-html", "FILE"},
                               {"-tmp", "DIR"},        {"-h", nullptr},        {"--help", nullptr},
                               {"--version", nullptr}};

const Option* optionNamed(std::string_view word) {
  for (const Option& o : kOptions) {
    if (word == o.word) return &o;
  }
  return nullptr;
}

// A word that begins with a dash but is no number and no option of the tool.
bool unknownOption(std::string_view word) {
  if (word.size() < 2 || word[0] != '-' || optionNamed(word) != nullptr) return false;
  return !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

constexpr const char* kPositionalNames[] = {"LIST",   "TRAJECTORY", "MAXDIST",
                                            "RADIUS", "MINTIME",    "MAXTIME"};

}  // namespace

void findOptionalArgs(int argc, char** argv) {
  for (const ValueOption& option : kGainValueOptions) *option.text = nullptr;
  valueOption = nullptr;
  valueWord = nullptr;
  words.assign(argv, argv + std::max(argc, 0));
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-n") == 0) {
      ++_optionalArgs;
      _skipNormalizationFlag = 0;
    }
    if (std::strcmp(argv[k], "-tr") == 0) {
      ++_optionalArgs;
      _truncateIntensityFlag = 0;
    }
    if (std::strcmp(argv[k], "-gains") == 0) {
      ++_optionalArgs;
      _fitGainsFlag = true;
    }
    // An option with a value takes the next word, whatever it reads; as the
    // last word it does not count, and the count check refuses the line. A
    // value that is itself an option is refused by checkOptionValues.
    const char** text = nullptr;
    for (const ValueOption& option : kGainValueOptions) {
      if (std::strcmp(argv[k], option.name) == 0) text = option.text;
    }
    const bool page = std::strcmp(argv[k], "-html") == 0;
    const bool temp = std::strcmp(argv[k], "-tmp") == 0;
    if (text != nullptr || page || temp || std::strcmp(argv[k], "-qc") == 0) {
      if (k + 1 < argc) {
        _optionalArgs += 2;
        const bool empty = argv[k + 1][0] == '\0';
        if (valueOption == nullptr && (empty || optionNamed(argv[k + 1]) != nullptr)) {
          valueOption = argv[k];
          valueWord = argv[k + 1];
        }
        ++k;
        if (text != nullptr) {
          *text = argv[k];
        } else if (page) {
          _htmlFileName = argv[k];
        } else if (temp) {
          _tempFolder = argv[k];
        } else {
          _qcFileName = argv[k];
        }
      }
    }
  }
}

void checkOptionValues() {
  if (valueOption == nullptr) return;
  if (valueWord[0] == '\0') fail("\nOption %s needs a value, not an empty word\n", valueOption);
  fail("\nOption %s takes a value, but the word after it is the option %s\n", valueOption,
       valueWord);
}

InformationRequest informationRequest(int argc, char** argv) {
  if (argc != 2) return InformationRequest::kNone;
  const std::string_view word = argv[1];
  if (word == "--help" || word == "-h") return InformationRequest::kHelp;
  if (word == "--version") return InformationRequest::kVersion;
  return InformationRequest::kNone;
}

std::string argumentCountProblem(int argc, char** argv) {
  if (argc <= 1) {
    return "no arguments given: the run needs LIST TRAJECTORY MAXDIST RADIUS MINTIME MAXTIME "
           "(see the usage on standard output, or --help)";
  }
  int positional = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string_view word = argv[k];
    if (word.find('=') != std::string_view::npos && word.starts_with("-")) {
      return "unknown option " + std::string(word) +
             ": an option and its value are two words (-qc FILE, -e VALUE)";
    }
    if (unknownOption(word)) {
      return "unknown option " + std::string(word) +
             ": the options are -tr, -n, -gains, -e VALUE, -incidence FORM, -knots DEG, -robust "
             "WEIGHTS "
             "-qc FILE and -html FILE, after the six arguments";
    }
    const Option* option = optionNamed(word);
    if (option == nullptr) {
      ++positional;
    } else if (option->value == nullptr && (word.starts_with("--") || word == "-h")) {
      return std::string(word) + " is a call of its own: LAS_Vordix " + std::string(word);
    } else if (option->value != nullptr) {
      if (k + 1 == argc) return std::string(word) + " needs a value (" + option->value + ")";
      ++k;
    }
  }
  return std::to_string(positional) +
         " arguments where six are needed (LIST TRAJECTORY MAXDIST RADIUS MINTIME MAXTIME), "
         "followed by the options";
}

std::string misplacedOptionHint(int argc, char** argv) {
  for (int k = 1; k < argc && k <= 6; ++k) {
    if (optionNamed(argv[k]) != nullptr) {
      return "the option " + std::string(argv[k]) + " stands at position " + std::to_string(k) +
             ", where " + kPositionalNames[k - 1] +
             " belongs: options go after the six positional arguments";
    }
  }
  return {};
}

const std::vector<std::string>& commandLineWords() { return words; }

void forgetCommandLine() { words.clear(); }

const char* positionalName(int position) {
  return position >= 1 && position <= 6 ? kPositionalNames[position - 1] : "";
}

void checkArgs(char** argv) {
  // Each value is stored before it is tested.
  _maxPairDist = std::atof(argv[3]);
  if (!(_maxPairDist > 0)) {
    fail("\nMax distance between a return pair returns should be positive. You specified %s\n",
         argv[3]);
  }
  _resolution = std::atof(argv[4]);
  if (!(_resolution > 0)) {
    fail("\nRadius used in search for return pairs should be positive. You specified %s\n",
         argv[4]);
  }
  if (_resolution < _maxPairDist) {
    failLine(
        "\nRadius used in search for return pairs should at least equal the max distance "
        "between returns");
  }
  _minTimeBWSwaths = std::atof(argv[5]);
  if (!(_minTimeBWSwaths > 0)) {
    fail("\nSpecified minimum GPS time difference between swaths (%s) should be positive\n",
         argv[5]);
  }
  _maxTimeBWSwaths = std::atof(argv[6]);
  if (!(_maxTimeBWSwaths > 0)) {
    fail("\nSpecified maximum GPS time difference between swaths (%s) should be positive\n",
         argv[6]);
  }
  if (!(_maxTimeBWSwaths > _minTimeBWSwaths)) {
    fail(
        "\nSpecified maximum GPS time between swaths (%s) should be greater than minimum time "
        "(%s)\n",
        argv[6], argv[5]);
  }
  if (rangeExponentText != nullptr) {
    {
      const ErrorOnExit explained("Invalid argument value (" + std::string(rangeExponentText) +
                                  "): -e takes a number from 0 to 6");
      check_numeric_argument(rangeExponentText);
    }
    _gainRangeExponent = std::atof(rangeExponentText);
    if (!(_gainRangeExponent >= 0 && _gainRangeExponent <= 6)) {
      fail("\nRange exponent of the gain model (-e) should lie between 0 and 6. You specified %s\n",
           rangeExponentText);
    }
  }
  if (incidenceText != nullptr) {
    const bool cosine = std::strcmp(incidenceText, "cos") == 0;
    if (!cosine && std::strcmp(incidenceText, "curve") != 0) {
      fail(
          "\nIncidence term of the gain model (-incidence) should be curve or cos. You specified "
          "%s\n",
          incidenceText);
    }
    _gainIncidenceCosine = cosine;
  }
  if (knotsText != nullptr) {
    {
      const ErrorOnExit explained("Invalid argument value (" + std::string(knotsText) +
                                  "): -knots takes a number of degrees from 1 to 45");
      check_numeric_argument(knotsText);
    }
    _gainKnotSpacing = std::atof(knotsText);
    if (!(_gainKnotSpacing >= 1 && _gainKnotSpacing <= 45)) {
      fail(
          "\nKnot spacing of the angle curve (-knots) should lie between 1 and 45 degrees. You "
          "specified %s\n",
          knotsText);
    }
  }
  if (robustText != nullptr) {
    const char* const names[] = {"none", "tukey", "huber"};
    int chosen = -1;
    for (int w = 0; w < 3; ++w) {
      if (std::strcmp(robustText, names[w]) == 0) chosen = w;
    }
    if (chosen < 0) {
      fail(
          "\nWeights of the gain model (-robust) should be tukey, huber or none. You specified "
          "%s\n",
          robustText);
    }
    _gainRobustWeights = static_cast<uint8_t>(chosen);
  }
  for (const ValueOption& option : kGainValueOptions) warnWithoutGains(option.name, *option.text);
  if (!_tempFolder.empty()) {
    struct stat st {};
    if (::stat(_tempFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      fail("\nFolder for temporary files (-tmp) %s is not an existing folder\n",
           _tempFolder.c_str());
    }
  }
  if (_truncateIntensityFlag == 0 && _skipNormalizationFlag == 0) {
    std::printf("\nWARNING: Your request to truncate the intensity into the [1,255] range\n");
    std::printf("by using the '-tr' argument will be ignored because you do not want to\n");
    std::printf("perform intensity normalization (the '-n' argument) for the files specified\n");
    std::printf("in %s\n\n", argv[1]);
  }
}

void usage() {
  std::printf("Usage:\nLAS_Vordix.exe\n");
  std::printf("        <ASCII file w/ list of LAS files>\n");
  std::printf("        <Laser trajectory data in X, Y, Z, T space-delimited ASCII>\n");
  std::printf("        <Max distance, in 3D, of returns forming a pair>\n");
  std::printf("        <Radius, in 2D, when searching for pairs of returns>\n");
  std::printf("        <Min time difference between scanning swaths>\n");
  std::printf("        <Max time difference between scanning swaths>\n");
  std::printf("        Options:\n");
  std::printf("           -tr {truncate normalized intensities within the [1,255] range}\n");
  std::printf("           -n  {no normalization; only compute normalization parameters}\n");
  std::printf("           -gains {fit flight-line and return-class gains and an incidence\n");
  std::printf("                   term; normalize with them}\n");
  std::printf("           -e VALUE {range exponent of the gain model, 0 to 6; default 2}\n");
  std::printf("           -incidence curve|cos {angle curve (default) or cos(angle)^-k}\n");
  std::printf("           -knots DEG {knot spacing of the angle curve, 1 to 45; default 5}\n");
  std::printf("           -robust tukey|huber|none {weights of the gain fit; default tukey}\n");
  std::printf("           -qc FILE {write the model and its pair figures as JSON}\n");
  std::printf("           -html FILE {write a QC page: report, fit, images, histogram}\n");
  std::printf(
      "           -tmp DIR {folder for the temporary files; default the working folder}\n\n");
}
