#include "base/man_page.h"

std::string roffText(std::string_view text) {
  // A line that begins with a dot or an apostrophe would be read as a request.
  std::string out = text.starts_with('.') || text.starts_with('\'') ? "\\&" : "";
  for (const char c : text) {
    if (c == '-') {
      out += "\\-";
    } else if (c == '\\') {
      out += "\\e";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string roffOptions(std::span<const OptionText> options) {
  std::string out;
  for (const OptionText& option : options) {
    out.append(".TP\n\\fB").append(roffText(option.word)).append("\\fR");
    const char* value = option.shown != nullptr ? option.shown : option.value;
    if (value != nullptr) out.append(" \\fI").append(roffText(value)).append("\\fR");
    out.append("\n").append(roffText(option.help)).append("\n");
  }
  return out;
}
