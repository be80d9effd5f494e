/*
 * Builds the texts that describe command-line options, and the failure messages for wrong ones,
 * from OptionText entries. The summary and the synopsis both join the output of namedOption(),
 * which uses value alone, while shownOption() prefers the shown text.
 */
#include "base/option_table.h"

#include "base/console.h"

std::string shownOption(const OptionText& option) {
  std::string text = option.word;
  const char* value = option.shown != nullptr ? option.shown : option.value;
  if (value != nullptr) text += std::string(" ") + value;
  return text;
}

std::string namedOption(const OptionText& option) {
  std::string text = option.word;
  if (option.value != nullptr) text += std::string(" ") + option.value;
  return text;
}

std::string optionSummary(std::span<const OptionText> options) {
  std::string text;
  for (size_t k = 0; k < options.size(); ++k) {
    // Three options read "A, B and C", two read "A and B".
    if (k > 0) text += k + 1 == options.size() ? " and " : ", ";
    text += namedOption(options[k]);
  }
  return text;
}

std::string optionSynopsis(std::span<const OptionText> options) {
  std::string text;
  for (size_t k = 0; k < options.size(); ++k) {
    // Neighbouring entries with oneOfRequired form one group, so they must stand together in the
    // table. A and B marked, then C unmarked, give "(A | B) [C]".
    const bool one = options[k].oneOfRequired;
    const bool afterOne = k > 0 && options[k - 1].oneOfRequired;
    const bool beforeOne = k + 1 < options.size() && options[k + 1].oneOfRequired;
    if (one && afterOne) {
      text += " | ";
    } else {
      if (k > 0) text += ' ';
      text += one ? "(" : "[";
    }
    text += namedOption(options[k]);
    if (!one) text += ']';
    if (one && !beforeOne) text += ')';
  }
  return text;
}

void failUnknownOption(const char* command, const char* word) {
  fail("\nUnknown option %s of %s\n", word, command);
}

void failMissingValue(const char* command, const char* option) {
  fail("\nOption %s of %s needs a value\n", option, command);
}
