#include "settings/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KELDARO_LiDAR.h"
#include "base/console.h"
#include "base/warning.h"
#include "settings/run_settings.h"
#include "settings/vordix_options.h"

namespace {

std::span<const VordixOptionRow> table() { return vordixOptionTable(); }

// The value's text of each row's option as the scan found it (nullptr: not
// given), for checkArgs.
std::vector<const char*> valueTexts;
// An option whose value is itself an option ("-qc -n"), and that word.
const char* valueOption = nullptr;
const char* valueWord = nullptr;
std::vector<std::string> words;

// An option of the tool or a call of its own (--help).
bool optionWord(std::string_view word) {
  return findOption(table(), word) != nullptr || isInformationWord(word);
}

// A word that begins with a dash but is no number and no option of the tool.
bool unknownOption(std::string_view word) {
  if (word.size() < 2 || word[0] != '-' || optionWord(word)) return false;
  return !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

// The value's text of row r as the scan found it, or nullptr.
const char* valueText(size_t r) { return r < valueTexts.size() ? valueTexts[r] : nullptr; }

// Says that an option of the gain model does nothing without -gains.
void warnWithoutGains(const char* option, const char* text) {
  if (text != nullptr && !_fitGainsFlag) warn("%s %s has no effect without -gains", option, text);
}

void checkThresholds(char** argv) {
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
}

void checkTempFolder() {
  if (_tempFolder.empty()) return;
  struct stat st {};
  if (::stat(_tempFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fail("\nFolder for temporary files (-tmp) %s is not an existing folder\n", _tempFolder.c_str());
  }
}

// One usage line (or more) of an option: "-e VALUE {range exponent ...}", the
// word padded to three columns, a continued help text under its first word.
std::string usageLines(const OptionText& option) {
  std::string word = shownOption(option);
  if (word.size() < 3) word.resize(3, ' ');
  std::string text = std::string(11, ' ').append(word).append(" {");
  const std::string indent(text.size(), ' ');
  for (const char* c = option.help; *c != '\0'; ++c) {
    text += *c;
    if (*c == '\n') text += indent;
  }
  return text + "}\n";
}

}  // namespace

void findOptionalArgs(int argc, char** argv) {
  valueTexts.assign(table().size(), nullptr);
  valueOption = nullptr;
  valueWord = nullptr;
  words.assign(argv, argv + std::max(argc, 0));
  for (int k = 1; k < argc; ++k) {
    const VordixOptionRow* row = findOption(table(), argv[k]);
    if (row == nullptr) continue;
    if (row->text.value == nullptr) {
      ++_optionalArgs;
      row->take(nullptr);
      continue;
    }
    // An option with a value takes the next word, whatever it reads; as the
    // last word it does not count, and the count check refuses the line. A
    // value that is itself an option is refused by checkOptionValues.
    if (k + 1 >= argc) continue;
    _optionalArgs += 2;
    const bool empty = argv[k + 1][0] == '\0';
    if (valueOption == nullptr && (empty || optionWord(argv[k + 1]))) {
      valueOption = argv[k];
      valueWord = argv[k + 1];
    }
    ++k;
    valueTexts[static_cast<size_t>(row - table().data())] = argv[k];
    if (row->take != nullptr) row->take(argv[k]);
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
      return "unknown option " + std::string(word) + ": the options are " +
             optionSummary(optionTexts(table())) + ", after the six arguments";
    }
    const VordixOptionRow* option = findOption(table(), word);
    if (isInformationWord(word)) {
      return std::string(word) + " is a call of its own: LAS_Vordix " + std::string(word);
    } else if (option == nullptr) {
      ++positional;
    } else if (option->text.value != nullptr) {
      if (k + 1 == argc) return std::string(word) + " needs a value (" + option->text.value + ")";
      ++k;
    }
  }
  return std::to_string(positional) +
         " arguments where six are needed (LIST TRAJECTORY MAXDIST RADIUS MINTIME MAXTIME), "
         "followed by the options";
}

std::string misplacedOptionHint(int argc, char** argv) {
  for (int k = 1; k < argc && k <= 6; ++k) {
    if (optionWord(argv[k])) {
      return "the option " + std::string(argv[k]) + " stands at position " + std::to_string(k) +
             ", where " + vordixPositionalArguments()[k - 1].name +
             " belongs: options go after the six positional arguments";
    }
  }
  return {};
}

const std::vector<std::string>& commandLineWords() { return words; }

void forgetCommandLine() { words.clear(); }

const char* positionalName(int position) {
  return position >= 1 && position <= 6 ? vordixPositionalArguments()[position - 1].name : "";
}

void checkArgs(char** argv) {
  checkThresholds(argv);
  for (size_t r = 0; r < table().size(); ++r) {
    if (valueText(r) != nullptr && table()[r].check != nullptr) table()[r].check(valueText(r));
  }
  for (size_t r = 0; r < table().size(); ++r) {
    if (table()[r].needsGains) warnWithoutGains(table()[r].text.word, valueText(r));
  }
  checkTempFolder();
  if (_truncateIntensityFlag == 0 && _skipNormalizationFlag == 0) {
    std::printf("\nWARNING: Your request to truncate the intensity into the [1,255] range\n");
    std::printf("by using the '-tr' argument will be ignored because you do not want to\n");
    std::printf("perform intensity normalization (the '-n' argument) for the files specified\n");
    std::printf("in %s\n\n", argv[1]);
  }
}

std::string usageText() {
  std::string text = "Usage:\nLAS_Vordix.exe\n";
  for (const PositionalArgument& a : vordixPositionalArguments()) {
    text.append("        <").append(a.help).append(">\n");
  }
  text += "        Options:\n";
  for (const VordixOptionRow& row : table()) text += usageLines(row.text);
  return text + "\n";
}

void usage() { std::fputs(usageText().c_str(), stdout); }
