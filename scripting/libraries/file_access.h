#pragma once

#include "scripting/libraries/script_library.h"
#include "system/folder_access.h"

#include <memory>
#include <string>

// Scripts reach files only through their engine's gate: the skin's folder (read only), folders
// the owner adds, a private temporary folder (the skin's, with its quota, once the skin's gate is
// known; never the shared one) and what the user picked in the skin's dialogs. A refused path
// fails as a missing file would, with one warning. ORLO_SCRIPT_ALLOW_ANY_FILE=1 in the
// environment lifts the rule.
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

    // Read only: the folders of skins and scripts.
    void AddFolder(const char* folder) { m_gate.AddFolder(folder, false); }
    void AddWritableFolder(const char* folder) { m_gate.AddFolder(folder, true); }
    // Back to the temporary folder alone; the skin's gate stays.
    void Reset();
    // The gate of the skin whose scripts these are (borrowed; it outlives the engine, null for
    // none): its folders count too, so scripts reach the skin's data and temporary folders, and
    // the engine's own gate writes within the skin's quota and temporary folder.
    void SetSkinGate(const System::CFileGate* gate);
    // Only the skin's quota and temporary folder, not its folders (null: of its own).
    void ShareQuota(const System::CFileGate* gate) { m_gate.ShareQuota(gate); }
    bool IsAllowed(const char* path, System::EFileAccess access = System::EFileAccess::kRead) const;
    // As CFileGate::Reach and ReachInPlace, through the engine's own gate, then the skin's.
    bool Reach(const char* path, System::EFileAccess access, System::CGatedPath& reached) const;
    bool ReachInPlace(const char* path, bool create, System::CGatedPath& reached) const;
    bool MakeFolder(const char* path) const;
    bool Remove(const char* path, bool folder) const;
    bool Move(const char* from, const char* to) const;
    // For a file written in place: false, with one message, when bytes more would take the
    // gates' folders past their quota.
    bool CheckWriteRoom(uint64_t bytes) const;
    const System::CFileGate& GetGate() const { return m_gate; }

private:
    System::CFileGate m_gate;
    const System::CFileGate* m_skinGate = nullptr;
};

// The private temporary folder scripts of that engine may always use; "" without one.
std::string GetScriptTempFolder(asIScriptEngine* engine);
// The output budget of that engine's gate (the skin's, shared with it); null without one.
std::shared_ptr<CoreUtilities::COutputBudget> GetScriptOutput(asIScriptEngine* engine);

// For library functions: true when the active script's engine may reach path; otherwise a
// warning reaches the engine's owner and the result is false.
bool CheckScriptFileAccess(const std::string& path, System::EFileAccess access = System::EFileAccess::kRead);
bool CheckScriptFileAccess(asIScriptEngine* engine, const std::string& path,
                           System::EFileAccess access = System::EFileAccess::kRead);

// For library functions that open a file by name: CheckScriptFileAccess, then the active
// engine's gate opens the path; reached names what to open (a write: what to write, moved in
// place by reached.Commit()). False, with a warning when refused, when it may not be reached.
bool ReachScriptFile(const std::string& path, System::EFileAccess access, System::CGatedPath& reached);

// The file and filesystem add-ons' declarations with every path checked. The string, array and
// datetime types must be registered first.
void RegisterCheckedScriptFile(asIScriptEngine* engine);
void RegisterCheckedScriptFileSystem(asIScriptEngine* engine);

} // namespace Orlo::AngelScriptEngine
