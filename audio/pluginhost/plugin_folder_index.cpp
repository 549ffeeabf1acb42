/*
 * Reads a list of folders into one flat list of entries, so that later searches are answered from
 * memory and not from the disk. The constructor does all the reading; FindName then uses the name
 * maps filled during the walk, while FindIf goes through the entries in walk order. Recall and
 * Remember keep answers under keys the caller chooses. GetRestoreFolderIndex hands out either the
 * index a restore's memo shares or one made for the caller.
 */
#include "audio/pluginhost/plugin_folder_index.h"

#include <atomic>
#include <filesystem>

#include "audio/pluginhost/hosted_load_budget.h"
#include "system/directory_walker.h"

namespace Orlo::Audio::PluginHost {

namespace fs = std::filesystem;

namespace {

std::atomic<long> s_entriesWalked{0};

} // namespace

CPluginFolderIndex::CPluginFolderIndex(const std::vector<std::string>& folders, const CPluginFolderRules& rules)
{
    // Each real folder once, however reached: through a link, or as one of the folders given
    // that lies inside another or names it again. The entries count below, with the cut reason.
    System::CTreeWalkLimit entered(nullptr);
    int walked = 0;
    // False once the bound is reached.
    std::function<bool(const fs::path&, int)> walk = [&](const fs::path& folder, int depth) {
        // A folder met before is skipped with true, because false would end the whole walk.
        if (!entered.Enter(folder.c_str()))
            return true;
        // An index and not a pointer, since m_folders grows while the subfolders are walked.
        const std::size_t folderIndex = m_folders.size();
        m_folders.push_back(folder.string());
        std::error_code error;
        fs::directory_iterator it(folder, error);
        // An error in opening or reading a folder ends only that folder's listing; what was read
        // so far stays.
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            // Tested before counting: exactly kMaxEntries entries are still a full walk, and only
            // one more cuts it.
            if (walked >= kMaxEntries)
                return false;
            ++walked;
            s_entriesWalked.fetch_add(1);
            std::error_code kind;
            const bool isFolder = it->is_directory(kind);
            // The given folders have depth 0, so a maxDepth of 1 enters them and their direct
            // subfolders. A folder that is not entered is still listed as an entry.
            const bool enter = isFolder && (rules.followFolderLinks || !it->is_symlink(kind)) &&
                               (rules.maxDepth == 0 || depth < rules.maxDepth);
            std::string name = it->path().filename().string();
            // The size before push_back is the index this entry will get, and try_emplace keeps
            // the earlier one when a name repeats.
            m_firstByName.try_emplace(name, m_entries.size());
            if (!isFolder)
                m_firstFileByName.try_emplace(name, m_entries.size());
            m_entries.push_back({folderIndex, std::move(name), isFolder});
            if (enter && !walk(it->path(), depth + 1))
                return false;
        }
        return true;
    };
    for (const std::string& folder : folders)
        if (!walk(fs::path(folder), 0)) {
            m_cut = true;
            break;
        }
}

std::string CPluginFolderIndex::PathOf(const CEntry& entry) const
{
    return (fs::path(m_folders[entry.folder]) / entry.name).string();
}

std::string CPluginFolderIndex::FindName(const std::string& name, bool filesOnly) const
{
    const auto& first = filesOnly ? m_firstFileByName : m_firstByName;
    const auto found = first.find(name);
    return found == first.end() ? std::string() : PathOf(m_entries[found->second]);
}

std::string CPluginFolderIndex::FindIf(const std::function<bool(const std::string&, const std::string&)>& accept,
                                       bool filesOnly) const
{
    for (const CEntry& entry : m_entries)
        if ((!filesOnly || !entry.isFolder) && accept(m_folders[entry.folder], entry.name))
            return PathOf(entry);
    return {};
}

std::string CPluginFolderIndex::CutReason(const char* kind)
{
    return std::string("not found in the first ") + std::to_string(kMaxEntries) + " entries of the " + kind +
           " folders, where the search for a missing plug-in stops; the slot keeps its record";
}

const std::string* CPluginFolderIndex::Recall(const std::string& key) const
{
    const auto found = m_answers.find(key);
    return found == m_answers.end() ? nullptr : &found->second;
}

void CPluginFolderIndex::Remember(const std::string& key, const std::string& found)
{
    m_answers[key] = found;
}

long CPluginFolderIndex::GetEntriesWalked()
{
    return s_entriesWalked.load();
}

CPluginFolderIndex& CHostedRestoreMemo::GetFolderIndex(const std::vector<std::string>& folders,
                                                       const CPluginFolderRules& rules)
{
    // Links followed, depth 3 and the folders /a and /b give "L3", "/a" and "/b" joined by
    // newlines. Folder order is part of the key, as it decides which match comes first.
    std::string key = rules.followFolderLinks ? "L" : "N";
    key += std::to_string(rules.maxDepth);
    for (const std::string& folder : folders)
        key += '\n' + folder;
    std::unique_ptr<CPluginFolderIndex>& index = m_indexes[key];
    if (!index)
        index = std::make_unique<CPluginFolderIndex>(folders, rules);
    return *index;
}

CPluginFolderIndex& GetRestoreFolderIndex(const std::vector<std::string>& folders, const CPluginFolderRules& rules,
                                          std::unique_ptr<CPluginFolderIndex>& own)
{
    if (CHostedRestoreMemo* memo = GetCurrentHostedRestore().memo)
        return memo->GetFolderIndex(folders, rules);
    // The returned reference lasts only as long as own keeps this index; another call with the
    // same own replaces it.
    own = std::make_unique<CPluginFolderIndex>(folders, rules);
    return *own;
}

} // namespace Orlo::Audio::PluginHost
