// Warnings of one kind told once: a warning's kind is its text without its
// subject (the name before the first ": ", when that holds no blank, or
// "line N") and with every number, and every list of numbers, written as #.
// While grouping is on, standard error gets the first few warnings of each
// kind and, at the end, one line per kind with more; the run keeps every
// text (warning.h).
#ifndef VORDIX_WARNING_GROUPS_H
#define VORDIX_WARNING_GROUPS_H

#include <cstddef>
#include <string>
#include <vector>

// Warnings of one kind printed before the rest are told by one line.
constexpr size_t kWarningsShownPerKind = 3;
// Subjects a group's line names.
constexpr size_t kSubjectsNamed = 3;

std::string warningKind(const std::string& text);
// The subject of a warning ("" where it has none): its file, line or class.
std::string warningSubject(const std::string& text);

struct WarningGroup {
  std::string first;                  // the first text of the kind
  size_t count = 0;                   // texts of the kind
  std::vector<std::string> subjects;  // the first kSubjectsNamed subjects
};
// The groups of texts, in the order their kinds first appear.
std::vector<WarningGroup> groupWarnings(const std::vector<std::string>& texts);
// The line (without "warning: ") for a group of more than
// kWarningsShownPerKind texts, note appended ("all in the -qc record").
std::string groupLine(const WarningGroup& group, const std::string& note);

// Grouping on standard error, off by default (a process that prints
// warnings on behalf of others prints each).
void groupRepeatedWarnings(bool on);
// Counts text's kind; false when grouping is on and the kind was printed
// kWarningsShownPerKind times already.
bool printWarningNow(const std::string& text);
// True once printWarningNow has held a text back.
bool warningsHeldBack();
// One "warning: " line per kind with texts not printed, of the run's texts;
// each such kind once.
void printWarningGroups(const std::vector<std::string>& texts, const std::string& note);
void forgetWarningGroups();

// Text printed on standard error by another process (or while captured),
// shown here: its "warning: " lines counted and held back as warn's are,
// every other line as it is.
void relayWarnings(const std::string& printed);

// While it lives, warn prints every text and counts none (the text goes to
// a capture that is relayed later).
class UngroupedWarnings {
 public:
  UngroupedWarnings();
  ~UngroupedWarnings();
  UngroupedWarnings(const UngroupedWarnings&) = delete;
  UngroupedWarnings& operator=(const UngroupedWarnings&) = delete;

 private:
  bool saved_;
};

#endif
