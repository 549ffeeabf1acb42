#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace Orlo::CoreUtilities {

// The whole content of a regular file of at most limit bytes into content; false for anything
// else (a folder, a FIFO or device, a larger file, a read error), which is then not read: the
// size is checked before reading, and no more than limit + 1 bytes are ever read, so a file
// growing meanwhile cannot make it read without end. reason, when given, receives a short text
// for a person on failure ("is a folder", "is larger than 16 MB", the system's error text).
// kind, when given, says which step failed, so callers decide by it and not by the text (the
// system's text follows the locale).
enum class EReadFailure { kNone, kOpen, kNotRegular, kTooLarge, kRead };
bool ReadBoundedFile(const char* fileName, size_t limit, std::string& content, std::string* reason = nullptr,
                     EReadFailure* kind = nullptr);

// A regular file opened for binary reading, or null for anything else (a folder, a FIFO or
// device) or when it cannot be opened. The open never blocks: a FIFO put where a file is
// expected (an image of a skin) does not hold the caller until something writes to it.
std::FILE* OpenRegularFile(const char* fileName);

} // namespace Orlo::CoreUtilities
