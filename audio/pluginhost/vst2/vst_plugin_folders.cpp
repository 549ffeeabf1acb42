/*
 * Lists the default plug-in folders and finds a replacement for a stored module path that can't be
 * used. RelocateVSTModule asks the process-wide cache first, then what the folder index remembers
 * of earlier searches, then looks for the same file name, and last lets CVSTPluginFileChecker
 * probe similar names. A find goes into both the index and the cache, a failure only into the
 * index. The remaining methods turn the plug-ins of one module into value factories.
 */
#include "audio/pluginhost/vst2/vst_plugin_folders.h"

#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "audio/pluginhost/module_loading.h"
#include "audio/pluginhost/plugin_folder_index.h"
#include "audio/pluginhost/vst2/vst_plugin_property_value.h"
#include "system/folder_access.h"

namespace Orlo::Audio::VSTHost {

namespace {

// Both containers hold the same keys and change together under the mutex: index points at list
// nodes, whose iterators stay valid while other nodes come and go.
struct CCacheData
{
    std::mutex mutex;
    // Most recently used first.
    std::list<std::pair<std::string, std::string>> entries;
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> index;
};

CCacheData& CacheData()
{
    static CCacheData data;
    return data;
}

// Takes over text, which must come from new[]; null gives an empty string.
Core::CCharString NewText(char* text)
{
    Core::CCharString result(text ? text : "");
    delete[] text;
    return result;
}

// Compares bytes, so case counts. A shorter b ends the loop too, as its terminator differs from
// a[n].
size_t CommonPrefixLength(const char* a, const char* b)
{
    size_t n = 0;
    while (a[n] && a[n] == b[n])
        ++n;
    return n;
}

} // namespace

const char* GetDefaultVSTFolders()
{
    // Runs once, so later changes to the environment or the disk go unnoticed, and the returned
    // pointer stays valid.
    static const std::string folders = [] {
        std::string list;
        auto add = [&](const std::string& folder) {
            if (folder.empty() || !System::IsFolder(folder.c_str()))
                return;
            if (!list.empty())
                list += ';';
            list += folder;
        };
        if (const char* vstPath = std::getenv("VST_PATH")) {
            std::string text(vstPath);
            size_t start = 0;
            // The <= lets a trailing ':' yield one last empty piece, which add drops.
            while (start <= text.size()) {
                const size_t end = text.find(':', start);
                add(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        const char* home = std::getenv("HOME");
        for (const char* kind : {"vst", "lxvst"}) {
            if (home && *home)
                add(std::string(home) + "/." + kind);
            add(std::string("/usr/lib/") + kind);
            add(std::string("/usr/local/lib/") + kind);
        }
        return list;
    }();
    return folders.c_str();
}

const char* GetVSTPluginExtension()
{
    return "so";
}

CVSTPluginFileChecker::CVSTPluginFileChecker(const char* path, int32_t pluginID)
    : m_pluginID(pluginID), m_fileName(NewText(System::GetFileName(path))),
      m_extension(NewText(System::GetFileExtension(path)))
{
    // For "Reverb.so" this is 3, so a candidate must share at least 4 leading bytes: "Reverb2.so"
    // shares 6 and passes, "Rev.so" shares 3 and fails.
    m_threshold = std::max((m_fileName.GetLength() - m_extension.GetLength()) / 2, 2);
}

bool CVSTPluginFileChecker::Check(const char* folder, const char* name)
{
    // The tests run from cheap to costly, since the last one opens the module.
    if (int(CommonPrefixLength(m_fileName.GetString(), name)) <= m_threshold)
        return false;
    Core::CCharString full(folder);
    System::AppendToPath(full, name);
    if (!(NewText(System::GetFileExtension(full.GetString())) == m_extension))
        return false;
    // Probing loads the module: a link that leads out of its folder, or an entry that is no
    // module (a FIFO would stall the load), is passed over as the module path check refuses it.
    Core::CCharString problem;
    return System::IsPathInFolder(full.GetString(), folder) &&
           PluginHost::ValidateModulePath(full, m_extension.GetString(), problem) &&
           ModuleHasPlugin(full.GetString(), m_pluginID);
}

// A hit also reorders the list, so even a lookup needs the lock. A miss leaves out untouched.
bool CVSTRelocationCache::TryGet(const Core::CCharString& key, Core::CCharString& out)
{
    CCacheData& data = CacheData();
    std::lock_guard lock(data.mutex);
    auto it = data.index.find(key.GetString());
    if (it == data.index.end())
        return false;
    // splice relinks the node without copying it, so the iterator in index stays good.
    data.entries.splice(data.entries.begin(), data.entries, it->second);
    out = it->second->second.c_str();
    return true;
}

void CVSTRelocationCache::Insert(const Core::CCharString& key, const Core::CCharString& value)
{
    CCacheData& data = CacheData();
    std::lock_guard lock(data.mutex);
    auto it = data.index.find(key.GetString());
    // A known key gets its new value in place; the size doesn't grow, so nothing is evicted.
    if (it != data.index.end()) {
        it->second->second = value.GetString();
        data.entries.splice(data.entries.begin(), data.entries, it->second);
        return;
    }
    data.entries.emplace_front(key.GetString(), value.GetString());
    data.index[key.GetString()] = data.entries.begin();
    while (int(data.entries.size()) > kCapacity) {
        // The index entry goes first, because its key is read from the node that pop_back
        // destroys.
        data.index.erase(data.entries.back().first);
        data.entries.pop_back();
    }
}

CVSTRelocationCache& GetVSTRelocationCache()
{
    static CVSTRelocationCache cache;
    return cache;
}

bool RelocateVSTModule(Core::CCharString& path, int32_t id, const System::CRootPathList& folders,
                       std::string* notFound)
{
    Core::CCharString cached;
    // The remembered file may have gone since; then a new search runs, and its find overwrites the
    // entry.
    if (GetVSTRelocationCache().TryGet(path, cached) && System::FileExists(cached.GetString())) {
        path = cached;
        return true;
    }
    const Core::CCharString name(System::GetFileName(path.GetString()), true);
    if (name.IsEmpty())
        return false;
    // One walk of the folders for the whole restore: each slot's search looks it up, and a
    // search made once (found or not) is not made again. Linked folders are walked as the
    // folders' own (each once).
    std::vector<std::string> roots;
    for (int i = 0; i < folders.GetCount(); ++i)
        roots.emplace_back(folders.GetFolder(i));
    std::unique_ptr<PluginHost::CPluginFolderIndex> own;
    PluginHost::CPluginFolderIndex& index = PluginHost::GetRestoreFolderIndex(roots, {true, 0}, own);
    // The ID is part of the key, so two plug-ins sought under one path are searched for
    // separately.
    const std::string key = std::string(path.GetString()) + '\n' + std::to_string(id);
    std::string found;
    if (const std::string* known = index.Recall(key)) {
        found = *known;
    } else {
        // The exact name comes first; candidates are loaded and asked for the ID only when it
        // finds nothing.
        found = index.FindName(name.GetString(), true);
        if (found.empty()) {
            CVSTPluginFileChecker checker(path.GetString(), id);
            found = index.FindIf(
                [&](const std::string& folder, const std::string& entry) {
                    return checker.Check(folder.c_str(), entry.c_str());
                },
                true);
        }
        index.Remember(key, found);
    }
    if (found.empty()) {
        if (notFound && index.IsCut())
            *notFound = PluginHost::CPluginFolderIndex::CutReason("VST");
        return false;
    }
    // Must precede the assignment to path, which is still the old path and serves as the key.
    GetVSTRelocationCache().Insert(path, found.c_str());
    path = found.c_str();
    return true;
}

PluginHost::IAudioPluginPropertyValue* CVSTPluginPropertyValueFactory::CreatePropertyValue() const
{
    // The shell iterator reports -1 once it is done, so a factory filled then makes nothing.
    if (m_pluginID < 0)
        return nullptr;
    auto value = std::make_unique<CVSTPluginPropertyValue>();
    if (!value->LoadPlugin(m_path.GetString(), m_pluginID))
        return nullptr;
    // Ownership passes to the caller; a failed load above frees the value instead.
    return value.release();
}

const PluginHost::IAudioPluginPropertyValueFactory* CVSTPluginIterator::GetValue() const
{
    // Refills the one shared factory, so an earlier result changes with it; Clone keeps an entry.
    m_factory.Set(m_shell.GetCurrentName(), m_shell.GetCurrentID());
    return &m_factory;
}

} // namespace Orlo::Audio::VSTHost
