#pragma once

// Escaping for XML written by hand (a parsed skin turned back into text, SVG output).
namespace Orlo::Serialization {

// A new[] copy of text escaped for character data and attribute values: control bytes become
// "&#xHH;", the five special characters their entities, and a well-formed hexadecimal
// character reference ("&#x41;") already in the text is kept. Bytes 0x80 and above are copied.
// A null text gives an empty text. The caller frees the result with delete[].
char* EscapeXml(const char* text);

} // namespace Orlo::Serialization
