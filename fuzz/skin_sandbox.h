#pragma once

#include <string>

// The folder tree the skin_run target's skins live in, made once per process under the temporary
// folder and removed at its exit: "skin" holds the skin file and the files it may name (pictures,
// documents for its nested skins and workers, a few plain files to list, load and drop), "user"
// is the user data folder that holds the skin's data folder, and "run" stands for the runtime
// folder that holds its private temporary folder. Files stay inside it: a skin's file gate allows
// only those folders. A folder is made per process, its name holding the process id: one that a
// process ended by a signal or a timeout left is removed by the next that starts. Window thread
// only.
namespace Orlo::Fuzz {

class CSkinSandbox
{
public:
    static CSkinSandbox& Get();

    CSkinSandbox(const CSkinSandbox&) = delete;
    CSkinSandbox& operator=(const CSkinSandbox&) = delete;

    // The path of the skin file holding text, with what the previous skins wrote removed. Each
    // "{sandbox}" of the text is written as the skin folder's path (a file menu's folders are
    // resolved against the working folder, which the gate refuses).
    std::string PrepareSkin(const std::string& text);
    // count more plain files in "files", a folder as large as a user's.
    void AddPlainFiles(int count) const;
    // Removes the folders of sandboxes whose processes are gone.
    static void RemoveStale();
    std::string GetSkinFolder() const { return m_root + "/skin"; }
    std::string GetUserFolder() const { return m_root + "/user"; }
    // One of the files a user drops on the skin, by number (any number).
    std::string GetDropFile(unsigned which) const;

private:
    CSkinSandbox();
    ~CSkinSandbox();
    void Write(const std::string& name, const std::string& text) const;

    std::string m_root;
};

} // namespace Orlo::Fuzz
