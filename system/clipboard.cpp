/*
 * Keeps clipboard contents in process memory as a list of format number and bytes pairs, with a
 * sequence number that rises on each change. Callers use format names: a name is turned into a
 * number through a process-wide table, and the number finds the entry. The entries and the
 * sequence number are guarded by the clipboard's own mutex, the name table by another, and the two
 * are never held together. Readers get copies, so what they hold is unaffected by later changes.
 * Code reaches a clipboard through GetSystemClipboard, which prefers an installed one over the
 * built-in one.
 */
#include "system/clipboard.h"

#include "core/char_string.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

namespace Orlo::System {

namespace {

// The two fixed formats lie below the registered range, so a registered name can never be given
// their numbers.
constexpr uint32_t kUnicodeTextFormat = 13;
constexpr uint32_t kHDropFormat = 15;
// Registered names take the numbers the system gives them elsewhere, which also bounds how many
// names the table can be made to hold.
constexpr uint32_t kFirstRegisteredFormat = 0xC000;
constexpr uint32_t kLastRegisteredFormat = 0xFFFF;

// A name's number is its index in m_names plus 0xC000, so the third name registered gets 0xC002.
// Names are never removed or reordered, which keeps every number handed out valid.
class CFormatNames final
{
public:
    uint32_t GetId(const char* name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_ids.find(name);
        if (found != m_ids.end())
            return found->second;
        const uint32_t id = kFirstRegisteredFormat + uint32_t(m_names.size());
        // The range holds 0x4000 (16384) names. Once it is full, a new name gets 0, while names
        // already registered are still found above.
        if (id > kLastRegisteredFormat)
            return 0;
        try {
            m_names.emplace_back(name);
            m_ids.emplace(m_names.back(), id);
        } catch (const std::bad_alloc&) {
            // If the map insertion fails, the name is already in the vector. Taking it out again
            // keeps both containers the same size; otherwise the next try would store the name
            // twice. If the vector insertion itself failed, the sizes match and nothing is undone.
            if (m_names.size() > m_ids.size())
                m_names.pop_back();
            return 0;
        }
        return id;
    }

    std::string GetName(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lower bound is tested first because the subtraction is unsigned and would wrap for
        // smaller numbers.
        if (id < kFirstRegisteredFormat || id - kFirstRegisteredFormat >= m_names.size())
            return std::string();
        return m_names[id - kFirstRegisteredFormat];
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::unordered_map<std::string, uint32_t> m_ids;
};

CFormatNames& GetFormatNames()
{
    static CFormatNames names;
    return names;
}

std::string FormatName(uint32_t format)
{
    if (format == kUnicodeTextFormat)
        return kUnicodeTextFormatName;
    if (format == kHDropFormat)
        return kHDropFormatName;
    return GetFormatNames().GetName(format);
}

// A copy of one format's data, taken while the clipboard was locked.
class CClipboardDataBuffer final : public Core::IConstBuffer
{
public:
    explicit CClipboardDataBuffer(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    // IConstBuffer
    const void* GetBuffer() const override { return m_bytes.data(); }
    size_t GetSize() const override { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

// The names of the formats present when it was made.
class CClipboardFormatsIterator final : public Containers::IConstValueIterator<const char*>
{
public:
    // Starts past the end, as after Reset, so First must be called before the first value can be
    // read.
    explicit CClipboardFormatsIterator(std::vector<Core::CCharString> names)
        : m_names(std::move(names)), m_index(m_names.size())
    {
    }

    // IConstValueIterator
    bool IsDone() const override { return m_index >= m_names.size(); }
    void Reset() override { m_index = m_names.size(); }
    void First() override { m_index = 0; }
    void Next() override
    {
        if (!IsDone())
            ++m_index;
    }
    const char* GetValue() const override { return IsDone() ? "" : m_names[m_index].GetString(); }

private:
    // Must stay declared before m_index, whose initializer reads the size of this vector.
    std::vector<Core::CCharString> m_names;
    size_t m_index;
};

} // namespace

// Returns 0 for failure. A name not seen before is registered here, even when the caller is only
// asking whether data is present.
uint32_t GetClipboardFormatId(const char* formatName)
{
    // An empty name is no name: the system refuses to register it.
    if (formatName == nullptr || formatName[0] == '\0')
        return 0;
    if (std::strcmp(formatName, kUnicodeTextFormatName) == 0)
        return kUnicodeTextFormat;
    if (std::strcmp(formatName, kHDropFormatName) == 0)
        return kHDropFormat;
    return GetFormatNames().GetId(formatName);
}

int GetClipboardFormatName(uint32_t format, char* buffer, int size)
{
    if (buffer == nullptr || size < 1)
        return 0;
    const std::string name = FormatName(format);
    // Leaves room for the terminator and cuts longer names: with size 8, a 12-character name gives
    // 7 characters and a return value of 7. An unknown format gives an empty string and 0.
    const size_t length = std::min(name.size(), size_t(size - 1));
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return int(length);
}

// The caller must hold m_mutex, and keep it for as long as it uses the iterator.
std::vector<CClipboard::Format>::iterator CClipboard::FindFormat(uint32_t format)
{
    return std::find_if(m_formats.begin(), m_formats.end(),
                        [format](const Format& entry) { return entry.first == format; });
}

bool CClipboard::Empty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_formats.clear();
    ++m_sequenceNumber;
    return true;
}

bool CClipboard::SetData(const void* data, int count, const char* formatName)
{
    if (data == nullptr || count <= 0)
        return false;
    const uint32_t format = GetClipboardFormatId(formatName);
    if (format == 0)
        return false;
    try {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Copied before locking, so a large block does not hold up other threads, and a failed
        // allocation leaves the old contents and sequence number as they were.
        std::vector<unsigned char> copy(bytes, bytes + count);
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = FindFormat(format);
        if (found != m_formats.end())
            found->second = std::move(copy);
        else
            m_formats.emplace_back(format, std::move(copy));
        ++m_sequenceNumber;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CClipboard::IsFormatAvailable(const char* formatName)
{
    if (formatName == nullptr)
        return false;
    const uint32_t format = GetClipboardFormatId(formatName);
    std::lock_guard<std::mutex> lock(m_mutex);
    return format != 0 && FindFormat(format) != m_formats.end();
}

uint32_t CClipboard::GetSequenceNumber()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequenceNumber;
}

Core::IConstBuffer* CSizeLimitedClipboard::GetData(const char* formatName)
{
    // Owned here so that a buffer over the limit is freed on the early return. A size equal to the
    // limit passes.
    std::unique_ptr<Core::IConstBuffer> data(m_clipboard.GetData(formatName));
    if (data && data->GetSize() > m_limit)
        return nullptr;
    return data.release();
}

Core::IConstBuffer* CClipboard::GetData(const char* formatName)
{
    const uint32_t format = GetClipboardFormatId(formatName);
    if (format == 0)
        return nullptr;
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = FindFormat(format);
        if (found == m_formats.end())
            return nullptr;
        // The bytes are copied while the lock is held; the caller owns the resulting buffer.
        return std::make_unique<CClipboardDataBuffer>(found->second).release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Containers::IConstValueIterator<const char*>* CClipboard::CreateFormatsIterator()
{
    try {
        // Only the numbers are collected under the lock. Names are looked up after it is released,
        // so the name table's mutex is not taken inside this one.
        std::vector<uint32_t> formats;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Format& entry : m_formats)
                formats.push_back(entry.first);
        }
        std::vector<std::string> names;
        for (const uint32_t format : formats)
            names.push_back(FormatName(format));
        return CreateClipboardFormatsIterator(names);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

// Null means the built-in clipboard is in use.
std::atomic<IClipboard*> g_installedClipboard{nullptr};

} // namespace

IClipboard& GetSystemClipboard()
{
    static CClipboard clipboard;
    IClipboard* installed = g_installedClipboard.load();
    return installed ? *installed : clipboard;
}

// Ownership is not taken: the object must outlive its use by anyone who got it from
// GetSystemClipboard. Passing null brings back the built-in clipboard.
void SetSystemClipboard(IClipboard* clipboard)
{
    g_installedClipboard.store(clipboard);
}

Core::IConstBuffer* CreateClipboardDataCopy(const void* data, size_t size)
{
    try {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Null data counts as zero bytes whatever the size, giving an empty buffer rather than a
        // null result.
        return std::make_unique<CClipboardDataBuffer>(std::vector<unsigned char>(bytes, bytes + (data ? size : 0)))
            .release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Containers::IConstValueIterator<const char*>* CreateClipboardFormatsIterator(const std::vector<std::string>& names)
{
    try {
        std::vector<Core::CCharString> copies;
        for (const auto& name : names)
            copies.emplace_back(name.c_str());
        return std::make_unique<CClipboardFormatsIterator>(std::move(copies)).release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Orlo::System
