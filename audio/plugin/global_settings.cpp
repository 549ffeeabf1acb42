#include "audio/plugin/global_settings.h"

#include <algorithm>
#include <filesystem>

#include "audio/pluginhost/module_loading.h"
#include "core/replacing_file.h"
#include "core/xml_data_object.h"
#include "datamodel/object_info.h"
#include "system/folder_access.h"
#include "system/paths.h"

namespace Orlo::Audio::Plugin {

namespace {

constexpr int32_t kSettingsFileVersion = 4;
constexpr const char* kSettingsRoot = "GlobalSettings";
constexpr const char* kItemPrefix = "item";
constexpr int kControllers = 128;
constexpr int kChannels = 16;

// The parameter's own minimum and maximum: a mapper's positions 0 and 1 may lie outside them
// (a mapper that runs past the maximum, one that runs from the maximum down), and the mapping
// measures between the mapper positions of these two values.
template <class Range>
std::vector<Range> RangesOf(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& infos)
{
    std::vector<Range> ranges;
    for (int i = 0; i < infos.GetCount(); ++i) {
        const DataModel::Objects::IConstParamInfo& info = *infos.GetAt(i);
        ranges.push_back(Range{info.GetMin(), info.GetMax()});
    }
    return ranges;
}

} // namespace

CAudioPluginStaticSettings::CAudioPluginStaticSettings(std::unique_ptr<IAudioPluginDataPath> paths)
    : m_paths(std::move(paths))
{
}

void CAudioPluginStaticSettings::InitGlobalDefaults(
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputs,
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputs)
{
    std::lock_guard<std::mutex> guard(m_initLock);
    if (m_initCount.load() > 0)
        return;
    m_settings.InitDefaults(inputs, outputs);
    m_settings.Load();
    m_initCount.store(1);
}

CAudioPluginDefaultSettings::CAudioPluginDefaultSettings(const IAudioPluginDataPath* paths)
    : m_paths(paths), m_skinFile(paths ? paths->GetDefaultSkinFile() : "")
{
}

void CAudioPluginDefaultSettings::InitDefaults(
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputs,
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputs)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_inputRanges = RangesOf<CRange>(inputs);
        m_outputRanges = RangesOf<CRange>(outputs);
        m_inputSettings.GetVector().SetSize(inputs.GetCount(), true);
        m_outputSettings.GetVector().SetSize(outputs.GetCount(), true);
        ResetInputCCSettings(m_inputSettings);
        ResetOutputCCSettings(m_outputSettings);
    }
}

void CAudioPluginDefaultSettings::ResetSettings(Containers::IVector<IMIDICCSetting>& settings,
                                                const std::vector<CRange>& ranges, bool input)
{
    const int count = std::min(settings.GetCount(), int(ranges.size()));
    for (int i = 0; i < count; ++i) {
        IMIDICCSetting& setting = *settings.GetAt(i);
        setting.SetMIDIEnabled(false);
        setting.SetAutomationEnabled(input);
        setting.SetMin(ranges[size_t(i)].min);
        setting.SetMax(ranges[size_t(i)].max);
        if (input && count < kControllers) {
            setting.SetChannel(0);
            setting.SetNumber(i);
        } else {
            // Outputs start at CC 1 so that CC 0 (bank select) stays free.
            const int slot = input ? i : i + 1;
            setting.SetChannel(1 + (slot / kControllers) % kChannels);
            setting.SetNumber(slot % kControllers);
        }
    }
}

void CAudioPluginDefaultSettings::ResetInputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ResetSettings(settings, m_inputRanges, true);
}

void CAudioPluginDefaultSettings::ResetOutputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ResetSettings(settings, m_outputRanges, false);
}

void CAudioPluginDefaultSettings::SetDefaultOutputRefreshRate(double rate)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_defaultOutputRefreshRate = rate;
}

double CAudioPluginDefaultSettings::GetDefaultOutputRefreshRate() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_defaultOutputRefreshRate;
}

void CAudioPluginDefaultSettings::SetSkinFile(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_skinFile = path ? path : "";
}

Core::CCharString CAudioPluginDefaultSettings::GetSkinFile() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_skinFile;
}

Core::CCharString CAudioPluginDefaultSettings::GetDefaultSkinFile() const
{
    return Core::CCharString(m_paths ? m_paths->GetDefaultSkinFile() : "");
}

void CAudioPluginDefaultSettings::CopyInputCCSettingsTo(Containers::IVector<IMIDICCSetting>& settings) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CMIDIController::CopySettings(m_inputSettings, settings);
}

void CAudioPluginDefaultSettings::CopyOutputCCSettingsTo(Containers::IVector<IMIDICCSetting>& settings) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CMIDIController::CopySettings(m_outputSettings, settings);
}

void CAudioPluginDefaultSettings::SetInputCCSettings(const Containers::IVector<IMIDICCSetting>& settings)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        CMIDIController::CopySettings(settings, m_inputSettings);
    }
    m_inputCCChanged.Notify();
}

void CAudioPluginDefaultSettings::SetOutputCCSettings(const Containers::IVector<IMIDICCSetting>& settings)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        CMIDIController::CopySettings(settings, m_outputSettings);
    }
    m_outputCCChanged.Notify();
}

namespace {

// How a list keeps a path: skins fully resolved (a skin is read wherever its link leads); preset
// files as the entry the user picked, its folder resolved and its name as it stands, since a
// write lands at that entry and never follows a link there out of it.
std::string ResolveChosen(const char* path, bool entry)
{
    return entry ? CoreUtilities::ResolveEntryPath(path) : System::ResolvePathForAccess(path);
}

// Adds the path at the newest end of a list of chosen files; true when it was new.
bool AddChosenFile(std::vector<std::string>& list, const char* path, bool entry)
{
    // The list is stored one path a line: a line break (or any control character) in a path
    // would come back as other entries.
    const auto hasControl = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    };
    if (!path || hasControl(path))
        return false;
    std::string resolved = ResolveChosen(path, entry);
    if (resolved.empty() || hasControl(resolved))
        return false;
    // The text as picked too, when it differs (a folder on the way is a link): a session names
    // the file by that text, which is matched before anything is looked up.
    std::vector<std::string> forms{std::move(resolved)};
    if (std::string text = System::LexicalPath(path); !text.empty() && text != forms[0])
        forms.push_back(std::move(text));
    bool added = false;
    for (std::string& form : forms) {
        const auto found = std::find(list.begin(), list.end(), form);
        added = added || found == list.end();
        if (found != list.end())
            list.erase(found);
        list.push_back(std::move(form));
    }
    while (list.size() > CAudioPluginDefaultSettings::kMaxChosenSkinFiles)
        list.erase(list.begin());
    return added;
}

// A path a project or a paste names: its text is compared with the list before the file system
// is asked anything (an unreachable network path would hold the host's thread), then what it
// resolves to must be the same entry.
bool IsChosenFile(const std::vector<std::string>& list, const char* path, bool entry)
{
    const std::string text = System::LexicalPath(path);
    if (text.empty() || std::find(list.begin(), list.end(), text) == list.end())
        return false;
    const std::string resolved = ResolveChosen(path, entry);
    return !resolved.empty() && std::find(list.begin(), list.end(), resolved) != list.end();
}

bool WriteChosenFiles(Serialization::IWriteDataStream& stream, const char* key,
                      const std::vector<std::string>& list)
{
    if (list.empty())
        return true;
    std::string chosen;
    for (const std::string& file : list)
        chosen += file + "\n";
    return stream.WriteString(key, chosen.c_str());
}

void ReadChosenFiles(Serialization::IReadDataStream& stream, const char* key, std::vector<std::string>& list,
                     bool entry)
{
    char* text = nullptr;
    if (stream.ReadString(key, &text)) {
        const std::string chosen(text ? text : "");
        delete[] text;
        list.clear();
        for (std::size_t start = 0, end = 0; start < chosen.size(); start = end + 1) {
            end = chosen.find('\n', start);
            if (end == std::string::npos)
                end = chosen.size();
            if (end > start)
                AddChosenFile(list, chosen.substr(start, end - start).c_str(), entry);
        }
    } else if (!stream.IsIncremental()) {
        list.clear();
    }
}

} // namespace

bool CAudioPluginDefaultSettings::AddChosenSkinFile(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return AddChosenFile(m_chosenSkinFiles, path, false);
}

bool CAudioPluginDefaultSettings::IsChosenSkinFile(const char* path) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return IsChosenFile(m_chosenSkinFiles, path, false);
}

bool CAudioPluginDefaultSettings::AddChosenPresetFile(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return AddChosenFile(m_chosenPresetFiles, path, true);
}

bool CAudioPluginDefaultSettings::IsChosenPresetFile(const char* path) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return IsChosenFile(m_chosenPresetFiles, path, true);
}

void CAudioPluginDefaultSettings::Load()
{
    const char* file = m_paths ? m_paths->GetGlobalSettingsFile() : "";
    if (!file[0])
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_skinFile = GetDefaultSkinFile();
        m_chosenSkinFiles.clear();
        m_chosenPresetFiles.clear();
        ResetInputCCSettings(m_inputSettings);
        ResetOutputCCSettings(m_outputSettings);
    }
    m_outputRefreshRate.SetValue(GetDefaultOutputRefreshRate());
    Serialization::CXmlDataObject document(kSettingsRoot);
    if (document.LoadFile(file))
        DeSerializeFrom(document);
}

bool CAudioPluginDefaultSettings::Save() const
{
    const char* file = m_paths ? m_paths->GetGlobalSettingsFile() : "";
    if (!file[0])
        return false;
    const Core::CCharString folder(System::GetFolderPath(file), true);
    if (!System::CreateFolderPath(folder.GetString()))
        return false;
    Serialization::CXmlDataObject document(kSettingsRoot);
    const bool written = SerializeTo(document);
    // Only into the settings folder: a link at the file's name is replaced, not followed out.
    return document.SaveFile(file, CoreUtilities::CWritePlaces().AddFolder(folder.GetString())) && written;
}

bool CAudioPluginDefaultSettings::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    bool ok = stream.WriteInt("version", kSettingsFileVersion);
    // A skin of the data folder is kept relative to it, so the file survives a moved install.
    Core::CCharString skin = m_skinFile;
    if (m_paths && m_paths->GetDataFolder()[0])
        System::MakeRelativePath(skin, m_paths->GetDataFolder());
    ok = stream.WriteString("skinFile", skin.GetString()) && ok;
    ok = WriteChosenFiles(stream, "chosenSkinFiles", m_chosenSkinFiles) && ok;
    ok = WriteChosenFiles(stream, "chosenPresetFiles", m_chosenPresetFiles) && ok;
    ok = stream.WriteObject("inputCCSettings", CMIDICCSettingsSerializer(m_inputSettings, kItemPrefix)) && ok;
    ok = stream.WriteObject("outputCCSettings", CMIDICCSettingsSerializer(m_outputSettings, kItemPrefix)) && ok;
    ok = stream.WriteDouble("outputRefreshRate", m_outputRefreshRate.GetValue()) && ok;
    ok = stream.WriteInt("programChangeChannel", m_programChangeChannel.GetValue()) && ok;
    ok = stream.WriteBool("midiOutForInputParamsEnabled", m_midiOutForInputParams.GetValue()) && ok;
    return ok;
}

bool CAudioPluginDefaultSettings::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    int32_t version = 0;
    bool ok = stream.ReadInt("version", &version);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        char* text = nullptr;
        if (stream.ReadString("skinFile", &text)) {
            Core::CCharString skin(text ? text : "");
            delete[] text;
            if (!skin.IsEmpty() && m_paths && m_paths->GetDataFolder()[0])
                System::MakeAbsolutePath(skin, m_paths->GetDataFolder());
            m_skinFile = skin;
        } else {
            ok = false;
        }
        ReadChosenFiles(stream, "chosenSkinFiles", m_chosenSkinFiles, false);
        ReadChosenFiles(stream, "chosenPresetFiles", m_chosenPresetFiles, true);
        CMIDICCSettingsSerializer inputs(m_inputSettings, kItemPrefix);
        ok = stream.ReadObject("inputCCSettings", inputs) && ok;
        CMIDICCSettingsSerializer outputs(m_outputSettings, kItemPrefix);
        ok = stream.ReadObject("outputCCSettings", outputs) && ok;
    }
    if (version >= 3 || incremental) {
        double rate = 0.0;
        if (stream.ReadDouble("outputRefreshRate", &rate))
            m_outputRefreshRate.SetValue(rate);
        else
            ok = false;
    } else {
        m_outputRefreshRate.SetValue(GetDefaultOutputRefreshRate());
    }
    if (version >= 4 || incremental) {
        int32_t channel = -1;
        if (stream.ReadInt("programChangeChannel", &channel))
            m_programChangeChannel.SetValue(channel);
        else
            ok = false;
    } else {
        m_programChangeChannel.SetValue(-1);
    }
    bool midiOut = false;
    if (stream.ReadBool("midiOutForInputParamsEnabled", &midiOut) || !incremental)
        m_midiOutForInputParams.SetValue(midiOut);
    return ok || incremental;
}

IStaticSettings& GetStaticSettings(const IPackageInfo* packageInfo)
{
    static CAudioPluginStaticSettings settings(std::make_unique<CAudioPluginDllFilePaths>(packageInfo));
    // The modules the user picked for hosting are kept with the product's other settings.
    static const bool picks = [] {
        PluginHost::SetUserSettingsFolder(settings.GetDataPaths()->GetUserSettingsFolder());
        return true;
    }();
    (void)picks;
    return settings;
}

} // namespace Orlo::Audio::Plugin
