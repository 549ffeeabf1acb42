#pragma once

#include "scripting/libraries/script_library.h"
#include "system/folder_access.h"

#include <string>

// Scripts reach files only inside their engine's allowed folders (the skin's or script's folder,
// folders the owner adds, the temporary folder). A refused path fails as a missing file would,
// with one warning. ORLO_SCRIPT_ALLOW_ANY_FILE=1 in the environment lifts the rule.
namespace Orlo::AngelScriptEngine {

// Read once per process from ORLO_SCRIPT_ALLOW_ANY_FILE; tests may change it.
bool IsAnyScriptFileAllowed();
void SetAnyScriptFileAllowed(bool allowed);

// The allowed folders of one engine, set as its user data (kFileAccessData) by the owner.
class CScriptFileAccess
{
public:
    CScriptFileAccess();
    CScriptFileAccess(const CScriptFileAccess&) = delete;
    CScriptFileAccess& operator=(const CScriptFileAccess&) = delete;

    void AddFolder(const char* folder) { m_folders.Add(folder); }
    // Back to the temporary folder alone.
    void Reset();
    bool IsAllowed(const char* path) const;

private:
    System::CAllowedFolders m_folders;
};

// The temporary folder scripts may always use.
std::string GetScriptTempFolder();

// For library functions: true when the active script's engine may reach path; otherwise a
// warning reaches the engine's owner and the result is false.
bool CheckScriptFileAccess(const std::string& path);
bool CheckScriptFileAccess(asIScriptEngine* engine, const std::string& path);

// The file and filesystem add-ons' declarations with every path checked. The string, array and
// datetime types must be registered first.
void RegisterCheckedScriptFile(asIScriptEngine* engine);
void RegisterCheckedScriptFileSystem(asIScriptEngine* engine);

} // namespace Orlo::AngelScriptEngine
