#pragma once

#include "core/collections.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Orlo::Core {

// A read-only block of bytes handed to a caller, who deletes it.
class IConstBuffer
{
public:
    virtual const void* GetBuffer() const = 0;
    virtual size_t GetSize() const = 0;
    virtual ~IConstBuffer() = default;
};

} // namespace Orlo::Core

namespace Orlo::System {

// A clipboard of named formats, each carrying a block of bytes: the system clipboard, or the
// data of a drag-and-drop operation.
class IClipboard
{
public:
    virtual bool Empty() = 0;
    // Places (or replaces) the data of one format; the clipboard is not emptied first. A null
    // block or a count of 0 or less gives false.
    virtual bool SetData(const void* data, int count, const char* formatName) = 0;
    virtual bool IsFormatAvailable(const char* formatName) = 0;
    // Changes whenever the content changes.
    virtual uint32_t GetSequenceNumber() = 0;
    // A copy of that format's data, owned by the caller; null when absent.
    virtual Core::IConstBuffer* GetData(const char* formatName) = 0;
    // The names of the formats present, in the order they were placed, owned by the caller; null
    // when the clipboard cannot be read.
    virtual Containers::IConstValueIterator<const char*>* CreateFormatsIterator() = 0;
    // True when what it holds was placed by this process, not by another program.
    virtual bool IsOwnContent() = 0;
    virtual ~IClipboard() = default;
};

// The framework's names of the two predefined formats (UTF-16 text and dropped files), which
// have the fixed format numbers 13 and 15.
inline constexpr const char* kUnicodeTextFormatName = "Orlo::Win32::CF_UNICODETEXT";
inline constexpr const char* kHDropFormatName = "Orlo::Win32::CF_HDROP";

// A clipboard kept in memory. Each operation holds the clipboard's lock while it reads or
// changes the content, and everything handed out (data, format names) is a copy made under that
// lock, so it stays valid whatever happens to the clipboard afterwards. Any thread.
class CClipboard final : public IClipboard
{
public:
    CClipboard() = default;
    CClipboard(const CClipboard&) = delete;
    CClipboard& operator=(const CClipboard&) = delete;

    // IClipboard
    bool Empty() override;
    bool SetData(const void* data, int count, const char* formatName) override;
    bool IsFormatAvailable(const char* formatName) override;
    uint32_t GetSequenceNumber() override;
    Core::IConstBuffer* GetData(const char* formatName) override;
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override;
    bool IsOwnContent() override { return true; } // only this process reaches it

private:
    using Format = std::pair<uint32_t, std::vector<unsigned char>>;

    std::vector<Format>::iterator FindFormat(uint32_t format);

    std::mutex m_mutex;
    std::vector<Format> m_formats; // in the order they were first placed
    uint32_t m_sequenceNumber = 0;
};

// Another clipboard whose data reads refuse (as absent) any block larger than a limit: what
// pastes parse, which comes from other programs, stays bounded. Borrows the clipboard.
class CSizeLimitedClipboard final : public IClipboard
{
public:
    CSizeLimitedClipboard(IClipboard& clipboard, size_t limit) : m_clipboard(clipboard), m_limit(limit) {}

    // IClipboard
    bool Empty() override { return m_clipboard.Empty(); }
    bool SetData(const void* data, int count, const char* formatName) override
    {
        return m_clipboard.SetData(data, count, formatName);
    }
    bool IsFormatAvailable(const char* formatName) override
    {
        return m_clipboard.IsFormatAvailable(formatName);
    }
    uint32_t GetSequenceNumber() override { return m_clipboard.GetSequenceNumber(); }
    Core::IConstBuffer* GetData(const char* formatName) override;
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override
    {
        return m_clipboard.CreateFormatsIterator();
    }
    bool IsOwnContent() override { return m_clipboard.IsOwnContent(); }

private:
    IClipboard& m_clipboard;
    size_t m_limit;
};

// The process-wide clipboard. It is private to the process (shared by every instance and thread
// of the module, unseen by other programs) until the GUI installs the desktop's in its place.
IClipboard& GetSystemClipboard();
// Puts a clipboard in the place of the process-wide one (the desktop's, once a display is
// there); null brings the private one back. It must outlive its use.
void SetSystemClipboard(IClipboard* clipboard);

// Results of a clipboard kept elsewhere: a copy of some bytes, and an iterator over copies of
// format names, each for a caller who deletes it; null when memory runs out.
Core::IConstBuffer* CreateClipboardDataCopy(const void* data, size_t size);
Containers::IConstValueIterator<const char*>*
CreateClipboardFormatsIterator(const std::vector<std::string>& names);

// The format number of a name: 0 for null or "", 13 and 15 for the predefined names, and for any other
// name a number from 0xC000 on that stays the same for the life of the process.
uint32_t GetClipboardFormatId(const char* formatName);
// Writes the name of a format number into buffer (cut to size - 1 bytes and terminated); an
// unknown number gives "". Returns the length written, 0 for a null buffer or a size below 1.
int GetClipboardFormatName(uint32_t format, char* buffer, int size);

} // namespace Orlo::System
