#pragma once

#include <atomic>
#include <memory>

#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/locks.h"
#include "win32/types.h"

namespace Orlo::Graphics {

// A font described by value. Setters notify the change event only when a value changes.
class IFontDescription
{
public:
    virtual void SetFamilyName(const char* name) = 0;
    virtual const char* GetFamilyName() const = 0; // "" when empty, never null
    virtual void SetHeight(int height, int heightKind) = 0; // kind 1: character height, 0: cell height
    virtual int GetHeight() const = 0;
    virtual int GetHeightKind() const = 0;
    virtual void SetQuality(int quality) = 0; // 0 default, 1 antialiased, 2 ClearType, 3 not antialiased
    virtual int GetQuality() const = 0;
    virtual void SetWeight(int weight) = 0; // 400 normal, 700 bold
    virtual int GetWeight() const = 0;
    virtual void SetItalic(bool italic) = 0;
    virtual bool IsItalic() const = 0;
    virtual void SetUnderline(bool underline) = 0;
    virtual bool IsUnderline() const = 0;
    virtual void SetStrikeOut(bool strikeOut) = 0;
    virtual bool IsStrikeOut() const = 0;
    virtual ~IFontDescription() = default;
};

bool Equal(const IFontDescription& a, const IFontDescription& b);

class CFontDescription : public virtual IFontDescription
{
public:
    CFontDescription() = default;
    CFontDescription(const CFontDescription& other); // no notification
    explicit CFontDescription(const IFontDescription& other);
    CFontDescription& operator=(const CFontDescription&) = delete;

    // Copies every value and notifies once, unless the two are already equal.
    virtual void CopyFrom(const CFontDescription& other);
    virtual void CopyFrom(const IFontDescription& other);

    Core::IEventProvider* GetChangedEvent() { return &m_changed; }

    void SetFamilyName(const char* name) override;
    const char* GetFamilyName() const override;
    void SetHeight(int height, int heightKind) override;
    int GetHeight() const override;
    int GetHeightKind() const override;
    void SetQuality(int quality) override;
    int GetQuality() const override;
    void SetWeight(int weight) override;
    int GetWeight() const override;
    void SetItalic(bool italic) override;
    bool IsItalic() const override;
    void SetUnderline(bool underline) override;
    bool IsUnderline() const override;
    void SetStrikeOut(bool strikeOut) override;
    bool IsStrikeOut() const override;

private:
    Core::CCharString m_familyName;
    int m_height = 0;
    int m_quality = 1;
    int m_weight = 400;
    bool m_italic = false;
    bool m_underline = false;
    bool m_strikeOut = false;
    int m_heightKind = 1;
    Core::CEventProvider m_changed;
};

// A font that makes its native handle from its description when text is drawn.
class IFont
{
public:
    virtual const IFontDescription& GetDescription() const = 0;
    virtual IFontDescription& GetDescription() = 0; // the font's own; changing it rebuilds the handle
    virtual double GetPixelHeight(Win32::HDC reference) = 0;
    virtual IFont* Clone() const = 0;
    virtual Win32::HFONT GetHandle() const = 0; // owned by the font (or its manager)
    virtual Win32::HFONT GetHandle() = 0;
    virtual ~IFont() = default;
};

// Owns its handle.
class CFont : public virtual IFont
{
public:
    CFont(const CFont& other);
    explicit CFont(const IFontDescription& description);
    explicit CFont(Win32::HFONT handle); // takes the handle over and describes itself from it
    CFont& operator=(const CFont&) = delete;
    ~CFont() override;

    virtual void SetFont(const IFont& font);
    virtual void SetHandle(Win32::HFONT handle);
    virtual Win32::HFONT DetachHandle(); // the caller owns the handle

    const IFontDescription& GetDescription() const override { return m_description; }
    IFontDescription& GetDescription() override { return m_description; }
    double GetPixelHeight(Win32::HDC reference) override;
    IFont* Clone() const override;
    Win32::HFONT GetHandle() const override;
    Win32::HFONT GetHandle() override;

private:
    void MarkDirty() { m_dirty = true; }

    mutable Win32::HFONT m_handle = nullptr;
    mutable bool m_dirty = true;
    Core::TCommand<CFont> m_rebuild{this, &CFont::MarkDirty};
    CFontDescription m_description;
};

class CFontManager;

// Borrows its handle from the font manager, which shares one handle per description.
class CSharedFont : public virtual IFont
{
public:
    explicit CSharedFont(CFontManager* manager);
    CSharedFont(CFontManager* manager, const IFontDescription& description);
    CSharedFont(const CSharedFont& other);
    CSharedFont& operator=(const CSharedFont&) = delete;
    ~CSharedFont() override;

    virtual void SetFont(const IFont& font);
    virtual void SetDescription(const IFontDescription& description);

    const IFontDescription& GetDescription() const override { return m_description; }
    IFontDescription& GetDescription() override { return m_description; }
    double GetPixelHeight(Win32::HDC reference) override;
    IFont* Clone() const override;
    Win32::HFONT GetHandle() const override;
    Win32::HFONT GetHandle() override;

private:
    void MarkDirty() { m_dirty = true; }

    CFontDescription m_description;
    CFontManager* m_manager;
    mutable Win32::HFONT m_handle = nullptr;
    mutable bool m_dirty = true;
    // The description the handle was acquired under: it is released under the same one.
    mutable std::unique_ptr<CFontDescription> m_acquiredAs;
    Core::TCommand<CSharedFont> m_rebuild{this, &CSharedFont::MarkDirty};
};

// One handle per distinct description, shared by the shared fonts. Thread-safe.
class CFontManager
{
public:
    CFontManager();
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;
    virtual ~CFontManager();

    virtual Win32::HFONT AcquireFont(const IFontDescription& description);
    virtual void ReleaseFont(const IFontDescription& description);

    static CFontManager& GetInstance();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

CFontManager* GetFontManager();
// The process-wide default GUI font, from the system's message font.
IFont* GetDefaultSystemFont();
const IFontDescription& GetDefaultFontDescription();
Win32::HFONT CreateSystemMessageFont(); // the caller owns the handle

// A font file for this process only, found by its family name until removed or the process ends.
// Whether a face was added; the Win32 result of the removal.
bool AddPrivateFont(const char* utf8Path);
int RemovePrivateFont(const char* utf8Path);

} // namespace Orlo::Graphics
