/*
 * Keeps the ordered list of VST 3 folders and uses it to turn module paths into their saved form
 * and back, and to find modules that have moved. Saving and resolving both scan the list from the
 * front, so its order decides which folder wins. Relocation tries a recency cache first, then a
 * folder index, by exact name and then through the file checker. The checker loads a candidate
 * module only after the name, link and path checks pass. The folder list and the cache are
 * process-wide, each with its own mutex.
 */
#include "audio/pluginhost/vst3/plugin_folders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "audio/pluginhost/module_loading.h"
#include "audio/pluginhost/plugin_folder_index.h"
#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "formats/vst3/base_interfaces.h"
#include "formats/vst3/host/preset_file.h"
#include "system/folder_access.h"

namespace Orlo::Audio::VST3Host {

namespace fs = std::filesystem;

namespace {

// The folder walk of the relocation search stops here: folder trees of plug-ins are shallow, and
// a bundle is a folder (the walk meets it by its name) that is not followed through links.
constexpr PluginHost::CPluginFolderRules kWalkRules{false, 8};

std::mutex s_foldersMutex;
// Empty means not filled yet; both functions that fill it fall back to the standard folders, which
// always hold at least the two fixed entries.
std::vector<std::string> s_folders;

std::vector<std::string> StandardFolders()
{
    std::vector<std::string> folders;
    if (const char* list = std::getenv("VST3_PATH"); list && *list) {
        std::string text(list);
        // An end at text.size() makes the next start larger than the size, which ends the loop.
        // Empty and relative entries are dropped: "/a::b:/c" yields "/a" and "/c".
        for (std::size_t start = 0, end = 0; start <= text.size(); start = end + 1) {
            end = text.find(':', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start && text[start] == '/')
                folders.push_back(text.substr(start, end - start));
        }
    }
    if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back((fs::path(home) / ".vst3").string());
    folders.push_back("/usr/lib/vst3");
    folders.push_back("/usr/local/lib/vst3");
    return folders;
}

bool HasExtension(const fs::path& path, const char* extension)
{
    return path.extension().string() == std::string(".") + extension;
}

} // namespace

bool CheckModuleFilePath(const std::string& path, const char* extension, std::string& normalized,
                         std::string& error)
{
    Core::CCharString checked(path.c_str());
    Core::CCharString problem;
    const std::string dotted = std::string(".") + extension;
    const bool valid = PluginHost::ValidateModulePath(checked, dotted.c_str(), problem);
    // A refused path is still folded, so normalized is set on both outcomes, while error is
    // written only on failure.
    normalized = valid ? checked.GetString() : fs::path(path).lexically_normal().string();
    if (!valid)
        error = problem.GetString();
    return valid;
}

bool CheckVST3ModulePath(const std::string& path, std::string& normalized, std::string& error)
{
    const fs::path folded = fs::path(path).lexically_normal();
    std::error_code code;
    // Relative paths and anything that is not a directory take the plain file check, which also
    // words the error for a path that does not exist.
    if (!folded.is_absolute() || !fs::is_directory(folded, code))
        return CheckModuleFilePath(path, GetVST3PluginExtension(), normalized, error);
    fs::path bundle = folded;
    // "/p/X.vst3/" keeps its trailing slash when folded and so has an empty file name; the parent
    // step gives "/p/X.vst3", which the extension and stem below depend on.
    if (!bundle.has_filename())
        bundle = bundle.parent_path();
    normalized = bundle.string();
    if (!HasExtension(bundle, GetVST3PluginExtension())) {
        error = "\"" + normalized + "\" is not a .vst3 bundle";
        return false;
    }
    // The module must carry the bundle's own base name: "My.Synth.vst3" needs "My.Synth.so", so a
    // bundle folder renamed by itself is refused.
    const fs::path module = bundle / VST3::kBundleModuleFolder / (bundle.stem().string() + ".so");
    if (!fs::is_regular_file(module, code)) {
        error = "the bundle \"" + normalized + "\" holds no module " + module.string();
        return false;
    }
    return true;
}

const char* GetVST3PluginExtension()
{
    return "vst3";
}

const std::vector<std::string>& GetVST3Folders()
{
    std::lock_guard<std::mutex> guard(s_foldersMutex);
    // The environment is read on the first call and the result kept; later changes to it show only
    // after SetVST3Folders is given an empty list.
    if (s_folders.empty())
        s_folders = StandardFolders();
    return s_folders;
}

void SetVST3Folders(const std::vector<std::string>& folders)
{
    std::lock_guard<std::mutex> guard(s_foldersMutex);
    s_folders = folders.empty() ? StandardFolders() : folders;
}

std::string MakeSavedVST3Path(const std::string& path)
{
    fs::path module = fs::path(path).lexically_normal();
    // The extension comes off here because ResolveSavedVST3Path appends it again.
    if (module.has_extension())
        module.replace_extension();
    for (const std::string& folder : GetVST3Folders()) {
        const fs::path relative = module.lexically_relative(fs::path(folder).lexically_normal());
        // A leading ".." means the module lies outside this folder, and "." that it is the folder
        // itself. With "/usr/lib/vst3", "/usr/lib/vst3/A/X.vst3" is saved as "A/X".
        if (!relative.empty() && *relative.begin() != ".." && relative.is_relative() && relative != ".")
            return relative.generic_string();
    }
    return module.generic_string();
}

std::string ResolveSavedVST3Path(const std::string& saved)
{
    // Appended as text instead of replacing an extension, so the saved name "My.Synth" becomes
    // "My.Synth.vst3" and not "My.vst3".
    const std::string withExtension = saved + "." + GetVST3PluginExtension();
    if (fs::path(saved).is_absolute())
        return fs::path(withExtension).lexically_normal().string();
    const auto& folders = GetVST3Folders();
    std::error_code code;
    for (const std::string& folder : folders) {
        const fs::path candidate = (fs::path(folder) / withExtension).lexically_normal();
        if (fs::exists(candidate, code))
            return candidate.string();
    }
    // Nothing matched, so the returned path need not exist; callers must check it.
    return folders.empty() ? withExtension
                           : (fs::path(folders.front()) / withExtension).lexically_normal().string();
}

bool CVST3RelocationCache::TryGet(const std::string& missing, std::string& found)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto entry = m_entries.find(missing);
    if (entry == m_entries.end())
        return false;
    // Splicing moves the node without invalidating iterators, so the one stored in m_entries stays
    // good.
    m_order.splice(m_order.begin(), m_order, entry->second);
    found = entry->second->second;
    return true;
}

void CVST3RelocationCache::Insert(const std::string& missing, const std::string& found)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto entry = m_entries.find(missing);
    if (entry != m_entries.end()) {
        entry->second->second = found;
        m_order.splice(m_order.begin(), m_order, entry->second);
        return;
    }
    m_order.emplace_front(missing, found);
    m_entries[missing] = m_order.begin();
    if (m_order.size() > kCapacity) {
        // The map entry goes first, because its key is read from the list node that pop_back
        // destroys.
        m_entries.erase(m_order.back().first);
        m_order.pop_back();
    }
}

CVST3RelocationCache& GetVST3RelocationCache()
{
    static CVST3RelocationCache cache;
    return cache;
}

CVST3PluginFileChecker::CVST3PluginFileChecker(const std::string& path, const VST3::Uid& classId)
    : m_classId(classId), m_fileName(fs::path(path).filename().string()),
      m_extension(fs::path(path).extension().string())
{
    // Check wants more than this many leading bytes in common. "Reverb.vst3" has a six-byte base
    // name, giving 3, so four must match; the floor of 2 makes short names need three.
    m_threshold = std::max<size_t>((m_fileName.size() - m_extension.size()) / 2, 2);
}

bool CVST3PluginFileChecker::Check(const std::string& folder, const std::string& name) const
{
    // The comparison stops at the end of the shorter name. Against "Reverb.vst3", "Reverb2.vst3"
    // shares six bytes and passes, while "Rev.vst3" shares three and is refused.
    const auto mismatch = std::mismatch(m_fileName.begin(), m_fileName.end(), name.begin(), name.end());
    if (size_t(mismatch.first - m_fileName.begin()) <= m_threshold)
        return false;
    const fs::path full = fs::path(folder) / name;
    if (full.extension().string() != m_extension)
        return false;
    // Probing loads the module: a link that leads out of its folder, or an entry that is no
    // module (a FIFO would stall the load), is passed over as the module path check refuses it.
    std::string checked;
    std::string error;
    return System::IsPathInFolder(full.c_str(), folder.c_str()) &&
           CheckVST3ModulePath(full.string(), checked, error) &&
           CVST3PluginAdapter::ModuleHasClass(checked, m_classId);
}

std::string RelocateVST3Module(const std::string& path, const VST3::Uid& classId, std::string* notFound)
{
    std::error_code code;
    std::string cached;
    // A remembered target may have been removed since; then the search runs again and a new find
    // overwrites the entry.
    if (GetVST3RelocationCache().TryGet(path, cached) && fs::exists(cached, code))
        return cached;
    // One walk of the folders for the whole restore: each slot's search looks it up, and a
    // search made once (found or not) is not made again.
    std::unique_ptr<PluginHost::CPluginFolderIndex> own;
    PluginHost::CPluginFolderIndex& index = PluginHost::GetRestoreFolderIndex(GetVST3Folders(), kWalkRules, own);
    // The class is part of the key because the similar-name search depends on it: one missing path
    // can lead to different modules for different classes.
    const std::string key = path + '\n' + ClassIdToText(classId);
    std::string found;
    // Null means this search has not been made; a pointer to an empty string means it was made and
    // found nothing.
    if (const std::string* known = index.Recall(key)) {
        found = *known;
    } else {
        // A match on the full name is taken without probing for the class. Only when there is none
        // does the checker run, which may load modules.
        found = index.FindName(fs::path(path).filename().string(), false);
        if (found.empty()) {
            const CVST3PluginFileChecker checker(path, classId);
            found = index.FindIf(
                [&](const std::string& folder, const std::string& name) { return checker.Check(folder, name); },
                false);
        }
        index.Remember(key, found);
    }
    if (found.empty()) {
        // notFound is left untouched when the walk was complete, so callers recognise a miss by
        // getting their own path back.
        if (notFound && index.IsCut())
            *notFound = PluginHost::CPluginFolderIndex::CutReason("VST 3");
        return path;
    }
    // Only finds enter this cache; a miss is remembered in the index alone.
    GetVST3RelocationCache().Insert(path, found);
    return found;
}

} // namespace Orlo::Audio::VST3Host
