#pragma once

#include <cstddef>

// Base64 codecs of the keyed streams. The standard alphabet ('+', '/', '=' pad) carries data
// blocks inside text streams; the key-safe alphabet ('.', '_', no pad) turns texts into stream
// names and is never decoded. Returned arrays come from new[]: texts are freed with delete[],
// data blocks with ReleaseData of core/data_stream.h.
namespace Orlo::Serialization {

// Key-safe encoding: a NUL-terminated text, empty for zero bytes.
char* Base64Encode(const void* data, size_t size);
// Standard encoding with '=' pads, without line breaks.
char* Base64EncodeData(const void* data, size_t size);

// True when the first length bytes of text are standard base64: a multiple of 4 characters of
// the alphabet, pads only at the end of a group ("xx==" or "xxx="). Groups after a padded one
// are allowed (concatenated blocks). An empty text is valid.
bool IsBase64Data(const char* text, size_t length);
// Bytes the text decodes to; 0 for null, empty or invalid text.
size_t Base64DecodedLength(const char* text, size_t length);
// A new array with the decoded bytes (null with *size 0 for an empty text); null with *size 0
// when the text is null or not valid base64. Nothing is decoded partially.
void* Base64DecodeData(const char* text, size_t* size);
void* Base64DecodeData(const char* text, int* size);
// Decodes into buffer, which holds at least Base64DecodedLength bytes; returns the bytes
// written, 0 for null or invalid text (the buffer is then untouched).
size_t Base64DecodeDataInto(void* buffer, const char* text);

} // namespace Orlo::Serialization
