#pragma once

#include "core/char_string.h"

namespace Orlo::CoreUtilities {

// Shortens text to maxLength bytes while keeping it readable: drops spaces from the end first,
// then (with removePunctuation) punctuation other than parentheses, vowels, doubled letters and
// the inner lower-case letters of words, keeping each word's first letter, capitals, digits and
// non-ASCII bytes; it cuts the end only as a last resort, never inside a UTF-8 character.
// A text of exactly maxLength bytes comes back unchanged.
Core::CCharString ShortenText(const Core::CCharString& text, int maxLength, bool removePunctuation);

// Lower-case form of a UTF-8 text (invalid UTF-8 is read as Windows-1252) in a new[] buffer the
// caller frees with delete[]; null for null.
char* ToLowerText(const char* text);

} // namespace Orlo::CoreUtilities
