#pragma once

#include "system/clipboard.h"

// The system clipboard over the window layer's (the desktop's CLIPBOARD selection on X11), with
// the framework's format names: the two predefined names stand for CF_UNICODETEXT and CF_HDROP,
// any other name is a registered format of that name. Any thread.
namespace Orlo::GUI {

class CDesktopClipboard final : public System::IClipboard
{
public:
    // IClipboard
    bool Empty() override;
    bool SetData(const void* data, int count, const char* formatName) override;
    bool IsFormatAvailable(const char* formatName) override;
    uint32_t GetSequenceNumber() override;
    Core::IConstBuffer* GetData(const char* formatName) override;
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override;
    bool IsOwnContent() override;
};

// Makes the desktop's clipboard the system clipboard when the window layer has one (a display
// is there); true when it did. Call once the GUI starts.
bool InstallDesktopClipboard();

} // namespace Orlo::GUI
