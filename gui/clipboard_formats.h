#pragma once

#include "system/clipboard.h"

// Text and a file path in the two standard formats, on any clipboard or dropped data.
namespace Orlo::GUI {

const char* GetUnicodeTextFormatName(); // "Orlo::Win32::CF_UNICODETEXT"
const char* GetHDropFormatName();       // "Orlo::Win32::CF_HDROP"
bool DataObjectHasText(System::IClipboard& clipboard);
bool DataObjectHasFilePath(System::IClipboard& clipboard);
// UTF-16 with its terminating zero; false for null or invalid UTF-8.
bool SetTextInDataObject(System::IClipboard& clipboard, const char* utf8);
// A DROPFILES block naming one file.
bool SetFilePathInDataObject(System::IClipboard& clipboard, const char* utf8Path);
// out: a new UTF-8 string the caller deletes with delete[], or null for empty data. False when
// the format is absent.
bool GetTextFromDataObject(System::IClipboard& clipboard, char*& out);
// The first file of the list; false when the format is absent or the block is malformed.
bool GetFilePathFromDataObject(System::IClipboard& clipboard, char*& out);

} // namespace Orlo::GUI
