#include "win32/clipboard.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/utf_conversion.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

constexpr UINT kFirstRegisteredFormat = 0xC000, kLastRegisteredFormat = 0xFFFF;
constexpr const char* kUtf8Target = "UTF8_STRING";
constexpr const char* kPlainTextTarget = "text/plain;charset=utf-8";
constexpr const char* kLatin1Target = "STRING";
constexpr const char* kUriListTarget = "text/uri-list";

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

// Registered format names; matching ignores case, the first spelling stays.
class CFormatNames
{
public:
    UINT Register(const std::string& name)
    {
        if (name.empty())
            return 0;
        std::lock_guard lock(m_lock);
        if (auto found = m_ids.find(Lower(name)); found != m_ids.end())
            return found->second;
        const UINT id = kFirstRegisteredFormat + UINT(m_names.size());
        if (id > kLastRegisteredFormat)
            return 0;
        m_names.push_back(name);
        m_ids.emplace(Lower(name), id);
        return id;
    }

    UINT Find(const std::string& name)
    {
        std::lock_guard lock(m_lock);
        auto found = m_ids.find(Lower(name));
        return found == m_ids.end() ? 0 : found->second;
    }

    std::string Name(UINT id)
    {
        std::lock_guard lock(m_lock);
        if (id < kFirstRegisteredFormat || id - kFirstRegisteredFormat >= m_names.size())
            return {};
        return m_names[id - kFirstRegisteredFormat];
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_names;
    std::map<std::string, UINT> m_ids;
};

CFormatNames& FormatNames()
{
    static auto* names = new CFormatNames;
    return *names;
}

struct CClipboardState
{
    std::recursive_mutex lock;
    DWORD openThread = 0;
    // Our own content: the clipboard's once we placed something (always without a desktop
    // clipboard); until then the desktop's owner, if any, has it.
    std::vector<std::pair<UINT, std::vector<uint8_t>>> formats;
    bool ours = false;
    bool dirty = false; // changed in this open session: offered to the desktop at close
    DWORD changes = 0;
    uint32_t seenExternal = 0;
    std::map<UINT, HGLOBAL> blocks; // what GetClipboardData hands out, per format
    std::vector<HGLOBAL> retired;   // blocks of earlier content, freed at the next open
};

CClipboardState& State()
{
    static auto* state = new CClipboardState;
    return *state;
}

void Retire(CClipboardState& state)
{
    for (auto& [format, block] : state.blocks)
        state.retired.push_back(block);
    state.blocks.clear();
}

// Takes note of another program taking the desktop clipboard. Call with the lock held.
void FollowDesktop(CClipboardState& state)
{
    const uint32_t external = Backend().GetClipboardChanges();
    if (external == state.seenExternal)
        return;
    state.seenExternal = external;
    state.ours = false;
    state.formats.clear();
    Retire(state);
}

bool IsOpenHere(CClipboardState& state)
{
    return state.openThread != 0 && state.openThread == CurrentThreadId();
}

HGLOBAL MakeBlock(const std::vector<uint8_t>& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block)
        return nullptr;
    if (void* data = GlobalLock(block)) {
        if (!bytes.empty())
            std::memcpy(data, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

std::string TextOfUnits(const std::vector<uint8_t>& bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    units.resize(std::min(units.size(), units.find(u'\0')));
    return System::ToUTF8String(units);
}

std::vector<uint8_t> UnitsOfText(const std::string& utf8)
{
    std::u16string units = System::ToUTF16String(utf8.c_str());
    units.push_back(u'\0');
    std::vector<uint8_t> bytes(units.size() * 2);
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

std::string Latin1OfText(const std::string& utf8)
{
    std::string out;
    for (char16_t unit : System::ToUTF16String(utf8.c_str()))
        out.push_back(unit <= 0xFF ? char(unit) : '?');
    return out;
}

std::string TextOfLatin1(const std::vector<uint8_t>& bytes)
{
    std::u16string units;
    for (uint8_t byte : bytes) {
        if (!byte)
            break;
        units.push_back(char16_t(byte));
    }
    return System::ToUTF8String(units);
}

std::string Until(const std::vector<uint8_t>& bytes)
{
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return std::string(bytes.begin(), end);
}

// The paths of a dropped-files block, read within its bounds.
std::vector<std::string> PathsOfDropFiles(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> paths;
    if (bytes.size() < sizeof(DROPFILES))
        return paths;
    DROPFILES header;
    std::memcpy(&header, bytes.data(), sizeof header);
    size_t at = header.pFiles;
    if (header.fWide) {
        std::u16string path;
        for (; at + 1 < bytes.size(); at += 2) {
            const char16_t unit = char16_t(bytes[at] | (bytes[at + 1] << 8));
            if (unit) {
                path.push_back(unit);
                continue;
            }
            if (path.empty())
                break;
            paths.push_back(System::ToUTF8String(path));
            path.clear();
        }
    } else {
        std::string path;
        for (; at < bytes.size(); ++at) {
            if (bytes[at]) {
                path.push_back(char(bytes[at]));
                continue;
            }
            if (path.empty())
                break;
            paths.push_back(path);
            path.clear();
        }
    }
    return paths;
}

std::vector<uint8_t> DropFilesOfPaths(const std::vector<std::string>& paths)
{
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    std::u16string list;
    for (const auto& path : paths) {
        list += System::ToUTF16String(path.c_str());
        list.push_back(u'\0');
    }
    list.push_back(u'\0');
    std::vector<uint8_t> bytes(sizeof header + list.size() * 2);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, list.data(), list.size() * 2);
    return bytes;
}

// file:// URIs with the bytes outside the unreserved set escaped.
std::string UriListOfPaths(const std::vector<std::string>& paths)
{
    static const char* hex = "0123456789ABCDEF";
    std::string list;
    for (const auto& path : paths) {
        list += "file://";
        for (unsigned char c : path) {
            if (std::isalnum(c) || std::strchr("/-._~", c))
                list.push_back(char(c));
            else {
                list.push_back('%');
                list.push_back(hex[c >> 4]);
                list.push_back(hex[c & 15]);
            }
        }
        list += "\r\n";
    }
    return list;
}

std::vector<std::string> PathsOfUriList(const std::string& list)
{
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line.compare(0, 7, "file://") != 0)
            continue;
        // Skip the host part: file://host/path.
        const size_t slash = line.find('/', 7);
        if (slash == std::string::npos)
            continue;
        std::string path;
        for (size_t i = slash; i < line.size(); ++i) {
            if (line[i] == '%' && i + 2 < line.size() && std::isxdigit((unsigned char)line[i + 1]) &&
                std::isxdigit((unsigned char)line[i + 2])) {
                path.push_back(char(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                path.push_back(line[i]);
            }
        }
        paths.push_back(path);
    }
    return paths;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// What other programs see of our content.
std::vector<CClipboardTarget> TargetsOf(const std::vector<std::pair<UINT, std::vector<uint8_t>>>& formats)
{
    std::vector<CClipboardTarget> targets;
    const std::vector<uint8_t>* unicode = nullptr;
    const std::vector<uint8_t>* narrow = nullptr;
    for (const auto& [format, bytes] : formats) {
        if (format == CF_UNICODETEXT)
            unicode = &bytes;
        else if (format == CF_TEXT)
            narrow = &bytes;
        else if (format == CF_HDROP)
            targets.push_back({kUriListTarget, Bytes(UriListOfPaths(PathsOfDropFiles(bytes)))});
        else if (std::string name = FormatNames().Name(format); !name.empty())
            targets.push_back({name, bytes});
    }
    // 8-bit text is UTF-8 here, as every A function's text.
    if (unicode || narrow) {
        const std::string text = unicode ? TextOfUnits(*unicode) : Until(*narrow);
        targets.insert(targets.begin(), {{kUtf8Target, Bytes(text)},
                                         {kPlainTextTarget, Bytes(text)},
                                         {kLatin1Target, Bytes(Latin1OfText(text))}});
    }
    return targets;
}

std::vector<UINT> FormatsOfTargets(const std::vector<std::string>& targets)
{
    std::vector<UINT> formats;
    auto add = [&](UINT format) {
        if (format && std::find(formats.begin(), formats.end(), format) == formats.end())
            formats.push_back(format);
    };
    for (const auto& target : targets) {
        if (target == kUtf8Target || target == kPlainTextTarget || target == kLatin1Target) {
            add(CF_UNICODETEXT);
            add(CF_TEXT);
        } else if (target == kUriListTarget) {
            add(CF_HDROP);
        } else {
            add(FormatNames().Find(target)); // only names this process knows
        }
    }
    return formats;
}

// Reads one format from another program, converted to its Windows form.
bool ReadDesktopFormat(UINT format, std::vector<uint8_t>& bytes)
{
    auto& backend = Backend();
    if (format == CF_UNICODETEXT || format == CF_TEXT) {
        std::string text;
        if (backend.ReadClipboard(kUtf8Target, bytes) || backend.ReadClipboard(kPlainTextTarget, bytes))
            text = Until(bytes);
        else if (backend.ReadClipboard(kLatin1Target, bytes))
            text = TextOfLatin1(bytes);
        else
            return false;
        if (format == CF_UNICODETEXT) {
            bytes = UnitsOfText(text);
        } else {
            bytes = Bytes(text);
            bytes.push_back(0);
        }
        return true;
    }
    if (format == CF_HDROP) {
        if (!backend.ReadClipboard(kUriListTarget, bytes))
            return false;
        const auto paths = PathsOfUriList(std::string(bytes.begin(), bytes.end()));
        if (paths.empty())
            return false;
        bytes = DropFilesOfPaths(paths);
        return true;
    }
    const std::string name = FormatNames().Name(format);
    return !name.empty() && backend.ReadClipboard(name, bytes);
}

std::vector<UINT> AvailableFormats()
{
    auto& state = State();
    {
        std::lock_guard lock(state.lock);
        FollowDesktop(state);
        if (state.ours || !Backend().HasDesktopClipboard()) {
            std::vector<UINT> formats;
            for (const auto& entry : state.formats)
                formats.push_back(entry.first);
            return formats;
        }
    }
    return FormatsOfTargets(Backend().GetClipboardTargets());
}

} // namespace

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

BOOL OpenClipboard(HWND)
{
    auto& state = State();
    std::vector<HGLOBAL> retired;
    {
        std::lock_guard lock(state.lock);
        if (state.openThread && state.openThread != CurrentThreadId())
            return FALSE;
        state.openThread = CurrentThreadId();
        retired.swap(state.retired);
    }
    for (HGLOBAL block : retired)
        GlobalFree(block);
    return TRUE;
}

BOOL CloseClipboard()
{
    auto& state = State();
    std::lock_guard lock(state.lock);
    if (!IsOpenHere(state))
        return FALSE;
    state.openThread = 0;
    if (state.dirty && Backend().HasDesktopClipboard()) {
        state.dirty = false;
        if (!Backend().OfferClipboard(TargetsOf(state.formats)))
            state.ours = false;
        // Taking the selection is not another program's change.
        state.seenExternal = Backend().GetClipboardChanges();
    }
    state.dirty = false;
    return TRUE;
}

BOOL EmptyClipboard()
{
    auto& state = State();
    std::lock_guard lock(state.lock);
    if (!IsOpenHere(state))
        return FALSE;
    FollowDesktop(state);
    state.formats.clear();
    Retire(state);
    state.ours = true;
    state.dirty = true;
    ++state.changes;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    if (!format || !data)
        return nullptr;
    void* locked = GlobalLock(data);
    if (!locked)
        return nullptr;
    const auto* begin = static_cast<const uint8_t*>(locked);
    std::vector<uint8_t> bytes(begin, begin + GlobalSize(data));
    GlobalUnlock(data);
    auto& state = State();
    std::lock_guard lock(state.lock);
    if (!IsOpenHere(state))
        return nullptr;
    FollowDesktop(state);
    // Formats are added to another program's content only as our own from now on: what it
    // offered is not copied over.
    state.ours = true;
    auto found = std::find_if(state.formats.begin(), state.formats.end(),
                              [format](const auto& entry) { return entry.first == format; });
    if (found != state.formats.end())
        found->second = std::move(bytes);
    else
        state.formats.emplace_back(format, std::move(bytes));
    if (auto block = state.blocks.find(format); block != state.blocks.end()) {
        state.retired.push_back(block->second);
        state.blocks.erase(block);
    }
    state.blocks[format] = data; // the clipboard owns the caller's block now
    state.dirty = true;
    ++state.changes;
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    auto& state = State();
    {
        std::lock_guard lock(state.lock);
        if (!IsOpenHere(state) || !format)
            return nullptr;
        FollowDesktop(state);
        if (auto block = state.blocks.find(format); block != state.blocks.end())
            return block->second;
        if (state.ours || !Backend().HasDesktopClipboard()) {
            auto found = std::find_if(state.formats.begin(), state.formats.end(),
                                      [format](const auto& entry) { return entry.first == format; });
            if (found == state.formats.end())
                return nullptr;
            HGLOBAL block = MakeBlock(found->second);
            if (block)
                state.blocks[format] = block;
            return block;
        }
    }
    // Another program's content: read without holding the lock, since the owner may take time.
    std::vector<uint8_t> bytes;
    if (!ReadDesktopFormat(format, bytes))
        return nullptr;
    HGLOBAL block = MakeBlock(bytes);
    std::lock_guard lock(state.lock);
    if (block)
        state.blocks[format] = block;
    return block;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    const auto formats = AvailableFormats();
    return format && std::find(formats.begin(), formats.end(), format) != formats.end() ? TRUE : FALSE;
}

UINT EnumClipboardFormats(UINT format)
{
    const auto formats = AvailableFormats();
    if (format == 0)
        return formats.empty() ? 0 : formats.front();
    auto found = std::find(formats.begin(), formats.end(), format);
    return found == formats.end() || found + 1 == formats.end() ? 0 : *(found + 1);
}

int CountClipboardFormats()
{
    return int(AvailableFormats().size());
}

bool IsClipboardOurs()
{
    auto& state = State();
    std::lock_guard lock(state.lock);
    FollowDesktop(state);
    return state.ours || !Backend().HasDesktopClipboard();
}

DWORD GetClipboardSequenceNumber()
{
    auto& state = State();
    std::lock_guard lock(state.lock);
    FollowDesktop(state);
    return state.changes + state.seenExternal;
}

UINT RegisterClipboardFormatA(const char* name)
{
    return name ? FormatNames().Register(name) : 0;
}

UINT RegisterClipboardFormatW(const char16_t* name)
{
    return name ? FormatNames().Register(System::ToUTF8String(name)) : 0;
}

int GetClipboardFormatNameA(UINT format, char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    const std::string name = FormatNames().Name(format);
    const size_t length = std::min(name.size(), size_t(size - 1));
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return int(length);
}

int GetClipboardFormatNameW(UINT format, char16_t* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    const std::u16string name = System::ToUTF16String(FormatNames().Name(format).c_str());
    const size_t length = std::min(name.size(), size_t(size - 1));
    std::memcpy(buffer, name.data(), length * sizeof(char16_t));
    buffer[length] = u'\0';
    return int(length);
}

bool HasDesktopClipboard()
{
    return Backend().HasDesktopClipboard();
}

} // namespace Orlo::Win32
