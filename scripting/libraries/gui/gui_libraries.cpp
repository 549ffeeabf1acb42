#include "gui/window_layer.h"
#include "scripting/as_engine.h"
#include "scripting/libraries/gui/graphics_library.h"
#include "scripting/libraries/gui/input_library.h"
#include "scripting/libraries/gui/opengl_library.h"

namespace Orlo::AngelScriptEngine {

namespace {

// Linking this library lets every engine of the program enable the three libraries by name, and
// gives the skins' sandboxes the GUI thread's turns: a turn ends when the thread takes its next
// message.
[[maybe_unused]] const bool g_guiLibrariesInstalled = [] {
    SetScriptTurnSource(&GUI::GetInputDispatchSerial);
    SetOptionalLibraryRegistrar("OpenGL", &RegisterOpenGLLibrary);
    SetOptionalLibraryRegistrar("Ol::Graphics", &RegisterGraphicsLibrary);
    SetOptionalLibraryRegistrar("Ol::GUI", &RegisterGUILibrary);
    return true;
}();

} // namespace

} // namespace Orlo::AngelScriptEngine
