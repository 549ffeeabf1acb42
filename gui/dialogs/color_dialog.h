#pragma once

#include <cstdint>

#include "gui/gui_objects.h"

// The colour selection dialog with a live preview: the callback hears every colour the user
// selects, once per change, then the confirmed colour, or the initial one again on cancel.
// One colour dialog at a time. Window thread only.
namespace Orlo::GUI::Dialogs {

struct CRGBColor
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const CRGBColor&, const CRGBColor&) = default;
};

class IColorDialogCallback
{
public:
    virtual void OnColor(const CRGBColor& color) = 0;
    virtual ~IColorDialogCallback() = default;
};

class CColorDialog
{
public:
    CColorDialog() = default;
    virtual ~CColorDialog() = default;

    // Null: no initial colour (the dialog opens on black); the stored colour stays.
    void SetInitialColor(const CRGBColor* color);
    // True when the user confirmed a colour. False also while another colour dialog is open
    // (a callback showing a second one), which leaves the open one alone.
    bool Show(IWindow* owner, IColorDialogCallback* callback);
    // The same with the owner's native window (null for none).
    bool Show(HWND owner, IColorDialogCallback* callback);
    // Ends the open colour dialog, if any, as cancelled, and forgets its callback: nothing more
    // is reported to it, not even the initial colour. For a callback's owner that goes away
    // while the dialog is up.
    static void EndOpenDialog();

private:
    CRGBColor m_initialColor;
    bool m_hasInitialColor = false;
};

} // namespace Orlo::GUI::Dialogs
