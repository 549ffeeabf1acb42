#include "gui/cursors.h"

#include <cctype>
#include <memory>

#include "gui/native_events.h"

namespace Orlo::GUI {

using namespace Win32;

CCursor::CCursor(HCURSOR handle)
{
    SetHandle(handle);
}

CCursor::~CCursor()
{
    Release();
}

void CCursor::Release()
{
    if (m_record && m_record->references.fetch_sub(1) == 1)
        delete m_record;
    m_record = nullptr;
}

void CCursor::SetHandle(HCURSOR handle)
{
    Release();
    m_record = new CRecord;
    m_record->handle = handle;
}

ICursor* CCursor::Clone()
{
    return static_cast<const CCursor*>(this)->Clone();
}

ICursor* CCursor::Clone() const
{
    auto clone = std::make_unique<CCursor>();
    if (m_record) {
        m_record->references.fetch_add(1);
        clone->m_record = m_record;
    }
    return clone.release();
}

HCURSOR GetSystemCursor(int kind)
{
    static const int kIds[] = {IDC_ARROW,  IDC_HAND,   IDC_CROSS,    IDC_WAIT,     IDC_UPARROW,
                               IDC_SIZEALL, IDC_SIZEWE, IDC_SIZENS,   IDC_SIZENWSE, IDC_SIZENESW,
                               IDC_NO,     IDC_APPSTARTING, IDC_IBEAM};
    if (kind >= 0 && kind <= 12)
        return LoadCursorA(nullptr, MAKEINTRESOURCEA(kIds[kind]));
    if (kind == 13) {
        static const HCURSOR openHand = LoadEmbeddedCursor(13);
        return openHand;
    }
    return nullptr;
}

HCURSOR LoadEmbeddedCursor(int kind)
{
    // The window system loads no cursor files: the open hand is not available and widgets keep
    // their class cursor.
    (void)kind;
    return nullptr;
}

HCURSOR LoadCursorFromFile(const char* path)
{
    (void)path; // no cursor files on this window system
    return nullptr;
}

CCursor* CreateStandardCursor(int kind)
{
    HCURSOR handle = GetSystemCursor(kind);
    return handle ? new CCursor(handle) : nullptr;
}

// --- Accelerators ---

int CAcceleratorTable::AddAccelerator(char character, Core::ICommand* command)
{
    unsigned char lower = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(character)));
    // Letters and digits are their own virtual keys in upper case.
    uint16_t key = std::isalnum(lower) ? uint16_t(std::toupper(lower)) : uint16_t(lower);
    bool upper = std::isupper(static_cast<unsigned char>(character)) != 0;
    int identifier = kFirstIdentifier + int(m_entries.size());
    m_entries.push_back({uint8_t(upper ? FVIRTKEY | FCONTROL | FSHIFT : FVIRTKEY | FCONTROL), key, uint16_t(identifier)});
    m_commands.push_back(command);
    return identifier;
}

bool CAcceleratorTable::HandleAcceleratorCommand(int identifier)
{
    int position = identifier - kFirstIdentifier;
    if (position < 0 || position >= int(m_commands.size()) || !m_commands[size_t(position)])
        return false;
    m_commands[size_t(position)]->Execute();
    return true;
}

void CAcceleratorTable::RemoveAccelerator(int identifier)
{
    int position = identifier - kFirstIdentifier;
    if (position >= 0 && position < int(m_commands.size()))
        m_commands[size_t(position)] = nullptr;
}

namespace {
CAcceleratorTable* g_acceleratorTable = nullptr;
} // namespace

CAcceleratorTable* GetAcceleratorTable()
{
    return g_acceleratorTable;
}

void InstallAcceleratorTable(CAcceleratorTable* table)
{
    g_acceleratorTable = table;
}

// --- Native keyboard target ---

void CNativeKeyboardTarget::Forward(const IEvent& event)
{
    if (INativeEvent* native = event.GetNativeEvent())
        m_windowProc.CallDefaultProcedure(*native);
}

bool CNativeKeyboardTarget::WantsKey(const IKeyEvent& event)
{
    INativeEvent* native = event.GetNativeEvent();
    if (!native)
        return false;
    CWin32NativeEvent query(native->GetWindowHandle(), WM_GETDLGCODE, native->GetWParam(), 0);
    m_windowProc.CallDefaultProcedure(query);
    LRESULT code = query.GetResult();
    constexpr LRESULT kWantArrows = 0x1, kWantTab = 0x2, kWantAllKeys = 0x4, kHasSetSel = 0x8,
                      kDefPushButton = 0x10, kUndefPushButton = 0x20, kRadioButton = 0x40, kWantChars = 0x80,
                      kButton = 0x2000;
    Keys::EVirtualKey key = event.GetKeyCode();
    if (code & kWantAllKeys)
        return true;
    if (code & kHasSetSel) {
        if (key == Keys::kEnter || key == Keys::kEscape)
            return false;
        if (key == Keys::kTab)
            return (code & kWantTab) != 0;
        return true;
    }
    switch (key) {
    case Keys::kCharacter:
        return (code & kWantChars) != 0;
    case Keys::kEnter:
        return (code & kDefPushButton) != 0;
    case Keys::kSpace:
        return (code & (kDefPushButton | kUndefPushButton | kRadioButton | kButton)) != 0;
    case Keys::kTab:
        return (code & kWantTab) != 0;
    case Keys::kArrowUp:
    case Keys::kArrowDown:
    case Keys::kArrowLeft:
    case Keys::kArrowRight:
        return (code & kWantArrows) != 0;
    default:
        return false;
    }
}

} // namespace Orlo::GUI
