// The options of LAS_Vordix (and LAS_Vordix_mpi), one table row each: its
// word, value and help, where the scan puts it, how its value is checked,
// and how the -qc record names it.
#ifndef VORDIX_VORDIX_OPTIONS_H
#define VORDIX_VORDIX_OPTIONS_H

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/option_table.h"

// An option's setting as the -qc record gives it.
using RecordedOption = std::variant<bool, double, std::string>;

struct VordixOptionRow {
  OptionText text;
  // Where the option scan puts the option (value nullptr for a flag); nullptr:
  // nowhere before check.
  void (*take)(const char* value);
  // Checks the value's text after the thresholds and stores the value; ends
  // the run on a value the option cannot take. nullptr: no check.
  void (*check)(const char* value);
  // An option of the gain model, which warns that it does nothing without -gains.
  bool needsGains;
  // The option's key and value in the -qc record; nullptr for none.
  const char* recordKey;
  RecordedOption (*recorded)();
};

std::span<const VordixOptionRow> vordixOptionTable();

// The six positional arguments, in order: the name messages give each and
// what the usage says it holds.
struct PositionalArgument {
  const char* name;
  const char* help;
};
std::span<const PositionalArgument> vordixPositionalArguments();

// The words that are calls of their own (--help, -h, --version) rather than
// options of a run.
bool isInformationWord(std::string_view word);

// Every recorded option's setting under its record key, in the table's order.
std::vector<std::pair<std::string, RecordedOption>> recordedOptions();

#endif
