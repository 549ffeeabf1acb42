/*
 * Puts text or one file path on a clipboard and reads them back, converting between the program's
 * UTF-8 and the UTF-16 the formats hold. Setters build the complete block, terminators included,
 * before handing it over. Getters own the fetched buffer only while they decode it, so what they
 * return is a separate copy.
 */
#include "gui/clipboard_formats.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/utf_conversion.h"

namespace Orlo::GUI {

namespace {

// Five fields of four bytes each; the path written here starts right after them.
constexpr uint32_t kDropFilesHeader = 20; // pFiles, pt.x, pt.y, fNC, fWide

char* NewCopy(const std::string& text)
{
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy.release();
}

// UTF-16 units from a byte range, up to the first zero or the end of the range.
std::u16string ReadUTF16(const unsigned char* bytes, size_t size)
{
    std::u16string text;
    // An odd last byte is ignored: five bytes give at most two units. Joining single bytes also
    // avoids any need for alignment.
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit = char16_t(bytes[i] | (bytes[i + 1] << 8));
        if (!unit)
            break;
        text.push_back(unit);
    }
    return text;
}

// Success is reported through ok because an empty result is valid: "" converts to one unit, the
// terminator, which is then removed.
std::u16string ToUTF16(const char* utf8, bool& ok)
{
    ok = false;
    if (!utf8)
        return {};
    // The first call only counts, and with length -1 the count includes the terminator, so "AB"
    // gives 3. The second call must write exactly that many.
    int units = System::ConvertUTF8ToUTF16(utf8, -1, nullptr, 0);
    if (units <= 0)
        return {};
    std::u16string text(size_t(units), u'\0');
    if (System::ConvertUTF8ToUTF16(utf8, -1, text.data(), units) != units)
        return {};
    text.pop_back(); // the terminating zero is added by the callers
    ok = true;
    return text;
}

// Lowest byte first, whatever the machine's own order: 20 is stored as 20, 0, 0, 0.
void PutUInt32(std::vector<unsigned char>& block, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        block[offset + size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetUInt32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

} // namespace

const char* GetUnicodeTextFormatName()
{
    return System::kUnicodeTextFormatName;
}

const char* GetHDropFormatName()
{
    return System::kHDropFormatName;
}

bool DataObjectHasText(System::IClipboard& clipboard)
{
    return clipboard.IsFormatAvailable(GetUnicodeTextFormatName());
}

bool DataObjectHasFilePath(System::IClipboard& clipboard)
{
    return clipboard.IsFormatAvailable(GetHDropFormatName());
}

bool SetTextInDataObject(System::IClipboard& clipboard, const char* utf8)
{
    bool ok = false;
    std::u16string text = ToUTF16(utf8, ok);
    if (!ok)
        return false;
    // The size is in bytes and covers the terminator, so "AB" takes 6.
    return clipboard.SetData(text.c_str(), int(2 * text.size() + 2), GetUnicodeTextFormatName());
}

bool SetFilePathInDataObject(System::IClipboard& clipboard, const char* utf8Path)
{
    bool ok = false;
    std::u16string path = ToUTF16(utf8Path, ok);
    if (!ok)
        return false;
    // The two extra units end the path and then the list; a path of 4 units needs 20 + 2 * 6 = 32
    // bytes. Zero filling supplies these and the header fields not set below.
    std::vector<unsigned char> block(kDropFilesHeader + 2 * (path.size() + 2), 0);
    PutUInt32(block, 0, kDropFilesHeader);
    PutUInt32(block, 16, 1); // fWide
    for (size_t i = 0; i < path.size(); ++i) {
        block[kDropFilesHeader + 2 * i] = static_cast<unsigned char>(path[i] & 0xFF);
        block[kDropFilesHeader + 2 * i + 1] = static_cast<unsigned char>(path[i] >> 8);
    }
    return clipboard.SetData(block.data(), int(block.size()), GetHDropFormatName());
}

bool GetTextFromDataObject(System::IClipboard& clipboard, char*& out)
{
    out = nullptr;
    std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData(GetUnicodeTextFormatName()));
    if (!data)
        return false;
    // Empty data still counts as success and leaves out null, while data that starts with a zero
    // unit gives an empty string.
    if (data->GetSize() > 0)
        out = NewCopy(System::ToUTF8String(ReadUTF16(static_cast<const unsigned char*>(data->GetBuffer()),
                                                     data->GetSize())));
    return true;
}

bool GetFilePathFromDataObject(System::IClipboard& clipboard, char*& out)
{
    out = nullptr;
    std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData(GetHDropFormatName()));
    if (!data)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data->GetBuffer());
    size_t size = data->GetSize();
    // Data from other programs is not trusted: the file list must lie inside the block.
    if (!bytes || size < kDropFilesHeader)
        return false;
    uint32_t files = GetUInt32(bytes);
    // The list may not overlap the header and must leave at least one byte, which keeps size -
    // files above zero below.
    if (files < kDropFilesHeader || files >= size)
        return false;
    bool wide = GetUInt32(bytes + 16) != 0;
    if (wide) {
        out = NewCopy(System::ToUTF8String(ReadUTF16(bytes + files, size - files)));
    } else {
        const char* start = reinterpret_cast<const char*>(bytes + files);
        // The length is bounded by the block, so a name without a terminator ends where the data
        // does.
        out = NewCopy(std::string(start, strnlen(start, size - files)));
    }
    return true;
}

} // namespace Orlo::GUI
