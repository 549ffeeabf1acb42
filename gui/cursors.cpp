/*
 * Implements shared cursor handles, the built-in cursors, the menu shortcut table and the keyboard
 * target of wrapped controls. Cursor clones point to one counted record, and the last release
 * frees it. The open hand is drawn from text into cursor file bytes, written to a temporary file
 * and loaded from there. Shortcuts map an identifier to a position in two parallel lists, and the
 * keyboard target puts its questions and events to the control's own procedure.
 */
#include "gui/cursors.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/memory_share.h"
#include "gui/menus.h"
#include "gui/native_events.h"
#include "win32/gdi.h"

namespace Orlo::GUI {

using namespace Win32;

CCursor::CCursor(HCURSOR handle, bool owned)
{
    SetHandle(handle, owned);
}

CCursor::~CCursor()
{
    Release();
}

void CCursor::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. With
    // two clones the first release sees 2 and leaves the record alone.
    if (m_record && m_record->references.fetch_sub(1) == 1) {
        if (m_record->owned)
            DestroyCursor(m_record->handle);
        delete m_record;
    }
    m_record = nullptr;
}

void CCursor::SetHandle(HCURSOR handle, bool owned)
{
    Release();
    // A fresh record, not a change to the old one: clones made earlier keep the handle they had. A
    // null handle is never marked owned, so it is never passed to DestroyCursor.
    m_record = new CRecord;
    m_record->handle = handle;
    m_record->owned = owned && handle;
}

ICursor* CCursor::Clone()
{
    return static_cast<const CCursor*>(this)->Clone();
}

ICursor* CCursor::Clone() const
{
    auto clone = std::make_unique<CCursor>();
    if (m_record) {
        // The added reference belongs to the clone, whose destructor gives it back. A cursor
        // without a record yields an equally empty clone.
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
        // Loaded on the first request and then shared by later callers; a failed load is
        // remembered as null too.
        static const HCURSOR openHand = LoadEmbeddedCursor(13);
        return openHand;
    }
    return nullptr;
}

namespace {

// The open hand, 32 x 32 with its hot spot at (15, 15): '#' black, '.' white, ' ' transparent.
constexpr const char* kOpenHand[32] = {
    "                                ", "                                ",
    "                                ", "              ##                ",
    "          ## #..###             ", "         #..##..#..#            ",
    "         #..##..#..# ##         ", "          #..#..#..##..#        ",
    "          #..#..#..#...#        ", "        ## #.......#..#         ",
    "       #..##.........#          ", "       #...#.........#          ",
    "        #............#          ", "         #...........#          ",
    "         #..........#           ", "          #.........#           ",
    "          #........#            ", "           #.......#            ",
    "           #.......#            ", "            ######              ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
};

// Writes the low byte first, as the cursor format needs: 304 in 4 bytes becomes 30 01 00 00 in
// hexadecimal.
void Put(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A cursor file of 328 bytes: the directory, one 1-bit image (header, palette, colour and
// transparency masks, rows bottom up) and two zero bytes.
std::vector<uint8_t> OpenHandCursorFile()
{
    std::vector<uint8_t> file;
    Put(file, 0, 2), Put(file, 2, 2), Put(file, 1, 2);
    // The directory entry: 32 by 32 pixels, then the hot spot in the two fields that would hold
    // planes and bit depth in an icon file.
    Put(file, 32, 1), Put(file, 32, 1), Put(file, 0, 2), Put(file, 15, 2), Put(file, 15, 2);
    // The image takes 40 header + 8 palette + 128 + 128 mask bytes = 304, and starts after the
    // 6-byte header and 16-byte entry, at 22. A change of the picture's size must change these
    // too.
    Put(file, 304, 4), Put(file, 22, 4);
    // The height is 64 because it counts both masks, 32 rows each.
    Put(file, 40, 4), Put(file, 32, 4), Put(file, 64, 4), Put(file, 1, 2), Put(file, 1, 2);
    for (int i = 0; i < 6; ++i)
        Put(file, 0, 4);
    Put(file, 0x000000, 4), Put(file, 0xFFFFFF, 4);
    for (int pass = 0; pass < 2; ++pass) { // colour: white bits; transparency: set where nothing is drawn
        for (int row = 31; row >= 0; --row) {
            for (int byte = 0; byte < 4; ++byte) {
                uint8_t bits = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const char c = kOpenHand[row][byte * 8 + bit];
                    if (pass == 0 ? c == '.' : c == ' ')
                        bits |= uint8_t(0x80 >> bit);
                }
                file.push_back(bits);
            }
        }
    }
    Put(file, 0, 2);
    return file;
}

} // namespace

HCURSOR LoadEmbeddedCursor(int kind)
{
    if (kind != 13)
        return nullptr;
    // The window layer loads cursors from files only: the kept bytes go through a temporary one.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        return nullptr;
    // mkstemp needs the six trailing X characters and overwrites them in place, so name then holds
    // the real path.
    std::string name = (folder / "CURXXXXXX").string();
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0)
        return nullptr;
    const std::vector<uint8_t> bytes = OpenHandCursorFile();
    // A short write counts as failure: the load is skipped, but the file is still removed below.
    const bool written = ::write(descriptor, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(descriptor);
    // Kept for the process: no skin's share, whichever skin's work asks first.
    const Core::CMemoryShareScope process(nullptr);
    HCURSOR cursor = written ? LoadCursorFromFileA(name.c_str()) : nullptr;
    std::filesystem::remove(name, error);
    return cursor;
}

HCURSOR LoadCursorFromFile(const char* path)
{
    if (!path)
        return nullptr;
    // With both sizes 0, LR_DEFAULTSIZE gives the cursor the system's cursor size, whatever the
    // file holds.
    return static_cast<HCURSOR>(LoadImageA(nullptr, path, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_LOADFROMFILE));
}

CCursor* CreateStandardCursor(int kind)
{
    HCURSOR handle = GetSystemCursor(kind);
    // Not owned: the handle belongs to the system or is the one open hand kept for the process.
    return handle ? new CCursor(handle) : nullptr;
}

// --- Accelerators ---

int CAcceleratorTable::AddAccelerator(char character, Core::ICommand* command)
{
    // Case is carried by the Shift flag alone, so the key is looked up in lower case: 's' and 'S'
    // give the same key, the second with FSHIFT added.
    const unsigned char lower =
        static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(character)));
    // The key that types the character; one the layout does not know stands for itself.
    const short scan = Win32::VkKeyScanA(char(lower));
    // The low byte is the virtual key and the high byte the shift state, which is dropped.
    // VkKeyScanA answers -1 for an unknown character, so its low byte is 0xFF.
    const uint16_t key = (scan & 0xFF) != 0xFF ? uint16_t(scan & 0xFF) : uint16_t(lower);
    bool upper = std::isupper(static_cast<unsigned char>(character)) != 0;
    int identifier = kFirstIdentifier + int(m_entries.size());
    m_entries.push_back({uint8_t(upper ? FVIRTKEY | FCONTROL | FSHIFT : FVIRTKEY | FCONTROL), key, uint16_t(identifier)});
    // Both lists grow together, which keeps identifier minus kFirstIdentifier valid in each: the
    // third entry gets 16202 and sits at position 2.
    m_commands.push_back(command);
    return identifier;
}

bool CAcceleratorTable::HandleAcceleratorCommand(int identifier)
{
    int position = identifier - kFirstIdentifier;
    if (position < 0 || position >= int(m_commands.size()) || !m_commands[size_t(position)])
        return false;
    // The command may clear or delete the menu that owns it.
    CMenuBase::RunShortcut(*m_commands[size_t(position)]);
    return true;
}

void CAcceleratorTable::RemoveAccelerator(int identifier)
{
    int position = identifier - kFirstIdentifier;
    // Erasing would shift later commands away from their identifiers, so the slot is only emptied.
    // Unknown identifiers are ignored.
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
    // An event without a native message behind it has nothing to hand on and is dropped.
    if (INativeEvent* native = event.GetNativeEvent())
        m_windowProc.CallDefaultProcedure(*native);
}

bool CNativeKeyboardTarget::WantsKey(const IKeyEvent& event)
{
    INativeEvent* native = event.GetNativeEvent();
    if (!native)
        return false;
    // Asks with a message built for the purpose, carrying the pressed key in wParam as a dialog
    // would, and leaves the original event's result untouched.
    CWin32NativeEvent query(native->GetWindowHandle(), WM_GETDLGCODE, native->GetWParam(), 0);
    m_windowProc.CallDefaultProcedure(query);
    LRESULT code = query.GetResult();
    constexpr LRESULT kWantArrows = 0x1, kWantTab = 0x2, kWantAllKeys = 0x4, kHasSetSel = 0x8,
                      kDefPushButton = 0x10, kUndefPushButton = 0x20, kRadioButton = 0x40, kWantChars = 0x80,
                      kButton = 0x2000;
    Keys::EVirtualKey key = event.GetKeyCode();
    if (code & kWantAllKeys)
        return true;
    // Edit controls report this flag. They leave Enter and Escape to the surrounding window and
    // take Tab only on request: code 0x89 refuses Tab but accepts arrows and characters.
    if (code & kHasSetSel) {
        if (key == Keys::kEnter || key == Keys::kEscape)
            return false;
        if (key == Keys::kTab)
            return (code & kWantTab) != 0;
        return true;
    }
    // Other controls get a key only for a matching flag. A code of 0x2010, a default push button,
    // accepts Enter and Space but no arrows.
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
