#include "audio/pluginhost/vst2/vst_plugin_property_value.h"

#include <cstring>
#include <string>
#include <vector>

#include "audio/pluginhost/gui/plugin_dialogs.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "audio/pluginhost/vst2/vst_plugin_folders.h"
#include "core/named_objects_factory.h"
#include "core/object_registry.h"
#include "core/work_clock.h"

namespace Orlo::Audio::VSTHost {

namespace {

using PluginHost::CStreamText;

Core::CCharString TakeText(char* text)
{
    Core::CCharString result(text ? text : "");
    delete[] text;
    return result;
}

std::string StateKey(int32_t id)
{
    return "plugin" + std::to_string(uint32_t(id));
}

// Reads a nested object into the held plug-in's own state or the kept one.
class CStateTarget final : public virtual Serialization::IDeSerialize
{
public:
    explicit CStateTarget(Serialization::IDeSerialize* target) : m_target(target) {}
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        return m_target->DeSerializeFrom(stream);
    }

private:
    Serialization::IDeSerialize* m_target;
};

} // namespace

CVSTPluginPropertyValue::CVSTPluginPropertyValue(const CVSTPluginPropertyValue& other)
    : CAudioPluginPropertyValue(other), m_path(other.m_path), m_pluginName(other.m_pluginName),
      m_pluginID(other.m_pluginID), m_folderPreference(other.m_folderPreference),
      m_heldState(other.m_heldState ? std::make_unique<CVSTStateData>(*other.m_heldState) : nullptr),
      m_autoScaleEditor(other.m_autoScaleEditor), m_loadError(other.m_loadError),
      m_boundRefusal(other.m_boundRefusal), m_writtenPath(other.m_writtenPath)
{
}

CVSTPluginPropertyValue::~CVSTPluginPropertyValue()
{
    const Core::CPluginWork hosting; // the plug-in's release: its own code
    SetHeldPlugin(nullptr);
}

DataModel::Objects::IDynamicPropertyValue* CVSTPluginPropertyValue::Clone() const
{
    return new CVSTPluginPropertyValue(*this);
}

void* CVSTPluginPropertyValue::GetInterface(const char* interfaceId)
{
    return const_cast<void*>(static_cast<const CVSTPluginPropertyValue*>(this)->GetInterface(interfaceId));
}

const void* CVSTPluginPropertyValue::GetInterface(const char* interfaceId) const
{
    if (interfaceId && std::strcmp(interfaceId, kClassId) == 0)
        return this;
    if (interfaceId && std::strcmp(interfaceId, PluginHost::IPluginEditorScaling::kInterfaceId) == 0)
        return static_cast<const PluginHost::IPluginEditorScaling*>(this);
    if (interfaceId && std::strcmp(interfaceId, PluginHost::IPluginModuleRelocation::kInterfaceId) == 0)
        return static_cast<const PluginHost::IPluginModuleRelocation*>(this);
    if (interfaceId && std::strcmp(interfaceId, PluginHost::IPluginModuleFile::kInterfaceId) == 0)
        return static_cast<const PluginHost::IPluginModuleFile*>(this);
    if (interfaceId && std::strcmp(interfaceId, PluginHost::IPluginLoadError::kInterfaceId) == 0)
        return static_cast<const PluginHost::IPluginLoadError*>(this);
    return CAudioPluginPropertyValue::GetInterface(interfaceId);
}

bool CVSTPluginPropertyValue::LoadPlugin(const char* path, int32_t id, PluginHost::CHostedPluginTicket ticket)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    CVSTPluginAdapter* adapter = CreateVSTPlugin(path, id, &m_loadError);
    if (adapter)
        m_loadError = "";
    const int32_t newID = adapter ? adapter->GetUniqueID() : id;
    // A kept state is the old plug-in's: also when the other one fails to open, it must not be
    // saved under its ID or applied to it once its module is found.
    if (newID != m_pluginID)
        m_heldState.reset();
    if (newID != m_pluginID)
        m_pluginName = "";
    SetPlugin(adapter, path, newID, std::move(ticket));
    return GetHeldPlugin() != nullptr;
}

void CVSTPluginPropertyValue::SetPlugin(CVSTPluginAdapter* adapter, const char* path, int32_t id,
                                        PluginHost::CHostedPluginTicket ticket)
{
    if (!adapter) {
        if (!m_heldState)
            m_heldState = std::make_unique<CVSTStateData>();
        Plugin::IAudioPlugin* held = GetHeldPlugin();
        if (held && id == m_pluginID) {
            m_heldState->GetData().Clear();
            held->SerializeTo(m_heldState->GetData());
        }
    }
    m_path = path ? path : "";
    m_pluginID = id;
    // A throw while the effect let go of is closed is told as the load errors are, unless the load
    // that replaces it failed: that reason is the one the user needs.
    if (std::string fault = ReleaseHeldPlugin(); !fault.empty() && (adapter || m_loadError.IsEmpty()))
        m_loadError = fault.c_str();
    if (!adapter)
        return;
    m_pluginID = adapter->GetUniqueID();
    m_pluginName = adapter->GetProductInfo()->GetName();
    ForgetUnreadRecord();
    SetHeldPlugin(adapter, std::move(ticket));
    if (GetRequestedInit().sampleRate > 0.0)
        InitAudio(m_heldState == nullptr);
    // An effect that threw while it was set up stays loaded, silent; the value says why.
    if (adapter->GetFaultLog().GetCount() > 0)
        m_loadError = adapter->GetFaultLog().GetFirstFault().c_str();
    if (m_heldState) {
        const std::unique_ptr<CVSTStateData> kept = std::move(m_heldState);
        RestoreHeldPlugin(false, [&](Serialization::IDeSerialize& target) {
            return target.DeSerializeFrom(kept->GetData());
        });
    }
}

CVSTPluginAdapter* CVSTPluginPropertyValue::GetHeldAdapter() const
{
    return dynamic_cast<CVSTPluginAdapter*>(GetHeldFormatPlugin());
}

template <class Read>
bool CVSTPluginPropertyValue::RestoreHeldPlugin(bool incremental, Read&& read)
{
    Plugin::IAudioPlugin* plugin = GetHeldPlugin();
    CVSTPluginAdapter* adapter = GetHeldAdapter();
    if (!plugin)
        return false;
    if (!adapter)
        return read(static_cast<Serialization::IDeSerialize&>(*plugin));
    PluginHost::CPluginFaultLog& log = adapter->GetFaultLog();
    const int faults = log.GetCount();
    const bool ok = read(static_cast<Serialization::IDeSerialize&>(*plugin));
    if (log.GetCount() == faults)
        return ok;
    // As for a missing module, the project's record is kept and saved back: what the effect
    // holds after a throw is unknown. A part of a record goes over what it holds now.
    auto record = std::make_unique<CVSTStateData>();
    if (incremental)
        plugin->SerializeTo(record->GetData());
    const bool kept = read(static_cast<Serialization::IDeSerialize&>(*record));
    Core::CCharString fault = log.GetFirstFault().c_str();
    if (faults > 0 && !m_loadError.IsEmpty())
        fault = m_loadError;
    m_heldState = std::move(record);
    // What it throws while it is closed goes to the standard error; the restore's fault says why.
    ReleaseHeldPlugin();
    m_loadError = fault;
    return kept;
}

void CVSTPluginPropertyValue::ReloadPlugin()
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    const Core::CCharString path = m_path;
    const int32_t id = m_pluginID;
    // The plug-in that replaces this one takes its place in the module's bound, if it had one.
    PluginHost::CHostedPluginTicket ticket = TakeHeldTicket();
    SetPlugin(nullptr, path.GetString(), id);
    LoadPlugin(path.GetString(), id, std::move(ticket));
}

bool CVSTPluginPropertyValue::Relocate(const char* path)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    // The user located the module in a dialog: states may name it from now on.
    PluginHost::AddUserPickedModule(path);
    std::unique_ptr<CVSTPluginAdapter> adapter(CreateVSTPlugin(path, m_pluginID, &m_loadError));
    if (!adapter || adapter->GetUniqueID() != m_pluginID)
        return false;
    m_loadError = "";
    SetPlugin(adapter.release(), path, m_pluginID);
    return GetHeldPlugin() != nullptr;
}

Core::CCharString CVSTPluginPropertyValue::GetPluginName() const
{
    if (Plugin::IAudioPlugin* plugin = GetHeldPlugin())
        return plugin->GetProductInfo()->GetName();
    if (!m_pluginName.IsEmpty())
        return m_pluginName;
    return TakeText(System::GetFileNameWithoutExtension(m_path.GetString()));
}

void CVSTPluginPropertyValue::SetAutoScaleEditor(bool autoScale)
{
    // Kept for the record only: this system has no DPI awareness for the switch to change, so
    // reopening the plug-in would gain nothing.
    m_autoScaleEditor = autoScale;
}

void CVSTPluginPropertyValue::ConnectPreferences(const Runtime::INamedObjectsFactory* preferences)
{
    if (m_folderPreference || !preferences)
        return;
    using DataModel::Objects::IConstCaptureString;
    for (const char* name : kFolderPreferences) {
        auto* object = static_cast<IConstCaptureString*>(preferences->CreateObject(
            name, Runtime::TInterfaceTraits<IConstCaptureString>::kInterfaceId, nullptr));
        if (object) {
            m_folderPreference = Core::MakeRefCountItem<Core::MTRefCountItem<IConstCaptureString*>>(object);
            return;
        }
    }
}

void CVSTPluginPropertyValue::DisconnectPreferences()
{
    m_folderPreference.Reset();
}

const System::CRootPathList& CVSTPluginPropertyValue::GetPluginFolders()
{
    // Rebuilt each time: adding to the list at every save and load made it grow without end.
    m_folders = System::CRootPathList();
    if (m_folderPreference) {
        std::lock_guard lock(m_lock);
        const char* text = m_folderPreference->Get()->GetValue();
        m_folders.AddFolders(text ? text : "", ';');
    } else {
        m_folders.AddFolders(GetDefaultVSTFolders(), ';');
    }
    return m_folders;
}

bool CVSTPluginPropertyValue::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    if (WriteUnreadRecord(stream))
        return true;
    const std::string stored = m_writtenPath.Or(m_path.GetString(), [&] {
        auto& self = const_cast<CVSTPluginPropertyValue&>(*this);
        Core::CCharString relative = m_path;
        self.GetPluginFolders().FindContainingFolder(relative);
        Core::CCharString made = TakeText(System::GetFolderPath(relative.GetString()));
        System::AppendToPath(made,
                             TakeText(System::GetFileNameWithoutExtension(relative.GetString())).GetString());
        System::ToForwardSlashes(made);
        return std::string(made.GetString());
    });

    SerializeCommon(stream);
    stream.WriteString("type", "vst");
    stream.WriteString("path", stored.c_str());
    stream.WriteInt("pluginID", m_pluginID);
    Plugin::IAudioPlugin* held = GetHeldPlugin();
    stream.WriteBool("savedState", held != nullptr || m_heldState != nullptr);
    const std::string key = StateKey(m_pluginID);
    if (held)
        stream.WriteObject(key.c_str(), *held);
    else if (m_heldState)
        stream.WriteObject(key.c_str(), *m_heldState);
    // Without the effect, the name the record gave (a name made from the path is for display).
    stream.WriteString("pluginName", held ? GetPluginName().GetString() : m_pluginName.GetString());
    stream.WriteBool("autoScaleEditor", m_autoScaleEditor);
    return true;
}

bool CVSTPluginPropertyValue::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    // What the effect loaded here loads from its own record counts against the same restore.
    const PluginHost::CHostedRestoreScope restore(PluginHost::CHostedRestoreScope::EKind::Value);
    const bool incremental = stream.IsIncremental();
    if (!incremental)
        ForgetUnreadRecord();
    bool changed = DeSerializeCommon(stream);
    bool autoScale = m_autoScaleEditor;
    if (!stream.ReadBool("autoScaleEditor", &autoScale) && !incremental)
        autoScale = false;
    m_autoScaleEditor = autoScale;
    CStreamText type;
    stream.ReadString("type", &type.text);

    int32_t id = incremental ? m_pluginID : 0;
    CStreamText pathText;
    bool hasPath = stream.ReadString("path", &pathText.text);
    int32_t readID = id;
    const bool hasID = stream.ReadInt("pluginID", &readID);
    if (hasID)
        id = readID;
    Core::CCharString p = m_path;
    // An empty slot stores an empty path and ID 0: no module is looked for (a module named ".so"
    // once was, and its kept record changed what the slot saved), and a slot holding one empties.
    const bool emptySlot = hasPath && (!pathText.text || !*pathText.text) && id == 0;
    if (emptySlot) {
        m_loadError = ReleaseHeldPlugin().c_str();
        m_heldState.reset();
        m_path = "";
        m_pluginID = 0;
    } else if (hasPath || hasID) {
        if (hasPath) {
            p = pathText.text ? pathText.text : "";
            p.Append(".");
            p.Append(GetVSTPluginExtension());
            System::NormalizePath(p);
            GetPluginFolders().ResolvePath(p, true, -1);
        }
        // A slot a bound left unloaded tries again: the bound may have room now.
        if (!(p == m_path) || id != m_pluginID || IsLeftByBound()) {
            const System::CRootPathList& roots = GetPluginFolders();
            std::vector<std::string> folders;
            for (int i = 0; i < roots.GetCount(); ++i)
                folders.emplace_back(roots.GetFolder(i));
            // A slot past a bound is not looked for either, and a search counts as a load (it
            // walks the plug-in folders).
            std::string refused;
            PluginHost::CHostedPluginTicket ticket;
            const bool allowed = PluginHost::AdmitHostedLoad(refused, ticket);
            // The stored path is a hint: outside the plug-in folders (and not picked by the user
            // here) the plug-in is looked up in those folders instead.
            std::string notFound;
            if (allowed && (!System::FileExists(p.GetString()) ||
                            !PluginHost::IsModulePathTrusted(p.GetString(), folders)))
                RelocateVSTModule(p, id, roots, &notFound);
            // A path from a state may come from anywhere: load only a module file that checks out.
            Core::CCharString checked = p;
            Core::CCharString problem;
            const bool trusted = PluginHost::IsModulePathTrusted(p.GetString(), folders);
            if (!trusted)
                problem = (std::string("the module \"") + p.GetString() +
                           "\" lies outside the VST folders; not loaded")
                              .c_str();
            bool load = trusted && PluginHost::ValidateModulePath(checked, ".so", problem);
            // A slot past a bound stays missing as well, and so does one the search stopped short of.
            if (!allowed || !notFound.empty()) {
                problem = (allowed ? notFound : refused).c_str();
                load = false;
            }
            if (load) {
                LoadPlugin(checked.GetString(), id, std::move(ticket));
            } else {
                const bool otherID = id != m_pluginID;
                SetPlugin(nullptr, p.GetString(), id);
                if (otherID) {
                    m_heldState = std::make_unique<CVSTStateData>();
                    m_pluginName = "";
                }
                m_loadError = problem;
                m_boundRefusal = allowed ? "" : refused.c_str();
            }
            changed = false;
        }
    }
    // The record's path is saved back while it names the slot's module (a module found elsewhere
    // is saved where it was found).
    if (emptySlot || (hasPath && !(m_path == p)))
        m_writtenPath.Forget();
    else if (hasPath)
        m_writtenPath.Keep(pathText.text, m_path.GetString());
    if (GetHeldPlugin() && changed && GetRequestedInit().sampleRate > 0.0)
        ReloadPlugin();

    bool saved = false;
    if (!stream.ReadBool("savedState", &saved)) {
        saved = incremental;
        hasPath = false;
    }
    bool stateRead = true;
    if (saved) {
        const std::string key = StateKey(m_pluginID);
        auto readRecord = [&](Serialization::IDeSerialize& into) {
            CStateTarget reader(&into);
            return stream.ReadObject(key.c_str(), reader) || stream.ReadObject("plugin", reader);
        };
        // An effect that throws on its record costs the project nothing: the value goes missing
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
        m_pluginName = "";
    // Missing as a slot past a bound is: More Info says why, and the next restore tries again.
    if (bool released = false; !stateRead && !incremental && KeepUnreadRecord(stream, released)) {
        if (released)
            m_loadError = m_boundRefusal = PluginHost::kUnreadRecordReason;
        return hasPath;
    }
    return (hasPath && stateRead) || incremental;
}


DataModel::Objects::IDynamicPropertyValue* CVSTPluginPropertyLoader::Load(const char* path)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    // Only a module in the plug-in folders or one the user picked in a dialog (the plug-in menu
    // records the pick before it loads): a skin's file action may name any file it can read.
    System::CRootPathList roots;
    roots.AddFolders(GetDefaultVSTFolders(), ';');
    std::vector<std::string> folders;
    for (int i = 0; i < roots.GetCount(); ++i)
        folders.emplace_back(roots.GetFolder(i));
    if (!path || !PluginHost::IsModulePathTrusted(path, folders)) {
        PluginHost::ShowLoadError(nullptr, path ? TakeText(System::GetFileNameWithoutExtension(path)).GetString() : "",
                                  "VST", "it lies outside the plug-in folders and was not picked by the user");
        return nullptr;
    }
    // The chooser's listing is the module's one look before the plug-in is made: listed first
    // here as well, its entry ran once more for nothing.
    CVSTPluginIterator iterator(path);
    bool listed = false;
    std::unique_ptr<PluginHost::IAudioPluginPropertyValueFactory> chosen(
        PluginHost::ChoosePlugin(nullptr, iterator, "VST", &listed));
    Core::CCharString reason = iterator.GetError();
    if (listed) {
        auto* factory = dynamic_cast<CVSTPluginPropertyValueFactory*>(chosen.get());
        if (!factory)
            return nullptr;
        auto value = std::make_unique<CVSTPluginPropertyValue>();
        if (factory->GetPluginID() >= 0 && value->LoadPlugin(path, factory->GetPluginID()))
            return value.release();
        reason = value->GetLoadError();
    }
    PluginHost::ShowLoadError(nullptr, TakeText(System::GetFileNameWithoutExtension(path)).GetString(), "VST",
                              reason.GetString());
    return nullptr;
}

ORLO_REGISTER_FACTORY(CVSTPluginPropertyValue, PluginHost::IAudioPluginPropertyValue);
ORLO_REGISTER_FACTORY(CVSTPluginPropertyValue, DataModel::Objects::IDynamicPropertyValue);
ORLO_REGISTER_FACTORY(CVSTPluginPropertyLoader, DataModel::Objects::IDynamicPropertyValueLoader);

} // namespace Orlo::Audio::VSTHost
