/*
 * Edits paths as text, looks up and creates files and folders, and resolves relative paths against
 * a list of root folders. Both '/' and '\' are understood as separators, and '/' is the one
 * written. Normalising is the base of the rest: joining, making relative, cutting the last
 * component and creating folders do it first, so that they can compare and cut at '/' alone. The
 * functions that return a char* hand out a new array that the caller deletes.
 */
#include "system/paths.h"

#include "core/replacing_file.h"
#include "core/string_tokenizer.h"
#include "system/directory_walker.h"
#include "system/platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace Orlo::System {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

size_t FindLastSeparator(const std::string& text)
{
    return text.find_last_of("/\\");
}

std::string ToStd(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

std::string ToStd(const Core::CCharString& text)
{
    return std::string(text.GetString(), size_t(text.GetLength()));
}

void Store(Core::CCharString& path, const std::string& text)
{
    path.Assign(text.c_str(), false);
}

// Never null: an empty text becomes an array that holds just the NUL.
char* NewText(const std::string& text)
{
    char* result = new char[text.size() + 1];
    std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
}

// Start of the file-name part: just after the last separator.
size_t FileNameStart(const std::string& path)
{
    const size_t separator = FindLastSeparator(path);
    return separator == std::string::npos ? 0 : separator + 1;
}

// Index of the extension's dot, within the file-name part only.
size_t ExtensionDot(const std::string& path)
{
    // A dot in a folder's name is no extension: in "a.b/c" the dot is at 1 but the file name
    // starts at 4, so there is none.
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < FileNameStart(path))
        return std::string::npos;
    return dot;
}

// Works on the text alone, without asking the file system. "a\b\..\c/" becomes "a/c", "/../a"
// becomes "/a", "../x" stays, and "a/.." becomes the empty text.
std::string NormalizedText(const std::string& input)
{
    std::string path = input;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    const bool absolute = !path.empty() && path[0] == '/';
    // The size check keeps the root "/" from being trimmed to nothing.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Without a dot or a double separator there is no segment to drop. A dot inside a name, as in
    // "a.txt", only takes the longer way to the same result.
    if (path.find('.') == std::string::npos && path.find("//") == std::string::npos)
        return path;

    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        segments.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    // The segments still standing, names and unresolved ".."s: a ".." takes back the name before
    // it. One pass, so a path of many ".."s costs no more than its length.
    std::vector<size_t> standing;
    // With "a/b/../../../c" the first ".." cancels b, the second cancels a, and the third finds
    // nothing before it and stays, which gives "../c".
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].empty() || segments[i] == ".")
            continue;
        if (segments[i] == ".." && !standing.empty() && segments[standing.back()] != "..") {
            // Both are turned into ".", which the loop that builds the result skips.
            segments[standing.back()] = ".";
            segments[i] = ".";
            standing.pop_back();
            continue;
        }
        standing.push_back(i); // an unresolved ".." before stays, and so does this one
    }

    std::string result = absolute ? "/" : "";
    bool leading = true;
    for (const std::string& segment : segments) {
        if (segment.empty() || segment == ".")
            continue;
        // Above the root there is only the root.
        if (absolute && leading && segment == "..")
            continue;
        leading = false;
        if (!result.empty() && result.back() != '/')
            result += '/';
        result += segment;
    }
    return result;
}

// Searches depth first in the order of the listing: a match in a subfolder listed early wins over
// a file listed later in this folder. The one limit is shared by the whole walk, and reaching it
// looks the same to the caller as finding nothing. foundPath is set only when the result is true.
bool FindFileIn(const std::string& folder, const char* name, char*& foundPath, IFindFileCheck* check,
                CTreeWalkLimit& limit)
{
    if (!limit.Enter(folder.c_str()))
        return false;

    Platform::CFolderListing listing;
    for (bool more = listing.Open(folder.c_str()); more && limit.Count(); more = listing.Next()) {
        const char* entry = listing.GetName();
        if (listing.IsFolder()) {
            // Every listing may hold these two; following them would search this folder again or
            // climb out into its parent.
            if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0)
                continue;
            Core::CCharString subFolder(folder.c_str());
            AppendToPath(subFolder, entry);
            if (FindFileIn(ToStd(subFolder), name, foundPath, check, limit))
                return true;
            continue;
        }
        // A check replaces the comparison of names altogether; without a check, a null name
        // matches nothing.
        const bool match = check != nullptr ? check->Check(folder.c_str(), entry)
                                            : (name != nullptr && std::strcmp(entry, name) == 0);
        if (match) {
            Core::CCharString found(folder.c_str());
            AppendToPath(found, entry);
            foundPath = found.Duplicate();
            return true;
        }
    }
    return false;
}

// The preferred index when in range and accepted, else the first other accepted index of
// 0..count-1; -1 when none is.
template <class Accept> int FirstAcceptedRoot(int count, int preferredIndex, Accept accept)
{
    // With count 3 and preferred index 1 the order is 1, 0, 2; with -1 it is 0, 1, 2. The accept
    // functions write their caller's result when they accept, so none may be called after that.
    const bool preferred = preferredIndex >= 0 && preferredIndex < count;
    if (preferred && accept(preferredIndex))
        return preferredIndex;
    for (int i = 0; i < count; ++i) {
        if (preferred && i == preferredIndex)
            continue;
        if (accept(i))
            return i;
    }
    return -1;
}

} // namespace

void NormalizePath(Core::CCharString& path)
{
    Store(path, NormalizedText(ToStd(path)));
}

// Changes the separators only; unlike NormalizePath it keeps doubled separators, "." and "..".
void ToForwardSlashes(Core::CCharString& path)
{
    std::string text = ToStd(path);
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    Store(path, text);
}

// Trims both kinds of separator but never the root: "a/\" becomes "a" and "//" becomes "/".
void TrimTrailingBackslashes(Core::CCharString& path)
{
    std::string text = ToStd(path);
    const bool absolute = !text.empty() && IsSeparator(text[0]);
    while (!text.empty() && IsSeparator(text.back()))
        text.pop_back();
    if (text.empty() && absolute)
        text = "/";
    // Equal lengths mean that nothing was cut, so the path is left alone.
    if (int(text.size()) != path.GetLength())
        Store(path, text);
}

void EnsureTrailingBackslash(Core::CCharString& path)
{
    const int length = path.GetLength();
    // An empty path stays empty: a separator would turn "here" into the root.
    if (length == 0 || IsSeparator(*path.GetAt(length - 1)))
        return;
    path.Append("/");
}

void AppendToPath(Core::CCharString& path, const char* name)
{
    EnsureTrailingBackslash(path);
    path.Append(name);
}

bool IsAbsolutePath(const char* path)
{
    return path != nullptr && IsSeparator(path[0]);
}

// False when the path was absolute already; it is normalised all the same. True says that it was
// joined, even to an empty or relative base. The joined text is not normalised again: "../z" on
// "/x/y" gives "/x/y/../z".
bool MakeAbsolutePath(Core::CCharString& path, const char* base)
{
    NormalizePath(path);
    if (IsAbsolutePath(path.GetString()))
        return false;
    Core::CCharString joined(base != nullptr ? base : "");
    NormalizePath(joined);
    if (!joined.IsEmpty())
        EnsureTrailingBackslash(joined);
    joined.Append(path.GetString());
    path = joined;
    return true;
}

bool MakeRelativePath(Core::CCharString& path, const char* base)
{
    NormalizePath(path);
    if (base == nullptr || base[0] == '\0')
        return false;
    Core::CCharString folder(base);
    NormalizePath(folder);
    // The separator at the end makes the comparison stop at whole names: "/a/bc" does not lie in
    // "/a/b". For "/a/b/c.wav" the prefix is "/a/b/", 5 characters, and "c.wav" remains. The
    // folder itself is shorter than the prefix and gives false.
    EnsureTrailingBackslash(folder);
    const int prefix = folder.GetLength();
    if (path.GetLength() < prefix || std::strncmp(path.GetString(), folder.GetString(), size_t(prefix)) != 0)
        return false;
    // Copied out first, as the rest lies in the very buffer that Store replaces.
    Store(path, std::string(path.GetString() + prefix));
    return true;
}

void RemoveLastPathComponent(Core::CCharString& path)
{
    NormalizePath(path);
    std::string text = ToStd(path);
    const size_t separator = text.find_last_of('/');
    const std::string last = separator == std::string::npos ? text : text.substr(separator + 1);
    // Where no component can be cut off, the parent is written with "..": the empty path becomes
    // "..", ".." becomes "../..", and "a" becomes "a/..", which normalises to the empty path.
    if (text.empty() || last == ".." || (separator == std::string::npos && last != ".")) {
        if (!text.empty() && text.back() != '/')
            text += '/';
        text += "..";
        Store(path, text);
        return;
    }
    // The separator is cut too, except the root's: "a/b" becomes "a", "/a" becomes "/", and "/"
    // stays.
    text.erase(separator == 0 ? 1 : separator);
    Store(path, text);
    if (last == ".")
        RemoveLastPathComponent(path);
}

// "a/kick.wav" with "_2" becomes "a/kick_2.wav"; a path without an extension is left unchanged.
void InsertBeforeExtension(Core::CCharString& path, const char* text)
{
    const size_t dot = ExtensionDot(ToStd(path));
    if (dot != std::string::npos)
        path.Insert(text, int(dot));
}

// The dot is part of the result: "a/kick.wav" gives ".wav".
char* GetFileExtension(const char* path)
{
    const std::string text = ToStd(path);
    const size_t dot = ExtensionDot(text);
    return NewText(dot == std::string::npos ? std::string() : text.substr(dot));
}

// "a/b.wav" gives "b.wav", "a/b/" gives "b", and "/" gives an empty text.
char* GetFileName(const char* path)
{
    std::string text = ToStd(path);
    size_t separator = FindLastSeparator(text);
    if (separator == std::string::npos)
        return NewText(text);
    if (separator + 1 == text.size()) {
        // Ends with a separator: the component before it.
        text.erase(separator);
        separator = FindLastSeparator(text);
    }
    return NewText(separator == std::string::npos ? text : text.substr(separator + 1));
}

char* GetFileNameWithoutExtension(const char* path)
{
    Core::CCharString name(GetFileName(path), true);
    const int dot = name.FindLastChar('.');
    if (dot >= 0)
        name.Truncate(dot);
    // The name frees its own buffer on return, so the caller gets a copy.
    return name.Duplicate();
}

// Keeps the last separator, so that a file name can be appended directly: "a/b.wav" gives "a/".
// Without a separator the result is empty.
char* GetFolderPath(const char* path)
{
    const std::string text = ToStd(path);
    const size_t separator = FindLastSeparator(text);
    return NewText(separator == std::string::npos ? std::string() : text.substr(0, separator + 1));
}

bool FileExists(const char* path)
{
    CoreUtilities::NotePathCall(path);
    return Platform::PathExists(path);
}

bool IsFolder(const char* path)
{
    CoreUtilities::NotePathCall(path);
    return Platform::IsFolderPath(path);
}

bool CreateFolder(const char* path)
{
    const int error = Platform::MakeFolder(path);
    // A folder that exists already counts as made, also when another thread or program was
    // quicker.
    return error == 0 || error == EEXIST;
}

// Tries the folder itself first and climbs only on failure: for "/x/a/b" with just "/x" present, b
// fails, the call for its parent makes a, and then b is tried once more.
bool CreateFolderPath(const char* path)
{
    if (FileExists(path))
        return true;
    Core::CCharString copy(path);
    NormalizePath(copy);
    EnsureTrailingBackslash(copy);
    // Nothing is left here that could be made; this also ends the climb through the parents.
    if (copy.IsEmpty() || copy == "./" || copy == "../" || copy == "/")
        return false;
    // The folder is made under its normalised name, the one its parent is taken from: a '\'
    // separates here too and ".." is resolved in the text, as the system does on Windows.
    if (CreateFolder(copy.GetString()))
        return true;
    Core::CCharString parent(copy);
    RemoveLastPathComponent(parent);
    if (CreateFolderPath(parent.GetString()))
        return CreateFolder(copy.GetString());
    return false;
}

bool FindFile(const char* folder, const char* name, char*& foundPath, IFindFileCheck* check)
{
    // Set before the search, so the caller finds null whenever the result is false.
    foundPath = nullptr;
    CTreeWalkLimit limit("file search");
    return FindFileIn(ToStd(folder), name, foundPath, check, limit);
}

void CRootPathList::AddFolders(const char* list, char separator)
{
    const Core::CCharString text(list);
    CoreUtilities::CStringTokenizer piece(text, separator);
    for (piece.First(); !piece.IsDone(); piece.Next()) {
        Core::CCharString folder(piece);
        NormalizePath(folder);
        // Empty pieces are dropped, and so is ".", which normalises to nothing. Folders are added
        // behind those of earlier calls, and their order is the order of the search.
        if (!folder.IsEmpty())
            m_folders.push_back(std::move(folder));
    }
}

bool CRootPathList::IsEmpty() const
{
    return m_folders.empty();
}

int CRootPathList::GetCount() const
{
    return int(m_folders.size());
}

const char* CRootPathList::GetFolder(int index) const
{
    if (m_folders.empty())
        return nullptr;
    // An index out of range falls back to the first folder, so null is returned only for an empty
    // list.
    if (index < 0 || index >= GetCount())
        index = 0;
    return m_folders[size_t(index)].GetString();
}

// -1 means that no folder was accepted or that the path was absolute already; the path is
// unchanged in both cases. Without checkExists the first folder tried is taken: the preferred one,
// or else index 0.
int CRootPathList::ResolvePath(Core::CCharString& path, bool checkExists, int preferredIndex) const
{
    if (IsAbsolutePath(path.GetString()))
        return -1;
    auto tryFolder = [&](int index) {
        // Works on a copy, so that a folder that is turned down leaves the path as it was for the
        // next one.
        Core::CCharString candidate(path);
        if (!MakeAbsolutePath(candidate, m_folders[size_t(index)].GetString()))
            return false;
        if (checkExists && !FileExists(candidate.GetString()))
            return false;
        path = candidate;
        return true;
    };
    return FirstAcceptedRoot(GetCount(), preferredIndex, tryFolder);
}

// The first folder that contains the path wins, not the deepest: with "/a" before "/a/b", the path
// "/a/b/c" gives 0 and becomes "b/c". When no folder contains it, the path has still been
// normalised.
int CRootPathList::FindContainingFolder(Core::CCharString& path) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (MakeRelativePath(path, m_folders[size_t(i)].GetString()))
            return i;
    }
    return -1;
}

int CRootPathList::FindFileInRoots(Core::CCharString& path, int preferredIndex, bool,
                                   IFindFileCheck* check) const
{
    // Only the file name is searched for; the folders in the path play no part. It must not be
    // empty even when a check decides the matches.
    Core::CCharString name(GetFileName(path.GetString()), true);
    if (name.IsEmpty())
        return -1;
    auto search = [&](int index) {
        char* found = nullptr;
        if (!FindFile(m_folders[size_t(index)].GetString(), name.GetString(), found, check))
            return false;
        // The path takes over the array that the search allocated and becomes the full path of the
        // file found.
        path.Adopt(found);
        return true;
    };
    return FirstAcceptedRoot(GetCount(), preferredIndex, search);
}

} // namespace Orlo::System
