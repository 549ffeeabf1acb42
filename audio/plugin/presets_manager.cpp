#include "audio/plugin/presets_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "audio/plugin/plugin_internals.h"
#include "audio/plugin/plugin_state.h"
#include "core/named_attributes.h"
#include "core/replacing_file.h"
#include "core/xml_data_object.h"
#include "datamodel/persistency_policy.h"
#include "system/directory_walker.h"
#include "system/folder_access.h"
#include "system/paths.h"

namespace Orlo::Audio::Plugin {

namespace {

constexpr const char* kPresetExtension = ".preset";
constexpr const char* kDefaultPresetName = "Default";
constexpr const char* kUserDefaultFile = "Default.preset";

bool HasPresetExtension(const char* name)
{
    // Byte for byte: ".PRESET" is not listed.
    const std::string_view text(name);
    const std::string_view extension(kPresetExtension);
    return text.size() > extension.size() && text.substr(text.size() - extension.size()) == extension;
}

// A resolved path in one of the resolved presets folders (whole components).
bool IsInPresetRoots(const std::string& resolved, const std::vector<std::string>& roots)
{
    if (resolved.empty())
        return false;
    for (const std::string& root : roots)
        if (resolved == root ||
            (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
             (root == "/" || resolved[root.size()] == '/')))
            return true;
    return false;
}

// A preset file: the root these plug-ins write ("Preset", as every factory preset has) with the
// state's "version". Another program's XML with a "version" attribute is no preset.
bool IsPresetDocument(const Serialization::CXmlDataObject& document)
{
    const char* root = document.GetElementName();
    return IsPluginStateDocument(document) && root && std::strcmp(root, "Preset") == 0;
}

// Appends the presets of folder (sub-folders first, then its own files, each in base-name
// order) to catalogue; returns how many it found. Program indices follow the scan order.
// bankStarts (top level of the user folder only) receives the first program of each bank.
// The caller has entered folder in walk. A folder reached again (a link to itself, to a parent
// or to a sibling) is passed over: a pack whose folder links to itself twice would otherwise be
// listed without end, each preset as many times.
int ScanPresetFolder(const Core::CCharString& folder, CPresetFolder& node, CPresetCatalogue& catalogue,
                     CPresetsManager& owner, int firstIndex, std::vector<int>* bankStarts, int depth,
                     System::CTreeWalkLimit& walk, const std::vector<std::string>& roots)
{
    // Presets are never nested this deep; the bound keeps the recursion's stack small.
    constexpr int kMaxDepth = 16;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, bool>> files; // path, is a link
    System::CSortedDirectoryWalker walker(folder.GetString(), 1, &walk);
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const char* name = walker.GetValue();
        if (!walker.IsFolder()) {
            if (HasPresetExtension(name)) {
                Core::CCharString path(folder);
                System::AppendToPath(path, name);
                files.emplace_back(path.GetString(), walker.IsLink());
            }
        } else if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            folders.emplace_back(name);
        }
    }
    // Each regular file once, however many links lead to it: a pack's links to one preset listed
    // it once per link, and a FIFO, a device or a dangling link named as a preset was listed and
    // did nothing when chosen. Taken before the sub-folders are scanned, so that a link there to
    // a file here does not take its place.
    std::vector<bool> listed = walk.TakeFiles(files);
    // Only what lies in the presets folders once resolved: a pack's link (or a folder linked in)
    // to a file of the user's elsewhere is no preset, and "Save" would write over it.
    const std::string realFolder = System::ResolvePathForAccess(folder.GetString());
    const bool folderInside = IsInPresetRoots(realFolder, roots);
    for (size_t i = 0; i < files.size(); ++i)
        if (listed[i] &&
            (files[i].second ? !IsInPresetRoots(System::ResolvePathForAccess(files[i].first.c_str()), roots)
                             : !folderInside))
            listed[i] = false;
    int count = 0;
    for (const std::string& name : folders) {
        Core::CCharString path(folder);
        System::AppendToPath(path, name.c_str());
        if (depth >= kMaxDepth || !walk.Enter(path.GetString()))
            continue;
        CPresetFolder child;
        child.name = name.c_str();
        const int found =
            ScanPresetFolder(path, child, catalogue, owner, firstIndex, nullptr, depth + 1, walk, roots);
        node.children.push_back(std::move(child));
        if (bankStarts)
            bankStarts->push_back(firstIndex + count);
        count += found;
    }
    bool firstFile = true;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!listed[i])
            continue;
        if (bankStarts && firstFile)
            bankStarts->push_back(firstIndex + count);
        firstFile = false;
        node.items.push_back(catalogue.GetCount());
        catalogue.presets.push_back(
            std::make_unique<CXMLPresetFile>(files[i].first.c_str(), firstIndex + catalogue.GetCount(), owner));
        ++count;
    }
    return count;
}

std::shared_ptr<CPresetCatalogue> ScanCatalogue(const Core::CCharString& folder, const char* rootName,
                                                CPresetsManager& owner, int firstIndex, bool banks)
{
    auto catalogue = std::make_shared<CPresetCatalogue>();
    catalogue->root.name = rootName;
    System::CTreeWalkLimit walk("presets folder scan");
    std::vector<std::string> roots;
    for (const char* root : {owner.GetFactoryFolder(), owner.GetUserFolder()})
        if (root && *root)
            if (std::string resolved = System::ResolvePathForAccess(root); !resolved.empty())
                roots.push_back(std::move(resolved));
    if (!folder.IsEmpty() && walk.Enter(folder.GetString()))
        ScanPresetFolder(folder, catalogue->root, *catalogue, owner, firstIndex,
                         banks ? &catalogue->bankStarts : nullptr, 0, walk, roots);
    return catalogue;
}

// The last factory preset named "Default".
std::shared_ptr<const CXMLPresetFile> FindFactoryDefault(const CPresetCatalogueRef& factory)
{
    for (int i = factory->GetCount() - 1; i >= 0; --i) {
        if (std::strcmp(factory->presets[size_t(i)]->GetName(), kDefaultPresetName) == 0)
            return {factory, factory->presets[size_t(i)].get()};
    }
    return nullptr;
}

// A non-negative remainder.
int Wrap(int value, int count)
{
    const int remainder = value % count;
    return remainder < 0 ? remainder + count : remainder;
}

Containers::CNamedAttributes MakeContext(const char* context)
{
    Containers::CNamedAttributes attributes;
    attributes.SetValue(DataModel::kApplicativeContext, context ? context : DataModel::kPresetContext);
    return attributes;
}

} // namespace

CXMLPresetFile::CXMLPresetFile(const char* path, int programIndex, CPresetsManager& owner)
    : m_path(path), m_name(System::GetFileNameWithoutExtension(path), true), m_programIndex(programIndex),
      m_owner(owner)
{
}

bool CXMLPresetFile::Load(const char* context)
{
    return m_owner.LoadPreset(m_path.GetString(), context, m_programIndex);
}

CPresetsManager::CPresetsManager(CAudioPluginInternalsBase& owner, System::CCriticalSection& lock,
                                 const char* factoryFolder, const char* userFolder, int defaultPresetMode)
    : m_owner(owner), m_lock(lock), m_factoryFolder(factoryFolder ? factoryFolder : ""),
      m_userFolder(userFolder ? userFolder : ""), m_defaultPresetMode(defaultPresetMode)
{
    m_factory = ScanCatalogue(m_factoryFolder, "Factory Presets", *this, 0, false);
    if (m_defaultPresetMode == 2) {
        m_defaultPresetMode = 0;
        if (const auto preset = FindFactoryDefault(m_factory)) {
            Core::CCharString relative(preset->GetPath());
            if (System::MakeRelativePath(relative, m_factoryFolder.GetString()) &&
                std::string_view(relative.GetString()).starts_with("Factory"))
                m_defaultPresetMode = 1;
        }
    }
    m_user = std::make_shared<CPresetCatalogue>();
    RescanUserPresets();
}

CPresetCatalogueRef CPresetsManager::GetFactoryPresets() const
{
    Core::CScopedLock lock(m_lock);
    return m_factory;
}

CPresetCatalogueRef CPresetsManager::GetUserPresets() const
{
    Core::CScopedLock lock(m_lock);
    return m_user;
}

void CPresetsManager::RescanUserPresets()
{
    // The new catalogue is built outside the lock and swapped in: readers keep the old one.
    const int factoryCount = m_factory->GetCount();
    std::shared_ptr<CPresetCatalogue> user = ScanCatalogue(m_userFolder, "User Presets", *this, factoryCount, true);
    {
        Core::CScopedLock lock(m_lock);
        m_user = user;
        m_defaultPreset = nullptr;
        for (int item : user->root.items) {
            if (std::strcmp(user->presets[size_t(item)]->GetName(), kDefaultPresetName) == 0) {
                m_defaultPreset = {user, user->presets[size_t(item)].get()};
                break;
            }
        }
        if (!m_defaultPreset)
            m_defaultPreset = FindFactoryDefault(m_factory);
        std::vector<int> banks{0};
        banks.insert(banks.end(), user->bankStarts.begin(), user->bankStarts.end());
        m_owner.SetBankTable(banks);
    }
    UpdateCurrentPresetIndex();
}

Core::CCharString CPresetsManager::GetCurrentPresetName() const
{
    Core::CScopedLock lock(m_lock);
    return m_currentName;
}

Core::CCharString CPresetsManager::GetCurrentPresetFilePath() const
{
    Core::CScopedLock lock(m_lock);
    return m_currentPath;
}

int CPresetsManager::GetCurrentProgram() const
{
    Core::CScopedLock lock(m_lock);
    return m_currentProgram;
}

int CPresetsManager::GetCurrentBank() const
{
    Core::CScopedLock lock(m_lock);
    return m_currentBank;
}

int CPresetsManager::GetProgramCount() const
{
    Core::CScopedLock lock(m_lock);
    return m_factory->GetCount() + m_user->GetCount();
}

Core::CCharString CPresetsManager::GetProgramName(int program) const
{
    Core::CScopedLock lock(m_lock);
    const IPreset* preset = GetPresetLocked(program);
    return Core::CCharString(preset ? preset->GetName() : "");
}

int CPresetsManager::GetBankCount() const
{
    Core::CScopedLock lock(m_lock);
    return 1 + int(m_user->bankStarts.size());
}

IPreset* CPresetsManager::GetPresetLocked(int program) const
{
    const int factoryCount = m_factory->GetCount();
    if (program < 0)
        return nullptr;
    if (program < factoryCount)
        return m_factory->presets[size_t(program)].get();
    if (program - factoryCount < m_user->GetCount())
        return m_user->presets[size_t(program - factoryCount)].get();
    return nullptr;
}

void CPresetsManager::SelectPreviousPreset()
{
    StepPreset(GetCurrentProgram(), -1);
}

void CPresetsManager::SelectNextPreset()
{
    StepPreset(GetCurrentProgram(), 1);
}

bool CPresetsManager::SetCurrentPresetFilePath(const char* path)
{
    if (path && path[0] && !IsPresetFolderFile(path))
        return false;
    {
        Core::CScopedLock lock(m_lock);
        m_currentPath = path ? path : "";
    }
    UpdateCurrentPresetIndex();
    return true;
}

void CPresetsManager::SetCurrentPresetName(const char* name)
{
    Core::CScopedLock lock(m_lock);
    m_currentName = name ? name : "";
}

void CPresetsManager::SetCurrentPresetPathOnly(const char* path)
{
    Core::CScopedLock lock(m_lock);
    m_currentPath = path ? path : "";
}

int CPresetsManager::MakeRelativeToRoot(Core::CCharString& path) const
{
    const Core::CCharString roots[] = {m_factoryFolder, m_userFolder};
    for (int i = 0; i < 2; ++i) {
        if (roots[i].IsEmpty())
            continue;
        Core::CCharString relative(path);
        if (System::MakeRelativePath(relative, roots[i].GetString())) {
            path = relative;
            return i;
        }
    }
    return -1;
}

void CPresetsManager::ResolveAgainstRoot(Core::CCharString& path, int index) const
{
    const Core::CCharString& root = index == 1 ? m_userFolder : m_factoryFolder;
    System::MakeAbsolutePath(path, root.GetString());
}

int CPresetsManager::FindProgramOfPath(const char* path) const
{
    if (!path || !path[0])
        return -1;
    Core::CCharString relative(path);
    const int root = MakeRelativeToRoot(relative);
    if (root < 0)
        return -1;
    const CPresetCatalogue& catalogue = root == 0 ? *m_factory : *m_user;
    for (int i = 0; i < catalogue.GetCount(); ++i) {
        if (std::strcmp(catalogue.presets[size_t(i)]->GetPath(), path) == 0)
            return root == 0 ? i : m_factory->GetCount() + i;
    }
    return -1;
}

void CPresetsManager::UpdateCurrentPresetIndex()
{
    int program = -1;
    {
        Core::CScopedLock lock(m_lock);
        program = FindProgramOfPath(m_currentPath.GetString());
    }
    SetCurrentProgram(program);
}

void CPresetsManager::SetCurrentProgram(int program)
{
    {
        Core::CScopedLock lock(m_lock);
        const int factoryCount = m_factory->GetCount();
        int bank = 0;
        if (program < 0) {
            if (!m_currentPath.IsEmpty())
                m_currentName = Core::CCharString(System::GetFileNameWithoutExtension(m_currentPath.GetString()), true);
        } else if (const IPreset* preset = GetPresetLocked(program)) {
            m_currentName = preset->GetName();
            if (program >= factoryCount)
                bank = GetBankOfProgram(program);
        }
        m_currentBank = bank;
        m_currentProgram = program;
        m_owner.SetCurrentProgram(program);
    }
    m_programChanged.Notify();
}

int CPresetsManager::GetBankOfProgram(int program) const
{
    Core::CScopedLock lock(m_lock);
    const int factoryCount = m_factory->GetCount();
    if (program < 0 || program >= factoryCount + m_user->GetCount())
        return -1;
    if (program < factoryCount)
        return 0;
    int bank = 0;
    for (int start : m_user->bankStarts) {
        if (start <= program)
            ++bank;
    }
    return bank;
}

bool CPresetsManager::LoadProgram(int program)
{
    // One program load at a time (stepping, MIDI program changes), under a lock of the loads'
    // own. The presets lock is left before the preset loads: the load calls the editor, which
    // reads the current preset under its own lock.
    Core::CScopedLock load(m_loadLock);
    CPresetCatalogueRef factory;
    CPresetCatalogueRef user;
    IPreset* preset = nullptr;
    {
        Core::CScopedLock lock(m_lock);
        const int total = m_factory->GetCount() + m_user->GetCount();
        if (program >= total)
            program = 0;
        else if (program < 0)
            program = total > 0 ? total - 1 : 0;
        // The catalogue stays alive while its preset loads, whatever a rescan does meanwhile.
        factory = m_factory;
        user = m_user;
        preset = GetPresetLocked(program);
    }
    if (preset)
        return preset->Load();
    SetCurrentProgram(program);
    return false;
}

void CPresetsManager::StepPreset(int from, int step)
{
    int target = from + step;
    if (m_owner.GetCyclePresetsInBank().GetValue()) {
        Core::CScopedLock lock(m_lock);
        const int factoryCount = m_factory->GetCount();
        const int total = factoryCount + m_user->GetCount();
        int first = 0;
        int end = total;
        const int bank = GetBankOfProgram(from);
        if (bank == 0) {
            end = factoryCount;
        } else if (bank > 0) {
            first = m_user->bankStarts[size_t(bank - 1)];
            end = size_t(bank) < m_user->bankStarts.size() ? m_user->bankStarts[size_t(bank)] : total;
        }
        if (end > first)
            target = first + Wrap(target - first, end - first);
    }
    LoadProgram(target);
}

void CPresetsManager::StepBank(int from, int step)
{
    int start = 0;
    {
        Core::CScopedLock lock(m_lock);
        const std::vector<int>& starts = m_user->bankStarts;
        const int bank = Wrap(GetBankOfProgram(from) + step, int(starts.size()) + 1);
        if (bank > 0) {
            int index = bank - 1;
            const int direction = step < 0 ? -1 : 1;
            while (starts[size_t(index)] == from && index + direction >= 0 && index + direction < int(starts.size()))
                index += direction;
            start = starts[size_t(index)];
        }
    }
    LoadProgram(start);
}

bool CPresetsManager::SelectProgram(int bank, int program)
{
    if (bank < 0 || program < 0)
        return false;
    int first = 0;
    int end = 0;
    if (bank != 0)
        RescanUserPresets(); // a program change to a user bank picks up new files
    {
        Core::CScopedLock lock(m_lock);
        const int factoryCount = m_factory->GetCount();
        const int total = factoryCount + m_user->GetCount();
        const std::vector<int>& starts = m_user->bankStarts;
        if (bank == 0) {
            end = factoryCount;
        } else if (size_t(bank - 1) < starts.size()) {
            first = starts[size_t(bank - 1)];
            end = size_t(bank) < starts.size() ? starts[size_t(bank)] : total;
        }
    }
    const int index = first + program;
    if (index >= end)
        return false;
    LoadProgram(index);
    return true;
}

void CPresetsManager::SelectProgram(int bank, int program, int)
{
    SelectProgram(bank, program);
}

void CPresetsManager::StepBank(int steps)
{
    StepBank(GetCurrentProgram(), steps);
}

void CPresetsManager::StepPreset(int steps)
{
    StepPreset(GetCurrentProgram(), steps);
}

bool CPresetsManager::LoadPreset(const char* path, const char* context, int programIndex)
{
    if (!path || !path[0])
        return false;
    const Containers::CNamedAttributes attributes = MakeContext(context);
    Serialization::CXmlDataObject document("Preset");
    document.SetContext(&attributes);
    // Another program's file, or no file at all, changes nothing: reading it would reset every
    // parameter.
    if (!document.LoadFile(path) || !IsPresetDocument(document))
        return false;
    {
        Core::CScopedLock lock(m_lock);
        m_currentPath = path;
        if (context && std::strcmp(context, DataModel::kInitContext) == 0)
            m_initPath = path;
    }
    IPluginGUI* gui = m_owner.GetGUI();
    if (gui)
        gui->BeginPresetLoad();
    if (programIndex < 0)
        UpdateCurrentPresetIndex();
    else
        SetCurrentProgram(programIndex);
    const bool ok = m_owner.DeSerialize(document);
    m_programChanged.Notify();
    if (gui)
        gui->EndPresetLoad();
    return ok;
}

bool CPresetsManager::LoadPresetFile(const char* path, const char* context)
{
    return LoadPreset(path, context, -1);
}

bool CPresetsManager::IsInPresetFolders(const char* path) const
{
    for (const Core::CCharString* folder : {&m_factoryFolder, &m_userFolder})
        if (!folder->IsEmpty() && System::IsPathInFolder(path, folder->GetString()))
            return true;
    return false;
}

bool CPresetsManager::IsPresetFolderText(const char* path) const
{
    if (!path || !System::IsAbsolutePath(path) || System::IsPathTooLong(path))
        return false;
    const auto lexical = [](const char* text) {
        std::string normal(text);
        std::replace(normal.begin(), normal.end(), '\\', '/');
        normal = std::filesystem::path(normal).lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/')
            normal.pop_back();
        return normal;
    };
    const std::string file = lexical(path);
    for (const Core::CCharString* folder : {&m_factoryFolder, &m_userFolder}) {
        if (folder->IsEmpty())
            continue;
        const std::string root = lexical(folder->GetString());
        if (file.size() > root.size() && file.compare(0, root.size(), root) == 0 &&
            (root == "/" || file[root.size()] == '/'))
            return true;
    }
    return false;
}

bool CPresetsManager::IsPresetFolderFile(const char* path) const
{
    if (!path || !System::IsAbsolutePath(path))
        return false;
    const std::unique_ptr<char[]> extension(System::GetFileExtension(path));
    // The text first: a path a project names is never looked up unless it names a presets folder.
    return extension && std::strcmp(extension.get(), ".preset") == 0 && IsPresetFolderText(path) &&
           IsInPresetFolders(path);
}

Core::CCharString CPresetsManager::UserDefaultPath() const
{
    Core::CCharString path(m_userFolder);
    System::AppendToPath(path, kUserDefaultFile);
    return path;
}

bool CPresetsManager::SavePresetFile(const char* path, const char* context)
{
    if (!path || !path[0])
        return false;
    Core::CCharString file(path);
    System::NormalizePath(file);
    Core::CCharString userDefault = UserDefaultPath();
    System::NormalizePath(userDefault);
    if (!context && file == userDefault)
        context = DataModel::kInitContext;
    Core::CCharString previousName;
    Core::CCharString previousPath;
    {
        Core::CScopedLock lock(m_lock);
        previousName = m_currentName;
        previousPath = m_currentPath;
        m_currentName = Core::CCharString(System::GetFileNameWithoutExtension(file.GetString()), true);
        m_currentPath = file;
        if (!context && file == m_initPath)
            context = DataModel::kInitContext;
    }
    const Containers::CNamedAttributes attributes = MakeContext(context);
    Serialization::CXmlDataObject document("Preset");
    document.SetContext(&attributes);
    bool ok = true;
    if (m_owner.GetOptions().stateSaveEnabled)
        ok = m_owner.Serialize(document);
    // A state that could not be written is not saved over the file, nor one past the bound of
    // what a load reads (the skin's persistent data is left out first).
    ok = ok && m_owner.FitToStateBound(document, file.GetString());
    ok = ok && document.SaveFile(file.GetString(), WritePlacesFor(file.GetString()));
    if (!ok) {
        // The preset the user has is still the one it was: a later "Save" must not aim at the file
        // that was never written.
        Core::CScopedLock lock(m_lock);
        m_currentName = previousName;
        m_currentPath = previousPath;
    }
    RescanUserPresets();
    m_programChanged.Notify();
    return ok;
}

CoreUtilities::CWritePlaces CPresetsManager::WritePlacesFor(const char* path) const
{
    CoreUtilities::CWritePlaces places;
    places.AddFolder(m_userFolder.GetString());
    // A file the user picked on this computer ("Save As...", "Load..."), wherever it lies.
    if (path && m_owner.GetDefaultSettings().IsChosenPresetFile(path))
        places.AddFile(path);
    return places;
}

bool CPresetsManager::MaySavePresetFile(const char* path) const
{
    return path && *path && WritePlacesFor(path).Allows(path);
}

bool CPresetsManager::SaveUserDefault()
{
    return SavePresetFile(UserDefaultPath().GetString(), DataModel::kInitContext);
}

bool CPresetsManager::LoadInitialState()
{
    std::shared_ptr<const CXMLPresetFile> preset;
    {
        Core::CScopedLock lock(m_lock);
        preset = m_defaultPreset;
    }
    if (preset)
        return LoadPreset(preset->GetPath(), DataModel::kInitContext, preset->GetProgramIndex());
    m_owner.ResetParamsToDefaults();
    return true;
}

void CPresetsManager::RemoveUserDefault()
{
    std::remove(UserDefaultPath().GetString());
    RescanUserPresets();
}

} // namespace Orlo::Audio::Plugin
