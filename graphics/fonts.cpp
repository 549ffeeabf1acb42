/*
 * Ties observable font descriptions to native handles that are built only when asked for. A change
 * to a description notifies its font, which merely marks itself dirty; the next GetHandle replaces
 * the handle. CFont owns and deletes its handle, while CSharedFont borrows one from CFontManager,
 * which counts references per distinct description under a lock. Adding or removing a private font
 * file also empties the face cache, because family names may then resolve differently.
 */
#include "graphics/fonts.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/string_hash.h"
#include "core/utf_conversion.h"
#include "graphics/dc_bridge.h"
#include "graphics/font_face_cache.h"
#include "win32/gdi.h"

namespace Orlo::Graphics {

// Family names are compared byte by byte, so "Arial" and "arial" count as different fonts and get
// separate shared handles. Every field that CopyFrom copies takes part; a new field must be added
// to both, or a change to it alone would be dropped as no change.
bool Equal(const IFontDescription& a, const IFontDescription& b)
{
    return std::strcmp(a.GetFamilyName(), b.GetFamilyName()) == 0 && a.GetHeight() == b.GetHeight() &&
           a.GetHeightKind() == b.GetHeightKind() && a.GetWeight() == b.GetWeight() &&
           a.GetQuality() == b.GetQuality() && a.IsStrikeOut() == b.IsStrikeOut() &&
           a.IsUnderline() == b.IsUnderline() && a.IsItalic() == b.IsItalic();
}

// Descriptions ----------------------------------------------------------------------------------

CFontDescription::CFontDescription(const CFontDescription& other)
    : m_familyName(other.m_familyName), m_height(other.m_height), m_quality(other.m_quality),
      m_weight(other.m_weight), m_italic(other.m_italic), m_underline(other.m_underline),
      m_strikeOut(other.m_strikeOut), m_heightKind(other.m_heightKind)
{
}

CFontDescription::CFontDescription(const IFontDescription& other)
{
    CopyFrom(other);
}

void CFontDescription::CopyFrom(const CFontDescription& other)
{
    // The cast selects the interface overload; without it this call would resolve to this same
    // method and recurse without end.
    CopyFrom(static_cast<const IFontDescription&>(other));
}

// Listeners are notified once, after the last field is set, so they do not see a half-copied
// description. Copying a description onto itself ends at the comparison.
void CFontDescription::CopyFrom(const IFontDescription& other)
{
    if (Equal(*this, other))
        return;
    m_familyName = other.GetFamilyName();
    m_height = other.GetHeight();
    m_heightKind = other.GetHeightKind();
    m_italic = other.IsItalic();
    m_quality = other.GetQuality();
    m_strikeOut = other.IsStrikeOut();
    m_underline = other.IsUnderline();
    m_weight = other.GetWeight();
    m_changed.Notify();
}

// A null name is treated as the empty one, so setting null on an unnamed description changes
// nothing and notifies nobody.
void CFontDescription::SetFamilyName(const char* name)
{
    if (std::strcmp(m_familyName.GetString(), name ? name : "") == 0)
        return;
    m_familyName = name ? name : "";
    m_changed.Notify();
}

const char* CFontDescription::GetFamilyName() const
{
    return m_familyName.GetString();
}

void CFontDescription::SetHeight(int height, int heightKind)
{
    if (height == m_height && heightKind == m_heightKind)
        return;
    m_height = height;
    m_heightKind = heightKind;
    m_changed.Notify();
}

int CFontDescription::GetHeight() const
{
    return m_height;
}

int CFontDescription::GetHeightKind() const
{
    return m_heightKind;
}

namespace {

// Shared body of the single-value setters. Skipping equal values matters because a notification
// marks the owning font dirty and costs it a new handle.
template <class T> void SetValue(T& field, T value, Core::CEventProvider& changed)
{
    if (field == value)
        return;
    field = value;
    changed.Notify();
}

} // namespace

void CFontDescription::SetQuality(int quality)
{
    SetValue(m_quality, quality, m_changed);
}

int CFontDescription::GetQuality() const
{
    return m_quality;
}

void CFontDescription::SetWeight(int weight)
{
    SetValue(m_weight, weight, m_changed);
}

int CFontDescription::GetWeight() const
{
    return m_weight;
}

void CFontDescription::SetItalic(bool italic)
{
    SetValue(m_italic, italic, m_changed);
}

bool CFontDescription::IsItalic() const
{
    return m_italic;
}

void CFontDescription::SetUnderline(bool underline)
{
    SetValue(m_underline, underline, m_changed);
}

bool CFontDescription::IsUnderline() const
{
    return m_underline;
}

void CFontDescription::SetStrikeOut(bool strikeOut)
{
    SetValue(m_strikeOut, strikeOut, m_changed);
}

bool CFontDescription::IsStrikeOut() const
{
    return m_strikeOut;
}

// CFont -----------------------------------------------------------------------------------------

CFont::CFont(const CFont& other) : m_description(other.m_description)
{
    // The handle is not copied: this font starts with a null handle and the dirty flag set, so it
    // builds its own on first use and no handle is deleted twice.
    m_description.GetChangedEvent()->Connect(&m_rebuild);
}

CFont::CFont(const IFontDescription& description) : m_description(description)
{
    m_description.GetChangedEvent()->Connect(&m_rebuild);
}

CFont::CFont(Win32::HFONT handle)
{
    m_description.GetChangedEvent()->Connect(&m_rebuild);
    SetHandle(handle);
}

CFont::~CFont()
{
    DeleteGdiObject(m_handle);
    // The description holds a pointer to m_rebuild, a member of this font, so the link is cut
    // before the members are destroyed.
    m_description.GetChangedEvent()->Disconnect(&m_rebuild);
}

void CFont::SetFont(const IFont& font)
{
    m_description.CopyFrom(font.GetDescription());
}

// Takes ownership of the handle and drops the previous one. A null handle resets the description
// to its defaults.
void CFont::SetHandle(Win32::HFONT handle)
{
    DeleteGdiObject(m_handle);
    m_handle = handle;
    if (!handle)
        m_description.CopyFrom(CFontDescription());
    else
        DescribeNativeFont(handle, m_description);
    // Rewriting the description above may have fired the change event and marked the font dirty.
    // Clearing the flag last keeps GetHandle from replacing the handle just taken over.
    m_dirty = false;
}

// Builds the handle first if it is out of date. Afterwards the font holds null and is not dirty,
// so GetHandle returns null until the description changes or SetHandle supplies another handle.
Win32::HFONT CFont::DetachHandle()
{
    Win32::HFONT handle = GetHandle();
    m_handle = nullptr;
    m_dirty = false;
    return handle;
}

double CFont::GetPixelHeight(Win32::HDC reference)
{
    return GetFontPixelHeight(GetHandle(), reference);
}

IFont* CFont::Clone() const
{
    return new CFont(*this);
}

// Several changes in a row cost one rebuild, made here. The old handle is deleted at that point,
// so a caller should ask again after a change rather than keep an earlier result.
Win32::HFONT CFont::GetHandle() const
{
    if (m_dirty) {
        DeleteGdiObject(m_handle);
        m_handle = CreateFontForDescription(m_description);
        m_dirty = false;
    }
    return m_handle;
}

Win32::HFONT CFont::GetHandle()
{
    return static_cast<const CFont*>(this)->GetHandle();
}

// CSharedFont -----------------------------------------------------------------------------------

CSharedFont::CSharedFont(CFontManager* manager) : m_manager(manager)
{
    m_description.GetChangedEvent()->Connect(&m_rebuild);
}

CSharedFont::CSharedFont(CFontManager* manager, const IFontDescription& description)
    : m_description(description), m_manager(manager)
{
    m_description.GetChangedEvent()->Connect(&m_rebuild);
}

CSharedFont::CSharedFont(const CSharedFont& other) : m_description(other.m_description), m_manager(other.m_manager)
{
    // The copy takes neither the handle nor m_acquiredAs, so it acquires a reference of its own on
    // first use and the manager's count stays right.
    m_description.GetChangedEvent()->Connect(&m_rebuild);
}

CSharedFont::~CSharedFont()
{
    // A font that was never asked for its handle has acquired nothing and must release nothing.
    if (m_handle && m_manager && m_acquiredAs)
        m_manager->ReleaseFont(*m_acquiredAs);
    m_description.GetChangedEvent()->Disconnect(&m_rebuild);
}

void CSharedFont::SetFont(const IFont& font)
{
    m_description.CopyFrom(font.GetDescription());
}

void CSharedFont::SetDescription(const IFontDescription& description)
{
    m_description.CopyFrom(description);
}

double CSharedFont::GetPixelHeight(Win32::HDC reference)
{
    return GetFontPixelHeight(GetHandle(), reference);
}

IFont* CSharedFont::Clone() const
{
    return new CSharedFont(*this);
}

Win32::HFONT CSharedFont::GetHandle() const
{
    // Without a manager there is nowhere to acquire from, and the handle stays null.
    if (!m_dirty || !m_manager)
        return m_handle;
    // The old reference is given up before the new one is taken. If this font is the only holder
    // and its weight goes from 400 to 700 and back before this call, the handle is still destroyed
    // and built anew.
    if (m_handle && m_acquiredAs)
        m_manager->ReleaseFont(*m_acquiredAs);
    m_handle = m_manager->AcquireFont(m_description);
    m_acquiredAs = std::make_unique<CFontDescription>(m_description);
    m_dirty = false;
    return m_handle;
}

Win32::HFONT CSharedFont::GetHandle()
{
    return static_cast<const CSharedFont*>(this)->GetHandle();
}

// CFontManager ----------------------------------------------------------------------------------

namespace {

struct CFontRecord
{
    Core::CEventProvider changed;
    Win32::HFONT handle = nullptr;
    // Starts at 1 for the caller whose request creates the record.
    std::atomic<int> refCount{1};
};

} // namespace

struct CFontManager::Impl
{
    System::CCriticalSection lock;
    // Keyed by the hash of the family name; equal descriptions are found with Equal.
    std::unordered_multimap<uint64_t, std::pair<std::unique_ptr<CFontDescription>, CFontRecord*>> fonts;

    // The caller holds the lock. All sizes and styles of one family share a hash, and different
    // families may collide, so each candidate is compared in full.
    decltype(fonts)::iterator Find(const IFontDescription& description)
    {
        auto [first, last] = fonts.equal_range(CoreUtilities::HashCString(description.GetFamilyName()));
        for (auto it = first; it != last; ++it)
            if (Equal(*it->second.first, description))
                return it;
        return fonts.end();
    }
};

CFontManager::CFontManager() : m_impl(std::make_unique<Impl>()) {}

CFontManager::~CFontManager()
{
    // Handles still registered are left alone: their fonts may outlive the manager at exit.
    for (auto& entry : m_impl->fonts)
        delete entry.second.second;
}

// The handle is created while the lock is held, so two threads asking for the same new description
// end up with one record. Each call must be matched by a ReleaseFont with an equal description.
Win32::HFONT CFontManager::AcquireFont(const IFontDescription& description)
{
    Core::CScopedLock lock(m_impl->lock);
    auto found = m_impl->Find(description);
    if (found != m_impl->fonts.end()) {
        CFontRecord* record = found->second.second;
        record->refCount.fetch_add(1);
        record->changed.Notify();
        return record->handle;
    }
    CFont temporary(description);
    auto record = std::make_unique<CFontRecord>();
    // Detaching keeps the temporary font from deleting the handle when it goes out of scope.
    record->handle = temporary.DetachHandle();
    const Win32::HFONT handle = record->handle;
    m_impl->fonts.emplace(CoreUtilities::HashCString(description.GetFamilyName()),
                          std::make_pair(std::make_unique<CFontDescription>(description), record.release()));
    return handle;
}

// An unknown description is ignored. With two holders, the first release lowers the count from 2
// to 1 and keeps the handle; the second removes the entry, then deletes handle and record.
void CFontManager::ReleaseFont(const IFontDescription& description)
{
    Core::CScopedLock lock(m_impl->lock);
    auto found = m_impl->Find(description);
    if (found == m_impl->fonts.end())
        return;
    CFontRecord* record = found->second.second;
    // Erasing destroys the stored description but not the record, which the map holds as a plain
    // pointer and which is still needed below.
    if (record->refCount.load() == 1)
        m_impl->fonts.erase(found);
    if (record->refCount.fetch_sub(1) == 1) {
        DeleteGdiObject(record->handle);
        delete record;
    }
}

CFontManager& CFontManager::GetInstance()
{
    static CFontManager manager;
    return manager;
}

CFontManager* GetFontManager()
{
    return &CFontManager::GetInstance();
}

Win32::HFONT CreateSystemMessageFont()
{
    // The per-monitor DPI awareness switch of Windows has no counterpart here: one scale per process.
    Win32::NONCLIENTMETRICSW metrics{};
    // The call requires the structure's size to be filled in beforehand.
    metrics.cbSize = sizeof metrics;
    if (!Win32::SystemParametersInfoW(Win32::SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return nullptr;
    return Win32::CreateFontIndirectW(&metrics.lfMessageFont);
}

IFont* GetDefaultSystemFont()
{
    static CSharedFont* font = [] {
        // Fetched before the static font is built, so the manager's own static is complete first
        // and destroyed later; the shared font's destructor still calls into it.
        CFontManager* manager = GetFontManager();
        // Only the description is used: this font owns the system handle and deletes it on leaving
        // the lambda. If the system query failed, the handle is null and the default description
        // is used.
        CFont system(CreateSystemMessageFont());
        static CSharedFont shared(manager, system.GetDescription());
        shared.GetHandle(); // keeps the default description registered for the life of the process
        return &shared;
    }();
    return font;
}

const IFontDescription& GetDefaultFontDescription()
{
    return GetDefaultSystemFont()->GetDescription();
}

bool AddPrivateFont(const char* utf8Path)
{
    if (!utf8Path)
        return false;
    const bool added =
        Win32::AddFontResourceExW(System::ToUTF16String(utf8Path).c_str(), Win32::FR_PRIVATE, nullptr) > 0;
    // A family may now resolve to another file.
    CFontFaceCache::GetInstance().Clear();
    return added;
}

int RemovePrivateFont(const char* utf8Path)
{
    if (!utf8Path)
        return 0;
    const int removed =
        Win32::RemoveFontResourceExW(System::ToUTF16String(utf8Path).c_str(), Win32::FR_PRIVATE, nullptr);
    // The cache is emptied after the removal. Done earlier, another thread could refill it from
    // the old font set.
    CFontFaceCache::GetInstance().Clear();
    return removed;
}

} // namespace Orlo::Graphics
