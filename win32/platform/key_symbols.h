#pragma once

#include <cstdint>

// What key symbols mean as text, from xkbcommon: the character of a symbol, and the locale's
// compose sequences for dead keys. Any thread.
namespace Orlo::Win32::Detail {

// The Unicode character of a key symbol; 0 when it has none.
char32_t KeySymbolToUnicode(uint32_t keySymbol);
// The character a dead key and the symbol after it compose to; 0 when they do not.
char32_t ComposeDeadKey(uint32_t deadKeySymbol, uint32_t keySymbol);

} // namespace Orlo::Win32::Detail
