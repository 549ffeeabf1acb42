// A skin document loaded by the skin host widget with its UI, on the off-screen window backend
// and a manual clock: both passes, the model, the widgets and their layout; then the skin opens in
// a window, runs a few timer periods, takes a few clicks and key presses, and closes; the window
// opens again and the skin is unloaded.
// Nothing may reach the disk, the network or a script: documents that name scripts, includes,
// worker models, file choosers, file or address actions are skipped (scripts have a target of
// their own, the rest is no input of a document).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "appengine/ui/skin_widget.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/skin_window_fuzz_support.h"
#include "gui/window_classes.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// Texts that would take a document outside the process, or into a script.
constexpr const char* kSkipped[] = {"SCRIPT", "script", "INCLUDE",   "WORKER", "FILE",    "File",
                                    "file",   "Url",    "URL",       "url",    "Save",    "save",
                                    "Load",   "load",   "Open",      "open",   "GL_",     "CANVAS",
                                    "Shell",  "shell",  "Directory", "Scan",   "Command", "command"};

using Fuzz::Pump;

std::vector<std::pair<std::string, std::string>> MakeSeeds()
{
    return {
        {"controls.xml",
         Fuzz::Seed(3, "<SKIN width=\"160\" height=\"120\" background_color=\"#203040\"><MODEL>"
                       "<PARAM id=\"p\" min=\"0\" max=\"10\" default=\"3\"/>"
                       "<PARAM id=\"q\" min=\"-1\" max=\"1\"/></MODEL>"
                       "<COLUMN spacing=\"4\"><TEXT value=\"Gain\" font_size=\"12\"/>"
                       "<PARAM_TEXT param_id=\"p\" width=\"60\"/>"
                       "<ROW><PARAM_LINK from=\"p\" to=\"q\"/><XY_PARAM_PAD x_param_id=\"p\" "
                       "y_param_id=\"q\" width=\"40\" height=\"40\"/></ROW>"
                       "<ACTION_BUTTON text=\"Reset\" width=\"50\"/></COLUMN></SKIN>")},
        {"layout.xml", Fuzz::Seed(7, "<SKIN width=\"200\" height=\"150\" layout_type=\"layer_stack\">"
                                     "<DEFINE><BOXED base_type=\"CELL\" width=\"20\" height=\"20\"/></DEFINE>"
                                     "<TABLE><TABLE_ROW><BOXED/><BOXED/></TABLE_ROW>"
                                     "<TABLE_ROW><TEXT value=\"a\"/><TEXT value=\"b\"/></TABLE_ROW></TABLE>"
                                     "<REPEAT count=\"3\"><ROW><TEXT value=\"$index$\"/></ROW></REPEAT>"
                                     "<LAYER_STACK><GROUP_BOX text=\"g\"/><TOOLTIP text=\"t\"/></LAYER_STACK>"
                                     "</SKIN>")},
        {"views.xml",
         Fuzz::Seed(1, "<SKIN><MODEL><PARAM id=\"p\" min=\"0\" max=\"10\"/>"
                       "<FORMULA_CURVE id=\"c\" formula=\"x*x\" x_min=\"0\" x_max=\"1\" "
                       "y_min=\"0\" y_max=\"1\"/></MODEL>"
                       "<CURVE_GRAPH curve_id=\"c\" width=\"80\" height=\"60\"/>"
                       "<GRID width=\"80\" height=\"60\" x_subdiv_count=\"4\"/>"
                       "<WINDOW id=\"w\" width=\"40\" height=\"30\"><TEXT value=\"in\"/></WINDOW>"
                       "</SKIN>")},
    };
}

} // namespace

// Choice byte: bits 0-2 the timer periods run (20 ms each), bit 3 clicks and keys, bit 4 the
// window opened a second time. Then the document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::UseOffscreenSkinWindows();
    Fuzz::WriteSeedsIfAsked(MakeSeeds);
    Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const std::string text = input.TakeRest();
    for (const char* skipped : kSkipped)
        if (text.find(skipped) != std::string::npos)
            return 0;

    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    if (!skin.LoadSkin(text.c_str(), 1.0, false))
        return 0;
    for (int round = 0; round < ((flags & 16) ? 2 : 1); ++round) {
        GUI::CGenericWindow window;
        window.flags = GUI::CGenericWindow::kEnableClose | GUI::CGenericWindow::kEnableResize;
        window.SetSize({200, 150});
        if (!window.Create(nullptr))
            std::abort();
        if (skin.CreateIn(static_cast<GUI::IWindow&>(window))) {
            window.SetVisible(true);
            Pump();
            for (int period = 0; period < (flags & 7); ++period) {
                Win32::Testing::AdvanceClock(20);
                Pump();
            }
            if (flags & 8) {
                for (int click = 0; click < 4; ++click) {
                    Win32::Testing::InjectPointerMove(10 + 45 * click, 10 + 30 * click);
                    Win32::Testing::InjectButton(click & 1, true);
                    Win32::Testing::InjectButton(click & 1, false);
                    Win32::Testing::InjectKey('a' + click, true);
                    Win32::Testing::InjectKey('a' + click, false);
                    Pump();
                }
            }
            window.SetSize({120, 90});
            Pump();
            skin.DestroyNativeWindow();
        }
        window.SetContent(nullptr, 0);
        window.DestroyNativeWindow();
        Pump();
    }
    skin.UnloadSkin();
    Pump();
    return 0;
}
