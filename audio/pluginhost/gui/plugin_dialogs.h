#pragma once

#include <functional>
#include <vector>

#include "audio/pluginhost/plugin_property_value.h"
#include "core/char_string.h"
#include "core/item_iterator.h"
#include "win32/window.h"

// The dialogs of hosted plug-in values: the load-error message and the chooser among the plug-ins
// of a module's shell. Window thread only.
namespace Orlo::Audio::PluginHost {

// "Could not load "<name>"" and the formats accepted, then the reason when one is given.
Core::CCharString MakeLoadErrorText(const char* name, const char* formatName, const char* reason = nullptr);

// A modal error box naming the plug-in that failed to load (and why, when known); owner null:
// the active window.
void ShowLoadError(Win32::HWND owner, const char* name, const char* formatName, const char* reason = nullptr);

// The factory the user picks among those of the iterator: null for none or a cancelled choice,
// the only one without asking, else the one chosen in a drop-down dialog. The caller owns the
// result; the iterator's own factory object is never returned. listed, when given, says whether
// the iterator gave any factory (a null result then is the user's cancel).
IAudioPluginPropertyValueFactory*
ChoosePlugin(Win32::HWND parent, Containers::IConstIterator<IAudioPluginPropertyValueFactory>& iterator,
             const char* formatName, bool* listed = nullptr);

// What runs the dialogs, replaceable so that tests can answer them: the box shows text under
// caption; the chooser answers the index of the chosen name, or -1.
struct PluginDialogFunctions
{
    void (*showError)(Win32::HWND owner, const char* text, const char* caption) = nullptr;
    int (*choose)(Win32::HWND parent, const char* title, const char* prompt,
                  const std::vector<Core::CCharString>& names) = nullptr;
};
// Null members restore the real dialogs; returns the previous functions.
PluginDialogFunctions SetPluginDialogFunctions(const PluginDialogFunctions& functions);

// Runs each of the dialogs above, or refuses it (false): the layer that knows a skin's boxes sets
// it, since a skin's work can make these dialogs open one inside another's loop (a timer loading
// a plug-in again). Null (the default): each is shown. Returns the previous guard.
using PluginDialogGuard = bool (*)(const char* what, const std::function<void()>& show);
PluginDialogGuard SetPluginDialogGuard(PluginDialogGuard guard);

} // namespace Orlo::Audio::PluginHost
