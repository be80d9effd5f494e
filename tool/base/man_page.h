// Pieces of a manual page in roff (man macros), for the pages built from the
// option tables.
#ifndef VORDIX_MAN_PAGE_H
#define VORDIX_MAN_PAGE_H

#include <span>
#include <string>
#include <string_view>

#include "base/option_table.h"

// Text that roff prints as it reads: dashes and backslashes escaped, line
// breaks joined into spaces.
std::string roffText(std::string_view text);

// One tagged paragraph per option: the option in bold, its value in italics,
// then its help.
std::string roffOptions(std::span<const OptionText> options);

#endif
