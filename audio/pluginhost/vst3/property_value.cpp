#include "audio/pluginhost/vst3/property_value.h"

#include <cstring>
#include <filesystem>

#include "audio/pluginhost/gui/plugin_dialogs.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "audio/pluginhost/module_loading.h"
#include "audio/pluginhost/vst3/plugin_folders.h"
#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/work_clock.h"
#include "formats/vst3/host/preset_file.h"

namespace Orlo::Audio::VST3Host {

namespace {

constexpr const char* kFormatName = "VST3";

using PluginHost::CStreamText;

std::string BaseName(const std::string& path)
{
    std::filesystem::path file(path);
    if (!file.has_filename())
        file = file.parent_path();
    return file.stem().string();
}

} // namespace

CVST3PluginPropertyValue::CVST3PluginPropertyValue(const CVST3PluginPropertyValue& other)
    : CAudioPluginPropertyValue(other), m_path(other.m_path), m_pluginName(other.m_pluginName),
      m_classId(other.m_classId),
      m_heldState(other.m_heldState ? std::make_unique<CVST3StateData>(*other.m_heldState) : nullptr),
      m_autoScaleEditor(other.m_autoScaleEditor), m_loadError(other.m_loadError),
      m_boundRefusal(other.m_boundRefusal), m_writtenPath(other.m_writtenPath), m_writtenClassId(other.m_writtenClassId)
{
}

CVST3PluginPropertyValue::~CVST3PluginPropertyValue()
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    SetHeldPlugin(nullptr);
}

bool CVST3PluginPropertyValue::LoadPlugin(const std::string& path, const VST3::Uid& classId,
                                          PluginHost::CHostedPluginTicket ticket)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    std::string checked;
    CVST3PluginAdapter* adapter = nullptr;
    if (CheckVST3ModulePath(path, checked, m_loadError))
        adapter = CVST3PluginAdapter::Create(checked, classId, m_loadError);
    else
        checked = path;
    if (adapter) {
        m_loadError.clear();
        if (!(classId == m_classId))
            m_heldState.reset();
    }
    if (!(classId == m_classId))
        m_pluginName.clear();
    SetPlugin(adapter, checked, classId, std::move(ticket));
    return GetHeldPlugin() != nullptr;
}

void CVST3PluginPropertyValue::SetPlugin(CVST3PluginAdapter* adapter, const std::string& path,
                                         const VST3::Uid& classId, PluginHost::CHostedPluginTicket ticket)
{
    if (!adapter) {
        if (!m_heldState)
            m_heldState = std::make_unique<CVST3StateData>();
        // Unloading keeps the state; switching to another class does not carry it over.
        if (Plugin::IAudioPlugin* plugin = GetHeldPlugin(); plugin && classId == m_classId) {
            Serialization::CMemDataObject record;
            if (plugin->SerializeTo(record))
                m_heldState->DeSerializeFrom(record);
        }
    }
    m_path = path;
    m_classId = classId;
    // A throw while the plug-in let go of is torn down is told as the load errors are, unless the
    // load that replaces it failed: that reason is the one the user needs.
    if (std::string fault = ReleaseHeldPlugin(); !fault.empty() && (adapter || m_loadError.empty()))
        m_loadError = std::move(fault);
    if (!adapter)
        return;
    m_pluginName = adapter->GetProductInfo()->GetName();
    ForgetUnreadRecord();
    SetHeldPlugin(adapter, std::move(ticket));
    if (GetRequestedInit().sampleRate > 0.0)
        InitAudio(!m_heldState);
    // A plug-in that threw while it was set up stays loaded, silent; the value says why.
    if (adapter->GetFaultLog().GetCount() > 0)
        m_loadError = adapter->GetFaultLog().GetFirstFault();
    if (m_heldState) {
        const std::unique_ptr<CVST3StateData> kept = std::move(m_heldState);
        RestoreHeldPlugin(false, [&](Serialization::IDeSerialize& target) {
            Serialization::CMemDataObject record;
            kept->SerializeTo(record);
            return target.DeSerializeFrom(record);
        });
    }
}

CVST3PluginAdapter* CVST3PluginPropertyValue::GetHeldAdapter() const
{
    return dynamic_cast<CVST3PluginAdapter*>(GetHeldFormatPlugin());
}

template <class Read>
bool CVST3PluginPropertyValue::RestoreHeldPlugin(bool incremental, Read&& read)
{
    Plugin::IAudioPlugin* plugin = GetHeldPlugin();
    CVST3PluginAdapter* adapter = GetHeldAdapter();
    if (!plugin)
        return false;
    if (!adapter)
        return read(static_cast<Serialization::IDeSerialize&>(*plugin));
    PluginHost::CPluginFaultLog& log = adapter->GetFaultLog();
    const int faults = log.GetCount();
    const bool ok = read(static_cast<Serialization::IDeSerialize&>(*plugin));
    if (log.GetCount() == faults)
        return ok;
    // As for a missing module, the project's record is kept and saved back: what the plug-in
    // holds after a throw is unknown. A part of a record goes over what it holds now.
    auto record = std::make_unique<CVST3StateData>();
    if (incremental) {
        Serialization::CMemDataObject current;
        if (plugin->SerializeTo(current))
            record->DeSerializeFrom(current);
    }
    const bool kept = read(static_cast<Serialization::IDeSerialize&>(*record));
    std::string fault = log.GetFirstFault();
    if (faults > 0 && !m_loadError.empty())
        fault = m_loadError;
    m_heldState = std::move(record);
    // What it throws while it is torn down goes to the standard error; the restore's fault says why.
    ReleaseHeldPlugin();
    m_loadError = std::move(fault);
    return kept;
}

bool CVST3PluginPropertyValue::Relocate(const std::string& path)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    std::string checked;
    std::string error;
    if (!CheckVST3ModulePath(path, checked, error))
        return false;
    // The user located the module in a dialog: states may name it from now on.
    PluginHost::AddUserPickedModule(checked.c_str());
    CVST3PluginAdapter* adapter = CVST3PluginAdapter::Create(checked, m_classId, error);
    if (!adapter)
        return false;
    m_loadError.clear();
    SetPlugin(adapter, checked, m_classId);
    return GetHeldPlugin() != nullptr;
}

void CVST3PluginPropertyValue::ReloadPlugin()
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    const std::string path = m_path;
    const VST3::Uid classId = m_classId;
    // The plug-in that replaces this one takes its place in the module's bound, if it had one.
    PluginHost::CHostedPluginTicket ticket = TakeHeldTicket();
    SetPlugin(nullptr, path, classId);
    LoadPlugin(path, classId, std::move(ticket));
}

void* CVST3PluginPropertyValue::GetInterface(const char* interfaceId)
{
    return const_cast<void*>(static_cast<const CVST3PluginPropertyValue*>(this)->GetInterface(interfaceId));
}

const void* CVST3PluginPropertyValue::GetInterface(const char* interfaceId) const
{
    if (interfaceId && std::strcmp(interfaceId, kClassId) == 0)
        return this;
    if (interfaceId && std::strcmp(interfaceId, PluginHost::IPluginEditorScaling::kInterfaceId) == 0)
        return static_cast<const PluginHost::IPluginEditorScaling*>(this);
    if (interfaceId && std::strcmp(interfaceId, PluginHost::IPluginModuleRelocation::kInterfaceId) == 0)
        return static_cast<const PluginHost::IPluginModuleRelocation*>(this);
    if (interfaceId && std::strcmp(interfaceId, PluginHost::IPluginLoadError::kInterfaceId) == 0)
        return static_cast<const PluginHost::IPluginLoadError*>(this);
    return CAudioPluginPropertyValue::GetInterface(interfaceId);
}

DataModel::Objects::IDynamicPropertyValue* CVST3PluginPropertyValue::Clone() const
{
    return new CVST3PluginPropertyValue(*this);
}

bool CVST3PluginPropertyValue::IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const
{
    if (!CAudioPluginPropertyValue::IsEqual(other))
        return false;
    const auto* value = static_cast<const CVST3PluginPropertyValue*>(other.GetInterface(kClassId));
    return value && value->m_classId == m_classId && value->m_path == m_path &&
           value->m_autoScaleEditor == m_autoScaleEditor;
}

Core::CCharString CVST3PluginPropertyValue::GetPluginName() const
{
    if (Plugin::IAudioPlugin* plugin = GetHeldPlugin())
        return plugin->GetProductInfo()->GetName();
    if (!m_pluginName.empty())
        return m_pluginName.c_str();
    return BaseName(m_path).c_str();
}

void CVST3PluginPropertyValue::SetAutoScaleEditor(bool autoScale)
{
    if (autoScale == m_autoScaleEditor)
        return;
    m_autoScaleEditor = autoScale;
    ReloadPlugin();
}

std::string CVST3PluginPropertyValue::ClassIdText() const
{
    return m_writtenClassId.Or(m_classId, [&] { return ClassIdToText(m_classId); });
}

std::string CVST3PluginPropertyValue::StateKey() const
{
    return "plugin" + ClassIdText();
}

bool CVST3PluginPropertyValue::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    if (WriteUnreadRecord(stream))
        return true;
    SerializeCommon(stream);
    stream.WriteString("type", "vst3");
    stream.WriteString("path", m_writtenPath.Or(m_path, [&] { return MakeSavedVST3Path(m_path); }).c_str());
    stream.WriteString("pluginID", ClassIdText().c_str());
    Plugin::IAudioPlugin* plugin = GetHeldPlugin();
    stream.WriteBool("savedState", plugin || m_heldState);
    if (plugin)
        stream.WriteObject(StateKey().c_str(), *plugin);
    else if (m_heldState)
        stream.WriteObject(StateKey().c_str(), *m_heldState);
    // Without the plug-in, the name the record gave (a name made from the path is for display).
    stream.WriteString("pluginName", plugin ? GetPluginName().GetString() : m_pluginName.c_str());
    stream.WriteBool("autoScaleEditor", m_autoScaleEditor);
    return true;
}

bool CVST3PluginPropertyValue::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    // What the plug-in loaded here loads from its own record counts against the same restore.
    const PluginHost::CHostedRestoreScope restore(PluginHost::CHostedRestoreScope::EKind::Value);
    const bool incremental = stream.IsIncremental();
    if (!incremental)
        ForgetUnreadRecord();
    bool changed = DeSerializeCommon(stream);
    bool autoScale = m_autoScaleEditor;
    if (!stream.ReadBool("autoScaleEditor", &autoScale) && !incremental)
        autoScale = false;
    changed = changed || autoScale != m_autoScaleEditor;
    m_autoScaleEditor = autoScale;
    CStreamText type;
    stream.ReadString("type", &type.text);

    VST3::Uid id = incremental ? m_classId : VST3::Uid{};
    CStreamText pathText;
    const bool hasPath = stream.ReadString("path", &pathText.text);
    CStreamText idText;
    const bool hasID = stream.ReadString("pluginID", &idText.text);
    // A class id that is not 32 hexadecimal digits leaves the class as it was.
    VST3::Uid read{};
    const bool idRead = hasID && idText.text && ClassIdFromText(idText.text, read);
    if (idRead)
        id = read;
    bool ok = hasPath && hasID;
    // An empty slot stores an empty path and the null class: no module is looked for (one named
    // ".vst3" once was, reported missing, and the slot then saved that path), and a slot holding
    // one empties.
    const bool emptySlot = hasPath && (!pathText.text || !*pathText.text) && id == VST3::Uid{};
    std::string resolved;
    if (emptySlot) {
        m_loadError = ReleaseHeldPlugin();
        m_heldState.reset();
        m_path.clear();
        m_classId = VST3::Uid{};
    } else if (hasPath || hasID) {
        std::string path = m_path;
        if (hasPath)
            path = resolved = ResolveSavedVST3Path(pathText.text ? pathText.text : "");
        // A slot a bound left unloaded tries again: the bound may have room now.
        if (path != m_path || !(id == m_classId) || IsLeftByBound()) {
            std::error_code error;
            // A slot past a bound is not looked for either, and a search counts as a load: slots
            // naming a missing plug-in were searched for without bound (1,000 took a minute
            // beside 300 installed plug-ins).
            std::string refused;
            PluginHost::CHostedPluginTicket ticket;
            const bool allowed = PluginHost::AdmitHostedLoad(refused, ticket);
            // The stored path is a hint: outside the plug-in folders (and not picked by the user
            // here) the class is looked up among the modules of those folders instead.
            const bool trusted = PluginHost::IsModulePathTrusted(path.c_str(), GetVST3Folders());
            std::string notFound;
            if (allowed && (!trusted || !std::filesystem::exists(path, error)))
                path = RelocateVST3Module(path, id, &notFound);
            // A path that fails the checks, or a slot past a bound, loads nothing; the value stays
            // missing with the rest of the state kept.
            if (allowed && !notFound.empty())
                refused = notFound;
            else if (allowed && !PluginHost::IsModulePathTrusted(path.c_str(), GetVST3Folders()))
                refused = "the module \"" + path + "\" lies outside the VST 3 folders; not loaded";
            if (refused.empty()) {
                LoadPlugin(path, id, std::move(ticket));
            } else {
                if (!(id == m_classId))
                    m_pluginName.clear();
                SetPlugin(nullptr, path, id);
                m_loadError = refused;
                m_boundRefusal = allowed ? std::string() : refused;
            }
            changed = false;
        }
    }
    // The record's own texts are saved back while they name what the slot holds (a module found
    // elsewhere is saved where it was found).
    if (emptySlot || (hasPath && m_path != resolved))
        m_writtenPath.Forget();
    else if (hasPath)
        m_writtenPath.Keep(pathText.text, m_path);
    // A class id that does not read leaves the class as it was: in a complete record that is none.
    if (emptySlot || (hasID && !idRead && incremental))
        m_writtenClassId.Forget();
    else if (hasID)
        m_writtenClassId.Keep(idText.text, m_classId);
    if (GetHeldPlugin() && changed && GetRequestedInit().sampleRate > 0.0)
        ReloadPlugin();

    bool hasSaved = false;
    if (!stream.ReadBool("savedState", &hasSaved)) {
        hasSaved = incremental;
        ok = false;
    }
    bool stateRead = true;
    if (hasSaved) {
        const std::string key = StateKey();
        const std::string canonical = "plugin" + ClassIdToText(m_classId);
        auto readRecord = [&](Serialization::IDeSerialize& target) {
            return stream.ReadObject(key.c_str(), target) ||
                   (key != canonical && stream.ReadObject(canonical.c_str(), target)) ||
                   stream.ReadObject("plugin", target);
        };
        // A plug-in that throws on its record costs the project nothing: the value goes missing
        // with the record kept, and the rest of the state is read.
        if (GetHeldPlugin())
            stateRead = RestoreHeldPlugin(incremental, readRecord);
        else if (m_heldState)
            stateRead = readRecord(*m_heldState);
    } else if (!incremental && !GetHeldPlugin()) {
        // A record without a state is saved back without one.
        m_heldState.reset();
    }
    CStreamText name;
    if (stream.ReadString("pluginName", &name.text))
        m_pluginName = name.text ? name.text : "";
    else if (!incremental)
        m_pluginName.clear();
    // Missing as a slot past a bound is: More Info says why, and the next restore tries again.
    if (bool released = false; !stateRead && !incremental && KeepUnreadRecord(stream, released)) {
        if (released)
            m_loadError = m_boundRefusal = PluginHost::kUnreadRecordReason;
        return ok;
    }
    return (ok && stateRead) || incremental;
}

PluginHost::IAudioPluginPropertyValue* CVST3PluginPropertyValueFactory::CreatePropertyValue() const
{
    std::string error;
    return CreateValue(error);
}

CVST3PluginPropertyValue* CVST3PluginPropertyValueFactory::CreateValue(std::string& error) const
{
    auto value = std::make_unique<CVST3PluginPropertyValue>();
    if (!value->LoadPlugin(m_path, m_classId)) {
        error = value->GetLoadError();
        return nullptr;
    }
    return value.release();
}

const PluginHost::IAudioPluginPropertyValueFactory* CVST3PluginIterator::GetValue() const
{
    const ClassDescription& description = m_shell.GetClass();
    m_factory.Set(description.name, description.cid);
    return &m_factory;
}

DataModel::Objects::IDynamicPropertyValue* CVST3PluginPropertyLoader::Load(const char* path)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    const std::string module = path ? path : "";
    // Only a bundle in the VST 3 folders or one the user picked in a dialog (the plug-in menu
    // records the pick before it loads): a skin's file action may name any file it can read.
    if (!PluginHost::IsModulePathTrusted(module.c_str(), GetVST3Folders())) {
        PluginHost::ShowLoadError(nullptr, BaseName(module).c_str(), kFormatName,
                                  "it lies outside the VST 3 folders and was not picked by the user");
        return nullptr;
    }
    // The chooser's listing is the module's one look before the plug-in is made: listed first
    // here as well, its entry ran once more for nothing.
    CVST3PluginIterator iterator(module);
    bool listed = false;
    std::unique_ptr<PluginHost::IAudioPluginPropertyValueFactory> chosen(
        PluginHost::ChoosePlugin(nullptr, iterator, kFormatName, &listed));
    // The box names the call that failed and why, as the load error holds them.
    std::string reason = iterator.GetError();
    if (listed) {
        const auto* factory = dynamic_cast<const CVST3PluginPropertyValueFactory*>(chosen.get());
        if (!factory)
            return nullptr;
        iterator.Reset();
        if (PluginHost::IAudioPluginPropertyValue* value = factory->CreateValue(reason))
            return value;
    }
    PluginHost::ShowLoadError(nullptr, BaseName(module).c_str(), kFormatName, reason.c_str());
    return nullptr;
}

ORLO_REGISTER_FACTORY(CVST3PluginPropertyValue, PluginHost::IAudioPluginPropertyValue);
ORLO_REGISTER_FACTORY(CVST3PluginPropertyValue, DataModel::Objects::IDynamicPropertyValue);
ORLO_REGISTER_FACTORY(CVST3PluginPropertyLoader, DataModel::Objects::IDynamicPropertyValueLoader);

} // namespace Orlo::Audio::VST3Host
