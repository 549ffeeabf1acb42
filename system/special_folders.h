#pragma once

#include "core/char_string.h"

// The user's and the system's special folders and the module's read-only data folder. Every
// function returns a new[] text that the caller frees with delete[]. Any thread.
namespace Orlo::System {

// The file of the loaded module (executable or shared object) that holds an address.
class CModuleFileInfo final
{
public:
    // Null stands for the executable.
    explicit CModuleFileInfo(const void* address);

    // The module's base address; null when no module holds the address.
    const void* GetHandle() const { return m_handle; }
    // Canonical absolute path; "" when no module holds the address.
    const char* GetPath() const { return m_path.GetString(); }

private:
    const void* m_handle = nullptr;
    Core::CCharString m_path;
};

// The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents) and roaming application
// data folder ($XDG_CONFIG_HOME, else ~/.config), each created when missing. *folder always
// receives a new text, "" on failure; the result is 0 on success, else a system error number.
int GetUserDocumentsFolder(char** folder);
int GetUserAppDataFolder(char** folder);

// Where installed programs keep their shared files: /usr/local/lib for all three (a 64-bit
// process has no separate folder for 32-bit programs that it could use). "" when missing and
// not creatable.
char* GetProgramFilesFolder();
char* GetProgramFilesX86Folder();
char* GetProgramFilesX64Folder();

// The data folder of the module holding this code: its folder, then its file name without
// extension followed by " data" (/usr/lib/vst3/Pellow.so gives /usr/lib/vst3/Pellow data).
// Null when the module cannot be found.
char* GetModuleDataFolderPath();
// The same for the module file at modulePath; null for an empty path.
char* GetModuleDataFolderPath(const char* modulePath);

} // namespace Orlo::System
