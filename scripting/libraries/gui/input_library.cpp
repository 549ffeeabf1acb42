/*
 * Answers scripts' questions about modifier keys, mouse buttons and the pointer by asking the
 * window layer anew at each call, and lets scripts load and set cursors. A loaded cursor reaches
 * the script as a reference-counted wrapper, which the engine keeps alive through the add-ref and
 * release functions. Registration at the end binds all of this to script declarations.
 */
#include "scripting/libraries/gui/input_library.h"

#include "graphics/resources_proxy.h"
#include "gui/cursors.h"
#include "gui/window_layer.h"
#include "scripting/libraries/file_access.h"

#include <cstring>
#include <string>

namespace Orlo::AngelScriptEngine {

namespace {

constexpr const char* kSystemCursorPrefix = "system::";

struct SSystemCursorName
{
    const char* name;
    int kind;
};

// In the order they are compared.
constexpr SSystemCursorName kSystemCursorNames[] = {
    {"system::normal", 0},       {"system::hand", 1},          {"system::cross", 2},
    {"system::size", 5},         {"system::size_h", 6},        {"system::size_v", 7},
    {"system::size_up_left", 8}, {"system::size_up_right", 9}, {"system::wait", 3},
    {"system::no", 10},          {"system::Ibeam", 12},        {"system::working", 11},
    {"system::up", 4},           {"system::open_hand", 13},
};

// Owns the cursor object. The count starts at 1 for the handle that loading returns, and it is a
// plain int, so handles must not be shared between threads.
struct SCursorWrapper
{
    GUI::CCursor* cursor;
    int refCount = 1;
};

bool IsAltKeyDown()
{
    return GUI::IsModifierKeyDown(0);
}
bool IsShiftKeyDown()
{
    return GUI::IsModifierKeyDown(1);
}
bool IsCmdKeyDown()
{
    return GUI::IsModifierKeyDown(2);
}
bool IsCtrlKeyDown()
{
    return GUI::IsModifierKeyDown(3);
}

// Indices 0 to 4 reach the window layer. A script's -1 arrives as 4294967295 and gives false.
bool IsScriptMouseButtonDown(unsigned index)
{
    return index <= 4 && GUI::IsMouseButtonDown(int(index));
}
// X and Y are separate queries, so the pointer may move between them and a pair can mix two
// positions.
int GetMouseXPosition()
{
    return GUI::GetMousePosition().x;
}
int GetMouseYPosition()
{
    return GUI::GetMousePosition().y;
}

void CursorAddRef(SCursorWrapper* wrapper)
{
    ++wrapper->refCount;
}

// The cursor object goes; its handle is shared with the window layer and stays.
void CursorRelease(SCursorWrapper* wrapper)
{
    if (--wrapper->refCount == 0) {
        delete wrapper->cursor;
        delete wrapper;
    }
}

// Returns null for an unknown system name, an empty name, a refused file, or when no cursor could
// be obtained.
SCursorWrapper* LoadScriptCursor(std::string name)
{
    GUI::CCursor* cursor = nullptr;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // misspelt system name ends here and is never tried as a file.
    if (name.rfind(kSystemCursorPrefix, 0) == 0) {
        const int kind = FindSystemCursorKind(name.c_str());
        if (kind < 0)
            return nullptr;
        cursor = GUI::CreateStandardCursor(kind);
    } else if (!name.empty() && CheckScriptFileAccess(name)) {
        if (GUI::IResourcesManager* resources = GUI::GetResourcesManager())
            cursor = resources->GetCursor(name.c_str());
    }
    // The initial count of 1 passes to the script with the returned handle, so no add-ref is
    // needed.
    return cursor ? new SCursorWrapper{cursor} : nullptr;
}

// A null handle hides the pointer until something sets a cursor again. The handle is an
// automatic one: the engine releases it after the call in both call forms.
void SetScriptCursor(SCursorWrapper* wrapper)
{
    GUI::SetMouseCursor(wrapper ? wrapper->cursor->GetHandle() : nullptr);
}

} // namespace

// Whole strings are compared, so "system::size_h" gives 6 although "system::size" stands before
// it.
int FindSystemCursorKind(const char* name)
{
    if (name == nullptr)
        return -1;
    for (const SSystemCursorName& entry : kSystemCursorNames)
        if (std::strcmp(entry.name, name) == 0)
            return entry.kind;
    return -1;
}

void RegisterGUILibrary(asIScriptEngine* engine)
{
    engine->SetDefaultNamespace("Ol::Keyboard");
    RegisterGlobal(engine, "bool IsAltKeyDown()", ORLO_SCRIPT_FN(IsAltKeyDown));
    RegisterGlobal(engine, "bool IsShiftKeyDown()", ORLO_SCRIPT_FN(IsShiftKeyDown));
    RegisterGlobal(engine, "bool IsCmdKeyDown()", ORLO_SCRIPT_FN(IsCmdKeyDown));
    RegisterGlobal(engine, "bool IsCtrlKeyDown()", ORLO_SCRIPT_FN(IsCtrlKeyDown));

    engine->SetDefaultNamespace("Ol::Mouse");
    RegisterGlobal(engine, "bool IsButtonDown(uint index)", ORLO_SCRIPT_FN(IsScriptMouseButtonDown));
    RegisterGlobal(engine, "int GetXPosition()", ORLO_SCRIPT_FN(GetMouseXPosition));
    RegisterGlobal(engine, "int GetYPosition()", ORLO_SCRIPT_FN(GetMouseYPosition));
    // The type must exist before the behaviours and functions that name it, and it belongs to the
    // namespace set above.
    engine->RegisterObjectType("Cursor", 0, asOBJ_REF);
    RegisterBehaviour(engine, "Cursor", asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(CursorAddRef));
    RegisterBehaviour(engine, "Cursor", asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(CursorRelease));
    RegisterGlobal(engine, "Cursor@ LoadCursor(string cursor)", ORLO_SCRIPT_FN(LoadScriptCursor));
    RegisterGlobal(engine, "void SetCursor(Cursor@+ cursor)", ORLO_SCRIPT_FN(SetScriptCursor));

    // The default namespace stays set on the engine, so without this reset later registrations
    // would land in Ol::Mouse.
    engine->SetDefaultNamespace("");
}

} // namespace Orlo::AngelScriptEngine
