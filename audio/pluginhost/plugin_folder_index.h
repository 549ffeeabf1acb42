#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The walk of a format's plug-in folders that the search for a missing plug-in makes, once per
// restore: slots naming plug-ins that moved or are not installed look them up in it.
namespace Orlo::Audio::PluginHost {

// How a format's folders are walked.
struct CPluginFolderRules
{
    // Folders reached through symbolic links are walked too. Either way each real folder is
    // walked once (by its device and node), a given folder inside another one too.
    bool followFolderLinks = false;
    // Folders deeper than this are not entered; 0: no limit.
    int maxDepth = 0;
};

// The entries of the folders in walk order (the folders in list order, each depth first, in the
// order its listing gives), at most kMaxEntries of them. Remembers what searches found in it.
class CPluginFolderIndex
{
public:
    static constexpr int kMaxEntries = 100000;

    CPluginFolderIndex(const std::vector<std::string>& folders, const CPluginFolderRules& rules);

    // The path of the first entry named name (a file when filesOnly); "" when none.
    std::string FindName(const std::string& name, bool filesOnly) const;
    // The path of the first entry accept takes (its folder and name); "" when none.
    std::string FindIf(const std::function<bool(const std::string&, const std::string&)>& accept,
                       bool filesOnly) const;
    // True when the walk stopped at kMaxEntries: an entry not found may lie past it.
    bool IsCut() const { return m_cut; }
    // Why a search found nothing when the walk was cut, naming the folders' kind ("VST 3").
    static std::string CutReason(const char* kind);

    // What an earlier search of this restore answered for key ("" for a miss); null when none did.
    const std::string* Recall(const std::string& key) const;
    void Remember(const std::string& key, const std::string& found);

    // Entries read by the walks of this process so far.
    static long GetEntriesWalked();

private:
    struct CEntry
    {
        std::size_t folder;
        std::string name;
        bool isFolder;
    };
    std::string PathOf(const CEntry& entry) const;

    std::vector<std::string> m_folders;
    std::vector<CEntry> m_entries;
    std::unordered_map<std::string, std::size_t> m_firstByName;
    std::unordered_map<std::string, std::size_t> m_firstFileByName;
    std::unordered_map<std::string, std::string> m_answers;
    bool m_cut = false;
};

// What one restore learns once for all its slots: the walks of the plug-in folders.
class CHostedRestoreMemo
{
public:
    CPluginFolderIndex& GetFolderIndex(const std::vector<std::string>& folders, const CPluginFolderRules& rules);

private:
    std::map<std::string, std::unique_ptr<CPluginFolderIndex>> m_indexes;
};

// The walk of folders for the restore in progress on this thread, made on its first use; outside
// restores a walk made for the caller, which own keeps.
CPluginFolderIndex& GetRestoreFolderIndex(const std::vector<std::string>& folders, const CPluginFolderRules& rules,
                                          std::unique_ptr<CPluginFolderIndex>& own);

} // namespace Orlo::Audio::PluginHost
