#pragma once

#include <string>

namespace Orlo::Tools {

// A file name as the one-line messages print it: as it is, unless it holds a control character
// (a newline would split the line), then quoted as the shell writes such a name: $'a\nb'.
std::string QuoteName(const std::string& name);

// A text the messages show between single quotes ('Gain'), or as QuoteName shows it when it
// holds a control character.
std::string QuoteText(const std::string& text);

} // namespace Orlo::Tools
