/*
 * Gives each process a private folder under the system's temporary directory and fills it with the
 * fixed files that skins may name. The first Get() sweeps the leftovers of dead processes, makes
 * the folder and points XDG_RUNTIME_DIR into it. Before a skin is loaded, PrepareSkin empties the
 * user and run folders, writes the skin's text and returns its path; it does not rewrite the fixed
 * files.
 */
#include "fuzz/skin_sandbox.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace Orlo::Fuzz {

namespace {

namespace fs = std::filesystem;

// What the skins may name, relative to the skin folder.
struct SSandboxFile
{
    const char* name;
    const char* text;
};

constexpr SSandboxFile kFiles[] = {
    {"image.svg",
     "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='40'>"
     "<rect width='20' height='20' fill='#3060c0'/><rect y='20' width='20' height='20' fill='#c06030'/>"
     "</svg>"},
    {"worker.xml", "<MODEL><PARAM id='level' max='10'/><TIMER id='t' refresh_time_ms='10'/>"
                   "<ACTION type='Script' id='bump' script='level = (level + 1) % 10;' requires='level'/>"
                   "<ACTION_TRIGGER event_id='t.elapsed' action_id='bump'/></MODEL>"},
    // A worker that follows a parameter of the worker it imports as "ex[1].w".
    {"importer.xml",
     "<MODEL><EXPOSED_OBJECTS object_ids='ex[1].w.level'/><PARAM id='mirror' max='10'/>"
     "<PARAM_LINK from='ex[1].w.level' to='mirror'/><TIMER id='t' refresh_time_ms='10'/></MODEL>"},
    {"nested.xml",
     "<SKIN width='40' height='20'><MODEL><PARAM id='n' max='1'/><STRING id='s'/></MODEL>"
     "<ROW><PARAM_TEXT param_id='n' width='20'/><TEXT_FIELD string_id='s' width='20'/></ROW></SKIN>"},
    {"include.xml", "<TEXT value='included'/>"},
    {"files/notes.txt", "notes\n"},
    {"files/preset.xml", "<?xml version='1.0'?><Root><Value>0.5</Value></Root>\n"},
    {"files/sub/more.txt", "more\n"},
};

// Each name here must also stand in kFiles, which is what puts the file on disk.
constexpr const char* kDropFiles[] = {"files/preset.xml", "files/notes.txt", "image.svg"};

constexpr std::string_view kPrefix = "orlo_fuzz_skin_";
constexpr std::string_view kSandboxMark = "{sandbox}";

} // namespace

CSkinSandbox& CSkinSandbox::Get()
{
    // Destroyed only on a normal exit; after an abort or a fatal signal the folder stays until a
    // later process runs RemoveStale.
    static CSkinSandbox sandbox;
    return sandbox;
}

void CSkinSandbox::RemoveStale()
{
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        // orlo_fuzz_skin_<pid>_XXXXXX
        const long pid = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
        // Signal 0 only asks whether the process exists. ESRCH means it is gone, while EPERM means
        // it lives under another user, so that folder stays. "orlo_fuzz_skin_4711_ab12cd" gives
        // 4711, as strtol stops at the underscore; a name without digits gives 0, which kill would
        // take as the caller's own process group.
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            fs::remove_all(entry.path(), ignored);
    }
}

CSkinSandbox::CSkinSandbox()
{
    RemoveStale();
    std::string pattern =
        (fs::temp_directory_path() / (std::string(kPrefix) + std::to_string(::getpid()) + "_XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so pattern then holds the real folder name.
    if (::mkdtemp(pattern.data()))
        m_root = pattern;
    else
        std::abort(); // a target without its sandbox would read and write elsewhere
    for (const SSandboxFile& file : kFiles)
        Write(file.name, file.text);
    fs::create_directories(m_root + "/run");
    // The skins' private temporary folders are made there.
    ::setenv("XDG_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
}

CSkinSandbox::~CSkinSandbox()
{
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

void CSkinSandbox::Write(const std::string& name, const std::string& text) const
{
    const fs::path path = fs::path(GetSkinFolder()) / name;
    // An ofstream makes no folders, so "files/sub/more.txt" needs its parents first.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string CSkinSandbox::PrepareSkin(const std::string& text)
{
    std::error_code ignored;
    fs::remove_all(GetUserFolder(), ignored);
    fs::create_directories(GetUserFolder(), ignored);
    // The temporary folders of skins gone before (a gate removes its own; a crash's stays).
    for (const fs::directory_entry& entry : fs::directory_iterator(m_root + "/run", ignored))
        fs::remove_all(entry.path(), ignored);
    std::string written = text;
    const std::string folder = GetSkinFolder();
    // The search resumes behind the inserted path, so the replaced text is never scanned again.
    for (std::size_t at = written.find(kSandboxMark); at != std::string::npos;
         at = written.find(kSandboxMark, at + folder.size()))
        written.replace(at, kSandboxMark.size(), folder);
    Write("skin.xml", written);
    return folder + "/skin.xml";
}

void CSkinSandbox::AddPlainFiles(int count) const
{
    // A later call with a smaller count leaves the higher-numbered files in place.
    for (int i = 0; i < count; ++i)
        Write("files/plain" + std::to_string(i) + ".txt", "plain\n");
}

std::string CSkinSandbox::GetDropFile(unsigned which) const
{
    // The modulo accepts any number: with three entries, 4 picks index 1, "files/notes.txt".
    return GetSkinFolder() + "/" + kDropFiles[which % std::size(kDropFiles)];
}

} // namespace Orlo::Fuzz
