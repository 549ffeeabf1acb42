/*
 * Keeps a name or text on one line of output: without control bytes it passes through unchanged,
 * otherwise it is rebuilt in the shell's $'...' form.
 */
#include "tools/shell_quote.h"

#include <algorithm>
#include <cstdio>

namespace Orlo::Tools {

std::string QuoteName(const std::string& name)
{
    auto isControl = [](char c) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const unsigned char byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    };
    if (std::none_of(name.begin(), name.end(), isControl))
        return name;
    std::string quoted = "$'";
    for (const char c : name) {
        switch (c) {
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\r':
            quoted += "\\r";
            break;
        // Unescaped, a quote would end the $'...' form early.
        case '\'':
            quoted += "\\'";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        default:
            if (isControl(c)) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                // Always two digits: bash reads at most two, so a digit after it stays apart.
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "'";
}

std::string QuoteText(const std::string& text)
{
    const std::string quoted = QuoteName(text);
    // The escaped form is always longer than its input, so equality means nothing was escaped.
    return quoted == text ? "'" + text + "'" : quoted;
}

} // namespace Orlo::Tools
