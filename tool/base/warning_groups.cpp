/*
 * Limits how many warnings of one kind are printed and later sums up the rest. Two texts are of
 * one kind when they match after the subject prefix is dropped and each number or list of numbers
 * becomes "#". While grouping is on, printWarningNow counts each text under its kind and records
 * whether it held one back; printWarningGroups then regroups the full list of texts and prints one
 * summary line per kind over the limit. The counts and flags are shared state of the process and
 * last until forgetWarningGroups.
 */
#include "base/warning_groups.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <string_view>

namespace {

bool grouping = false;
bool heldBack = false;  // a warning was not printed
std::map<std::string, size_t> printedOfKind;
std::map<std::string, bool> toldOfKind;

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The length of the subject prefix, ": " included; 0 without one.
size_t subjectLength(const std::string& text) {
  const size_t colon = text.find(": ");
  if (colon == std::string::npos || colon == 0) return 0;
  // Only the first ": " counts. A head without spaces is a subject, as "a.las" in "a.las: bad";
  // one with spaces must match a form below, so that an ordinary phrase before a colon stays part
  // of the kind.
  const std::string head = text.substr(0, colon);
  if (head.find(' ') == std::string::npos) return colon + 2;
  // "line 12", "return class single"
  for (const char* word : {"line ", "return class "}) {
    const std::string w = word;
    if (head.rfind(w, 0) == 0 && head.find(' ', w.size()) == std::string::npos) return colon + 2;
  }
  return 0;
}

// The end of the number that starts at k (digits, points, an exponent) and
// of any list of numbers that follows it joined by ", " or " and ".
size_t numberListEnd(const std::string& text, size_t k) {
  for (;;) {
    while (k < text.size()) {
      if (isDigit(text[k]) || (text[k] == '.' && k + 1 < text.size() && isDigit(text[k + 1]))) {
        ++k;
      } else if (text[k] == 'e' && k + 1 < text.size() &&
                 (isDigit(text[k + 1]) || ((text[k + 1] == '+' || text[k + 1] == '-') &&
                                           k + 2 < text.size() && isDigit(text[k + 2])))) {
        // Steps over the "e" and the sign or digit after it; in "1.5e-3" the loop then goes on at
        // the "3".
        k += 2;
      } else {
        break;
      }
    }
    bool more = false;
    for (const std::string join : {", ", " and "}) {
      if (text.compare(k, join.size(), join) == 0 && k + join.size() < text.size() &&
          isDigit(text[k + join.size()])) {
        k += join.size();
        more = true;
        break;
      }
    }
    if (!more) return k;
  }
}

}  // namespace

std::string warningKind(const std::string& text) {
  const std::string body = text.substr(subjectLength(text));
  std::string kind;
  for (size_t k = 0; k < body.size();) {
    if (isDigit(body[k])) {
      k = numberListEnd(body, k);
      kind += '#';
    } else {
      kind += body[k++];
    }
  }
  return kind;
}

std::string warningSubject(const std::string& text) {
  const size_t n = subjectLength(text);
  if (n > 0) return text.substr(0, n - 2);
  // Without one: its first number or list of numbers ("lines 4, 5 have").
  for (size_t k = 0; k < text.size(); ++k) {
    if (isDigit(text[k])) return text.substr(k, numberListEnd(text, k) - k);
  }
  return "";
}

std::vector<WarningGroup> groupWarnings(const std::vector<std::string>& texts) {
  std::vector<WarningGroup> groups;
  std::map<std::string, size_t> at;
  for (const std::string& text : texts) {
    // A new kind gets the index its group is about to take, so groups stand in the order of their
    // first texts and the index stays valid as the vector grows.
    const auto [it, made] = at.try_emplace(warningKind(text), groups.size());
    if (made) groups.push_back({text, 0, {}});
    WarningGroup& g = groups[it->second];
    ++g.count;
    const std::string subject = warningSubject(text);
    if (!subject.empty() && g.subjects.size() < kSubjectsNamed) g.subjects.push_back(subject);
  }
  return groups;
}

std::string groupLine(const WarningGroup& g, const std::string& note) {
  // Expects a count above kWarningsShownPerKind, which printWarningGroups ensures; the difference
  // is the number beyond those shown.
  std::string s = std::to_string(g.count - kWarningsShownPerKind) +
                  " more warnings of the kind of \"" + g.first + "\" (" + std::to_string(g.count) +
                  " in all";
  if (!g.subjects.empty()) {
    s += ", for ";
    for (size_t k = 0; k < g.subjects.size(); ++k) s += (k > 0 ? "; " : "") + g.subjects[k];
    if (g.count > g.subjects.size()) s += "; ...";
  }
  s += ")";
  return note.empty() ? s : s + "; " + note;
}

void groupRepeatedWarnings(bool on) { grouping = on; }

bool printWarningNow(const std::string& text) {
  if (!grouping) return true;
  // Counted only while grouping is on: texts printed with it off use up none of their kind's
  // allowance.
  const bool now = ++printedOfKind[warningKind(text)] <= kWarningsShownPerKind;
  heldBack = heldBack || !now;
  return now;
}

bool warningsHeldBack() { return heldBack; }

void printWarningGroups(const std::vector<std::string>& texts, const std::string& note) {
  if (!grouping || !heldBack) return;
  for (const WarningGroup& g : groupWarnings(texts)) {
    if (g.count <= kWarningsShownPerKind) continue;
    // Remembered across calls, so a kind is summed up once even if more of it arrive later.
    bool& told = toldOfKind[warningKind(g.first)];
    if (told) continue;
    told = true;
    std::fflush(stdout);
    std::fprintf(stderr, "warning: %s\n", groupLine(g, note).c_str());
  }
}

void relayWarnings(const std::string& printed) {
  constexpr std::string_view kPrefix = "warning: ";
  size_t from = 0;
  while (from < printed.size()) {
    size_t end = printed.find('\n', from);
    const size_t next = end == std::string::npos ? printed.size() : end + 1;
    const std::string_view line(printed.data() + from, next - from);
    // A last line without a line end is passed on as it is, neither counted nor held back.
    const bool isWarning = line.starts_with(kPrefix) && end != std::string::npos;
    if (!isWarning ||
        printWarningNow(std::string(line.substr(kPrefix.size(), end - from - kPrefix.size())))) {
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    from = next;
  }
}

// Restoring the saved value, rather than switching grouping on, lets these objects nest.
UngroupedWarnings::UngroupedWarnings() : saved_(grouping) { grouping = false; }
UngroupedWarnings::~UngroupedWarnings() { grouping = saved_; }

// Leaves grouping itself as it was set.
void forgetWarningGroups() {
  heldBack = false;
  printedOfKind.clear();
  toldOfKind.clear();
}
