/*
 * Finds the user's home, config and documents folders from environment variables, the account
 * database and the text of user-dirs.dirs. The documents lookup builds on the other two: the
 * config folder locates the file, while the home folder replaces $HOME in its entry and is the
 * base of the fallback. Results are plain strings without a trailing slash, except for the root
 * itself, and no folder is created or checked for existence.
 */
#include "system/platform/user_folders.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace Orlo::System::Platform {

namespace {

std::string TrimTrailingSlashes(std::string path)
{
    // Stops at one character so that the root "/" stays itself instead of becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The shell-quoted value of the user-dirs file: double quotes around it, '\' escaping the next
// character.
bool Unquote(const std::string& value, std::string& result)
{
    result.clear();
    if (value.size() < 2 || value.front() != '"')
        return false;
    for (size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            // Only blanks or a comment may follow the closing quote: "/a" # x is accepted, "/a"b
            // is refused.
            const std::string rest = Trim(value.substr(i + 1));
            return rest.empty() || rest[0] == '#';
        }
        if (c == '\\' && i + 1 < value.size())
            result += value[++i];
        else
            result += c;
    }
    return false;
}

} // namespace

std::string GetHomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return TrimTrailingSlashes(home);

    // sysconf gives -1 when there is no fixed limit, hence the fallback size. The strings of the
    // entry lie in buffer, which must live until pw_dir is copied.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return TrimTrailingSlashes(found->pw_dir);
    return std::string();
}

std::string GetConfigHomeFolder()
{
    // A relative value is invalid under the convention and is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return TrimTrailingSlashes(config);
    const std::string home = GetHomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string GetDocumentsFolder()
{
    const std::string home = GetHomeFolder();
    const std::string config = GetConfigHomeFolder();
    if (!config.empty()) {
        std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            std::string documents = ParseUserDirsEntry(text.str(), "XDG_DOCUMENTS_DIR", home);
            if (!documents.empty())
                return documents;
        }
    }
    return home.empty() ? std::string() : home + "/Documents";
}

std::string ParseUserDirsEntry(const std::string& text, const char* key, const std::string& home)
{
    if (key == nullptr || key[0] == '\0')
        return std::string();
    const size_t keyLength = std::strlen(key);
    std::string result;
    std::istringstream lines(text);
    std::string line;
    // A later line for the same key wins, as when the file is sourced by a shell.
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // Requiring '=' right after the key keeps a longer name with the same start, such as
        // XDG_DOCUMENTS_DIR_2, from matching.
        if (line.compare(0, keyLength, key) != 0 || line.size() <= keyLength || line[keyLength] != '=')
            continue;
        std::string value;
        if (!Unquote(line.substr(keyLength + 1), value))
            continue;
        // With home /home/u, $HOME/Docs gives /home/u/Docs and $HOME alone gives /home/u, but
        // $HOMES/Docs is ignored. A line that is skipped or ignored leaves the result of an
        // earlier valid one in place.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty())
                continue;
            result = TrimTrailingSlashes(home + value.substr(5));
        } else if (!value.empty() && value[0] == '/') {
            result = TrimTrailingSlashes(value);
        }
    }
    return result;
}

} // namespace Orlo::System::Platform
