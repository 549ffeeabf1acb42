#pragma once

#include <string>

#include "formats/vst3/funknown.h"

// Text crossing the VST 3 boundary: UTF-8 inside, UTF-16 strings of 128 units (with their NUL)
// and fixed 8-bit fields outside.
namespace Orlo::VST3 {

// Copies text when its UTF-16 form fits with its NUL (at most 127 units) and returns true;
// otherwise leaves target empty and returns false. Null copies as the empty text.
bool CopyToString128(const char* utf8, String128 target);

// Copies a title: up to 127 UTF-16 units fit; a longer one is shortened readably to fit, never
// cut to nothing.
void CopyTitle(const char* utf8, String128 target);

// UTF-8 form of a UTF-16 text that ends at its NUL or after maxUnits units, whichever comes first
// (hosts may fill a field to the brim). Null gives the empty text.
std::string ToUTF8(const TChar* text, int maxUnits = 128);

// The text of a fixed 8-bit field of size bytes, which a host or plug-in may fill without a NUL.
std::string FieldText(const char8* field, size_t size);

// Copies an 8-bit text into a fixed field of size bytes, cutting it to size - 1 bytes (never
// inside a UTF-8 character) and clearing the rest.
void CopyAscii(char8* target, int size, const char* text);

} // namespace Orlo::VST3
