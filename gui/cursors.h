#pragma once

#include <atomic>
#include <vector>

#include "core/command.h"
#include "gui/gui_events.h"
#include "win32/window.h"

// Cursor objects and kinds, the accelerator table of menu shortcuts, and the keyboard target
// through which a wrapped control keeps its own keyboard behaviour.
namespace Orlo::GUI {

using Win32::HCURSOR;

class ICursor
{
public:
    virtual HCURSOR GetHandle() = 0;
    virtual HCURSOR GetHandle() const = 0;
    virtual ICursor* Clone() = 0; // a new cursor sharing the handle; the caller owns it
    virtual ICursor* Clone() const = 0;
    virtual ~ICursor() = default;
};

// A cursor handle shared between clones through a counted record; clones may be released on
// any thread. A system cursor's handle is never destroyed (it belongs to everybody); one loaded
// from a file for this cursor alone (owned) is destroyed with the last clone, where the stated
// record keeps every handle: each load of a skin's cursor files stayed in memory for good.
class CCursor final : public ICursor
{
public:
    CCursor() = default;
    explicit CCursor(HCURSOR handle, bool owned = false);
    CCursor(const CCursor&) = delete;
    CCursor& operator=(const CCursor&) = delete;
    ~CCursor() override;

    // ICursor
    HCURSOR GetHandle() override { return m_record ? m_record->handle : nullptr; }
    HCURSOR GetHandle() const override { return m_record ? m_record->handle : nullptr; }
    ICursor* Clone() override;
    ICursor* Clone() const override;

    void SetHandle(HCURSOR handle, bool owned = false);

private:
    struct CRecord
    {
        HCURSOR handle = nullptr;
        bool owned = false;
        std::atomic<int> references{1};
    };
    void Release();

    CRecord* m_record = nullptr;
};

// Kinds 0 to 12 are system cursors, 13 the open hand; anything else null.
HCURSOR GetSystemCursor(int kind);
// Null unless kind is 13 and the embedded cursor file could be loaded.
HCURSOR LoadEmbeddedCursor(int kind);
HCURSOR LoadCursorFromFile(const char* path); // the caller destroys it (an owned CCursor does)
CCursor* CreateStandardCursor(int kind); // null without a cursor; the caller owns it

// Menu shortcuts: Ctrl+character (Ctrl+Shift for upper case) routed to commands by identifier.
class CAcceleratorTable final
{
public:
    static constexpr int kFirstIdentifier = 16200;

    // The identifier of the new entry. The command is borrowed.
    int AddAccelerator(char character, Core::ICommand* command);
    // False outside the table or for a removed entry; otherwise runs the command (as a menu's
    // choice: the menu may go meanwhile).
    bool HandleAcceleratorCommand(int identifier);
    // The entry keeps its position (identifiers of later entries stay valid) but routes nothing.
    void RemoveAccelerator(int identifier);

    struct CEntry
    {
        uint8_t flags;
        uint16_t key;
        uint16_t command;
    };
    const std::vector<CEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CEntry> m_entries;
    std::vector<Core::ICommand*> m_commands;
};
constexpr uint8_t FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08;
// The installed table, null while none is (nothing installs one yet).
CAcceleratorTable* GetAcceleratorTable();
void InstallAcceleratorTable(CAcceleratorTable* table); // borrowed; null uninstalls

// Hands keys and focus changes to the control's own procedure, and asks the control (through
// WM_GETDLGCODE) which keys it wants.
class CNativeKeyboardTarget final : public IKeyboardTarget
{
public:
    explicit CNativeKeyboardTarget(IWindowProc& windowProc) : m_windowProc(windowProc) {}

    void OnKeyDown(const IKeyEvent& event) override { Forward(event); }
    void OnKeyUp(const IKeyEvent& event) override { Forward(event); }
    void OnHotKey(const IHotKeyEvent& event) override { Forward(event); }
    bool WantsKey(const IKeyEvent& event) override;
    void OnFocusGained(const IEvent& event) override { Forward(event); }
    void OnFocusLost(const IEvent& event) override { Forward(event); }

private:
    void Forward(const IEvent& event);

    IWindowProc& m_windowProc;
};

} // namespace Orlo::GUI
