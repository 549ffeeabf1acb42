/*
 * Implements the clipboard interface on the Win32 clipboard calls, translating between format
 * names and format numbers in both directions. Operations that read or change the content hold the
 * clipboard open through a scoped object, so each way out closes it again; the availability,
 * sequence number and ownership queries do without it. Installing registers one object that lasts
 * as long as the program.
 */
#include "gui/desktop_clipboard.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "win32/clipboard.h"

namespace Orlo::GUI {

namespace {

namespace W = Win32;

// Gives 0 for a null or empty name, which the callers treat as no format. Registering a name again
// yields the same number, so nothing is cached here.
W::UINT FormatOf(const char* name)
{
    const uint32_t predefined = System::GetClipboardFormatId(name);
    if (predefined == W::CF_UNICODETEXT || predefined == W::CF_HDROP)
        return predefined;
    return name && *name ? W::RegisterClipboardFormatA(name) : 0;
}

std::string NameOf(W::UINT format)
{
    if (format == W::CF_UNICODETEXT)
        return System::kUnicodeTextFormatName;
    if (format == W::CF_HDROP)
        return System::kHDropFormatName;
    // Longer names are cut to 255 characters plus the terminator.
    char name[256];
    return W::GetClipboardFormatNameA(format, name, sizeof name) > 0 ? name : "";
}

// Holds the clipboard open for one operation. Another thread or program may hold it for a
// moment: 10 attempts, 10 ms apart.
class COpenClipboard
{
public:
    COpenClipboard()
    {
        // The first attempt does not wait, so a clipboard that stays busy costs nine sleeps, about
        // 90 ms.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            m_open = W::OpenClipboard(nullptr) != W::FALSE;
            if (m_open)
                break;
        }
    }
    ~COpenClipboard()
    {
        if (m_open)
            W::CloseClipboard();
    }
    bool IsOpen() const { return m_open; }

private:
    bool m_open = false;
};

} // namespace

bool CDesktopClipboard::Empty()
{
    COpenClipboard open;
    return open.IsOpen() && W::EmptyClipboard();
}

// Does not empty the clipboard first, so content can be offered in several formats by one call for
// each after Empty.
bool CDesktopClipboard::SetData(const void* data, int count, const char* formatName)
{
    const W::UINT format = FormatOf(formatName);
    if (!data || count <= 0 || !format)
        return false;
    W::HGLOBAL block = W::GlobalAlloc(W::GMEM_MOVEABLE, size_t(count));
    void* bytes = W::GlobalLock(block);
    if (!bytes)
        return false;
    std::memcpy(bytes, data, size_t(count));
    W::GlobalUnlock(block);
    COpenClipboard open;
    // After success the system owns the block, so it must not be freed here.
    if (open.IsOpen() && W::SetClipboardData(format, block))
        return true;
    W::GlobalFree(block); // not taken
    return false;
}

bool CDesktopClipboard::IsFormatAvailable(const char* formatName)
{
    const W::UINT format = FormatOf(formatName);
    return format && W::IsClipboardFormatAvailable(format);
}

uint32_t CDesktopClipboard::GetSequenceNumber()
{
    return W::GetClipboardSequenceNumber();
}

Core::IConstBuffer* CDesktopClipboard::GetData(const char* formatName)
{
    const W::UINT format = FormatOf(formatName);
    if (!format)
        return nullptr;
    // The handle belongs to the clipboard, so the bytes are copied before this scope closes it.
    COpenClipboard open;
    W::HANDLE block = open.IsOpen() ? W::GetClipboardData(format) : nullptr;
    const void* bytes = block ? W::GlobalLock(block) : nullptr;
    if (!bytes)
        return nullptr;
    Core::IConstBuffer* copy = System::CreateClipboardDataCopy(bytes, W::GlobalSize(block));
    W::GlobalUnlock(block);
    return copy;
}

Containers::IConstValueIterator<const char*>* CDesktopClipboard::CreateFormatsIterator()
{
    COpenClipboard open;
    if (!open.IsOpen())
        return nullptr;
    // A format without a name stays in the list, as an empty name.
    std::vector<std::string> names;
    // 0 both starts the enumeration and marks its end.
    for (W::UINT format = W::EnumClipboardFormats(0); format; format = W::EnumClipboardFormats(format))
        names.push_back(NameOf(format));
    return System::CreateClipboardFormatsIterator(names);
}

bool CDesktopClipboard::IsOwnContent()
{
    return W::IsClipboardOurs();
}

bool InstallDesktopClipboard()
{
    if (!W::HasDesktopClipboard())
        return false;
    // Static, because the registered pointer is used long after this call returns.
    static CDesktopClipboard clipboard;
    System::SetSystemClipboard(&clipboard);
    return true;
}

} // namespace Orlo::GUI
