// Option tables: one row per option of a program. The option scan, the
// usage text, the messages that list the options and the man pages all read
// the same rows, so an option is named in one place.
#ifndef VORDIX_OPTION_TABLE_H
#define VORDIX_OPTION_TABLE_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

// What every row tells about its option; a program's row adds its check and
// the destination of the value.
struct OptionText {
  const char* word = "";        // "-qc"
  const char* value = nullptr;  // its value's name in messages ("FILE"); nullptr: a flag
  const char* help = "";        // what it does; '\n' where the usage breaks the line
  const char* shown = nullptr;  // the value as the usage shows it ("curve|cos"); nullptr: value
  bool oneOfRequired = false;   // one of the neighbouring rows so marked must be given
};

// The option and its value as the usage shows them: "-e VALUE", "-tr".
std::string shownOption(const OptionText& option);
// The option and its value's name, as messages name it: "-incidence FORM".
std::string namedOption(const OptionText& option);
// Every option with its value's name: "-a, -b VALUE and -c FILE".
std::string optionSummary(std::span<const OptionText> options);
// The options as a synopsis shows them: "(-a X | -b Y) [-c Z]".
std::string optionSynopsis(std::span<const OptionText> options);

// The texts of a program's rows, for the functions above.
template <typename Row>
std::vector<OptionText> optionTexts(std::span<const Row> table) {
  std::vector<OptionText> texts;
  for (const Row& row : table) texts.push_back(row.text);
  return texts;
}

// The row of the option word, or nullptr.
template <typename Row>
const Row* findOption(std::span<const Row> table, std::string_view word) {
  for (const Row& row : table) {
    if (word == row.text.word) return &row;
  }
  return nullptr;
}

// A sub-command's options, each with a value that the row checks and stores
// in the sub-command's settings.
template <typename Settings>
struct ValueOptionRow {
  OptionText text;
  void (*take)(Settings& settings, const char* option, const char* value);
};

// Ends the run on a word that is no option of the command, or an option
// without its value, each message naming the command ("from-sbet").
void failUnknownOption(const char* command, const char* word);
void failMissingValue(const char* command, const char* option);

// Reads args[first] to args[count - 1] as options of command and their values.
template <typename Settings>
void scanValueOptions(std::span<const ValueOptionRow<Settings>> table, const char* command,
                      int first, int count, char** args, Settings& settings) {
  for (int k = first; k < count; k += 2) {
    const ValueOptionRow<Settings>* row = findOption(table, args[k]);
    if (row == nullptr) failUnknownOption(command, args[k]);
    if (k + 1 >= count) failMissingValue(command, args[k]);
    row->take(settings, args[k], args[k + 1]);
  }
}

#endif
