#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win32/dialog_template.h"
#include "win32/gdi.h"

// The framework's message box with custom button labels and a time-out: it measures its text,
// lays out an icon, the message and a row of buttons, writes an in-memory dialog template and
// runs the dialog in a modal loop of its own (the owner is disabled meanwhile; the thread's other
// windows keep running). Enter chooses the focused button, Escape cancels, Ctrl+C copies the box
// as text. Window thread only.
namespace Orlo::GUI {

class CXDialogTemplate;

// Ends an open box from outside it, for an owner that goes away while its box is up: the box
// answers as cancelled (-1), as Escape with labels does. A box is tied to the closer given when
// it is shown, until it ends or the closer goes (which closes it). Window thread only.
class CMessageBoxCloser
{
public:
    CMessageBoxCloser() = default;
    CMessageBoxCloser(const CMessageBoxCloser&) = delete;
    CMessageBoxCloser& operator=(const CMessageBoxCloser&) = delete;
    ~CMessageBoxCloser() { Close(); }

    void Close(); // nothing when no box is open
    bool IsOpen() const { return m_box != nullptr; }

private:
    friend class CXDialogTemplate;
    CXDialogTemplate* m_box = nullptr;
};

// One control of the template: sizes in dialog units; class atom 0x80 button, 0x82 static.
class CXDialogItem
{
public:
    CXDialogItem(Win32::DWORD style, const Win32::RECT& pixels, Win32::WORD id, Win32::WORD classAtom,
                 const char* text);
    virtual ~CXDialogItem() = default;

    Win32::DWORD style;
    Win32::DWORD exStyle = 0;
    Win32::RECT pixels;                 // where the control goes, in pixels
    short x = 0, y = 0, cx = 0, cy = 0; // the same in dialog units, set when the template is written
    Win32::WORD id;
    Win32::WORD classAtom;
    std::string text;
};

// The box being built and shown: its texts, measures, controls and answer.
class CXDialogTemplate
{
public:
    static constexpr int kMaxItems = 20;
    static constexpr int kIconId = 1000, kTextId = 1001;

    CXDialogTemplate();
    ~CXDialogTemplate();
    CXDialogTemplate(const CXDialogTemplate&) = delete;
    CXDialogTemplate& operator=(const CXDialogTemplate&) = delete;

    // Measures and places everything; false when the box cannot be laid out.
    bool Layout(const char* text, const char* caption, unsigned style, const char* buttonLabels);
    // The template in LocalAlloc memory (the caller frees it); null when it cannot be allocated.
    Win32::HLOCAL WriteTemplate();
    // The text Ctrl+C copies.
    std::string GetCopyText(Win32::HWND dialog) const;
    // Ties the box to closer (may be null) while it is open; null unties it.
    void SetCloser(CMessageBoxCloser* closer);
    // Ends the box with -1 from outside its dialog procedure.
    void EndCancelled();

    std::vector<std::unique_ptr<CXDialogItem>> items;
    std::string text;
    std::string caption;
    int baseX = 0, baseY = 0;
    int minButtonWidth = 0, buttonHeight = 0, extraWidth = 0, checkHeight = 0;
    bool twoTone = false;
    bool rightAlignButtons = false;
    Win32::RECT textRect{};
    Win32::RECT dialogRect{};
    Win32::HICON icon = nullptr;
    Win32::HFONT font = nullptr;
    Win32::HBRUSH backgroundBrush = nullptr;
    Win32::COLORREF backgroundColour = Win32::COLORREF(-1);
    int closeFlags = 0;
    int focusId = 0;
    int timeoutSeconds = 0;
    int result = -1;
    bool done = false;
    Win32::DWORD dialogStyle = 0x90C80880;
    Win32::HWND dialog = nullptr;

private:
    CMessageBoxCloser* m_closer = nullptr;
    int TextWidth(Win32::HDC dc, const std::u16string& text) const;
    void AddItem(Win32::DWORD style, const Win32::RECT& pixels, Win32::WORD id, Win32::WORD classAtom,
                 const char* itemText);
};

// Result: 1 for OK (also Escape and the close box of the OK-only box); 23 to 26 for the first to
// fourth label; -1 for Escape or the close box with labels, a time-out, or a dialog that could
// not be made or was closed by its closer; 2 when the template memory could not be had. Labels:
// empty for one OK button, otherwise up to four separated by "\n". Style: the icon bits of a
// Windows message box style.
int ShowTemplateMessageBox(Win32::HWND owner, const char* text, const char* caption, unsigned style,
                           const char* buttonLabels, int timeoutSeconds, CMessageBoxCloser* closer = nullptr);

// A message box with up to four custom buttons, as the rest of the program asks for it.
struct CMessageBoxRequest
{
    Win32::HWND parent = nullptr;
    const char* text = "";
    const char* title = "";
    const char* buttons[4] = {};
    int buttonCount = 0;
    int timeoutSeconds = 0;              // used only when above 0
    int style = 0;                       // 1 information, 2 error, 3 warning, anything else no icon
    CMessageBoxCloser* closer = nullptr; // ends the box from outside while it is open
};

// The index of the button pressed (0 to 3); -1 for a cancel, a time-out or a failure.
int ShowMessageBoxWithButtons(const CMessageBoxRequest& request);

} // namespace Orlo::GUI
