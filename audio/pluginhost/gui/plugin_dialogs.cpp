/*
 * Both dialogs run through Guarded, which shows them itself or leaves that to the installed guard,
 * and both use a replacement from g_functions before falling back to the real box or chooser.
 * ChoosePlugin works on clones of the iterator's factories, so it can free the rejected ones and
 * hand over the picked one. The guard and the functions are plain globals without locking.
 */
#include "audio/pluginhost/gui/plugin_dialogs.h"

#include <memory>
#include <utility>

#include "gui/dialogs/drop_down_dialog.h"
#include "win32/message_box.h"

namespace Orlo::Audio::PluginHost {

namespace {

void ShowErrorBox(Win32::HWND owner, const char* text, const char* caption)
{
    Win32::MessageBoxA(owner, text, caption, Win32::MB_OK | Win32::MB_ICONERROR);
}

int RunChooser(Win32::HWND parent, const char* title, const char* prompt,
               const std::vector<Core::CCharString>& names)
{
    GUI::Dialogs::CDropDownDialog dialog;
    dialog.SetTitle(title);
    dialog.SetPrompt(prompt);
    for (const Core::CCharString& name : names)
        dialog.AddEntry(name.GetString());
    if (!dialog.Create(parent))
        return -1;
    // Stays -1 unless RunModal answers true, so a cancel looks the same to the caller as a failed
    // Create.
    int selection = -1;
    return dialog.RunModal(&selection) ? selection : -1;
}

PluginDialogFunctions g_functions;
PluginDialogGuard g_guard = nullptr;

// False means the guard refused; ShowLoadError ignores that, and ChoosePlugin notices it by chosen
// staying -1.
bool Guarded(const char* what, const std::function<void()>& show)
{
    if (g_guard)
        return g_guard(what, show);
    show();
    return true;
}

Win32::HWND OwnerOrActive(Win32::HWND owner)
{
    return owner ? owner : Win32::GetActiveWindow();
}

} // namespace

Core::CCharString MakeLoadErrorText(const char* name, const char* formatName, const char* reason)
{
    Core::CCharString text;
    text.Format(
        "Could not load \"%s\"\n\nPlease check that this is a compatible 64-bit x86-64 Linux %s plug-in.",
        name ? name : "", formatName ? formatName : "");
    if (reason && *reason) {
        text.Append("\n\n");
        text.Append(reason);
    }
    return text;
}

void ShowLoadError(Win32::HWND owner, const char* name, const char* formatName, const char* reason)
{
    const Core::CCharString text = MakeLoadErrorText(name, formatName, reason);
    Guarded("Error Loading the Plug-In", [&] {
        (g_functions.showError ? g_functions.showError : &ShowErrorBox)(
            OwnerOrActive(owner), text.GetString(), "Error Loading the Plug-In");
    });
}

IAudioPluginPropertyValueFactory*
ChoosePlugin(Win32::HWND parent, Containers::IConstIterator<IAudioPluginPropertyValueFactory>& iterator,
             const char* formatName, bool* listed)
{
    std::vector<std::unique_ptr<IAudioPluginPropertyValueFactory>> factories;
    // Null entries and failed clones are skipped, so the chooser's index counts the clones, not
    // the iterator's positions.
    for (iterator.First(); !iterator.IsDone(); iterator.Next())
        if (const IAudioPluginPropertyValueFactory* factory = iterator.GetValue())
            if (IAudioPluginPropertyValueFactory* copy = factory->Clone())
                factories.emplace_back(copy);
    if (listed)
        *listed = !factories.empty();
    if (factories.empty())
        return nullptr;
    if (factories.size() == 1)
        return factories[0].release();
    std::vector<Core::CCharString> names;
    for (const auto& factory : factories)
        names.emplace_back(factory->GetName());
    Core::CCharString title;
    title.Format("%s Plug-In Shell - Select", formatName ? formatName : "");
    int chosen = -1; // refused: as cancelled
    // The lambda refers to locals, so a guard has to run it before returning and must not store
    // it.
    Guarded(title.GetString(), [&] {
        chosen = (g_functions.choose ? g_functions.choose : &RunChooser)(
            OwnerOrActive(parent), title.GetString(), "Please select the plug-in to insert:", names);
    });
    // Covers -1 and an index past the list from a replaced chooser: with three factories, 0 to 2
    // pass.
    if (chosen < 0 || size_t(chosen) >= factories.size())
        return nullptr;
    // This clone now belongs to the caller; the others are deleted with the vector.
    return factories[size_t(chosen)].release();
}

PluginDialogFunctions SetPluginDialogFunctions(const PluginDialogFunctions& functions)
{
    const PluginDialogFunctions previous = g_functions;
    g_functions = functions;
    return previous;
}

PluginDialogGuard SetPluginDialogGuard(PluginDialogGuard guard)
{
    return std::exchange(g_guard, guard);
}

} // namespace Orlo::Audio::PluginHost
