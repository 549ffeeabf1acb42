#include "audio/plugin/gui/plugin_skin_gui.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/plugin/data_paths.h"
#include "audio/plugin/global_settings.h"
#include "core/named_attributes.h"
#include "datamodel/persistency_policy.h"
#include "system/paths.h"
#include "system/special_folders.h"
#include "system/thread_invokers.h"

namespace Orlo::Audio::Plugin {

namespace {

constexpr const char* kFactorySkinsPlaceholder = "%FACTORY_SKINS_PATH%/";
constexpr const char* kUserSkinsPlaceholder = "%USER_SKINS_PATH%/";

// Presets carry no zoom: loading one keeps the user's; the user default ("Init") carries it.
bool NamesPreset(const Containers::IConstNamedAttributes* context)
{
    const char* value = context ? context->GetValue(DataModel::kApplicativeContext) : nullptr;
    return value && std::strcmp(value, DataModel::kPresetContext) == 0;
}

// Replaces prefix at the start of path only: a folder's text met further inside a path is part
// of another path and stays.
bool ReplacePrefix(Core::CCharString& path, const char* prefix, const char* replacement)
{
    const std::size_t length = prefix ? std::strlen(prefix) : 0;
    if (length == 0 || std::strncmp(path.GetString(), prefix, length) != 0)
        return false;
    Core::CCharString result(replacement);
    result.Append(path.GetString() + length);
    path = result;
    return true;
}

// The skin host's record: "version" 2 and the skin model's "state".
class CSkinRecordWriter final : public Serialization::ISerialize
{
public:
    explicit CSkinRecordWriter(const AppEngine::CModelState& state) : m_state(state) {}
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt("version", CAudioPluginSkinGUI::kSkinRecordVersion);
        return stream.WriteObject("state", m_state) && ok;
    }

private:
    const AppEngine::CModelState& m_state;
};

// Reads only "state" (no version test); a complete record without one empties the state.
class CSkinRecordReader final : public Serialization::IDeSerialize
{
public:
    explicit CSkinRecordReader(AppEngine::CModelState& state) : m_state(state) {}
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        if (!stream.ReadObject("state", m_state) && !stream.IsIncremental())
            m_state.Clear();
        return true;
    }

private:
    AppEngine::CModelState& m_state;
};

Core::CCharString OwnDataFolder()
{
    char* folder = System::GetModuleDataFolderPath();
    return folder ? Core::CCharString(folder, true) : Core::CCharString("");
}

} // namespace

CAudioPluginSkinGUI::CAudioPluginSkinGUI() : CAudioPluginSkinGUI(CreateSkinWidgetHost()) {}

CAudioPluginSkinGUI::CAudioPluginSkinGUI(std::unique_ptr<IPluginSkinHost> host)
    : m_dataFolder(OwnDataFolder()), m_host(std::move(host))
{
}

CAudioPluginSkinGUI::~CAudioPluginSkinGUI()
{
    Connect(nullptr);
}

void CAudioPluginSkinGUI::SetSkinFilePath(const char* path)
{
    Core::CScopedLock lock(m_lock);
    Core::CCharString normalized(path ? path : "");
    System::NormalizePath(normalized);
    if (normalized == m_skinFilePath)
        return;
    m_skinFilePath = path ? path : "";
    m_useGlobalSkin = false;
    SetModified(true);
    RecordHistoryPoint();
}

Core::CCharString CAudioPluginSkinGUI::GetSkinFilePath() const
{
    Core::CScopedLock lock(m_lock);
    return m_skinFilePath;
}

bool CAudioPluginSkinGUI::IsUsingGlobalSkin() const
{
    Core::CScopedLock lock(m_lock);
    return m_useGlobalSkin;
}

double CAudioPluginSkinGUI::GetZoomPercent() const
{
    Core::CScopedLock lock(m_lock);
    return m_skinZoom * 100.0;
}

void CAudioPluginSkinGUI::SetZoomPercent(double percent)
{
    const double zoom = percent * 0.01;
    // A zoom that is not a positive number would size the skin to nothing.
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        return;
    {
        Core::CScopedLock lock(m_lock);
        if (zoom == m_skinZoom)
            return;
        m_skinZoom = zoom;
    }
    RequestSkinReload();
    RequestHistoryPoint();
}

Core::CCharString CAudioPluginSkinGUI::GetSkinFileText() const
{
    return GetSkinFilePath();
}

void CAudioPluginSkinGUI::SetSkinFileText(const char* text)
{
    {
        Core::CScopedLock lock(m_lock);
        if (m_skinFilePath == (text ? text : ""))
            return;
        m_skinFilePath = text ? text : "";
    }
    RequestSkinReload();
    RequestHistoryPoint();
}

void CAudioPluginSkinGUI::GetDefaultSkinPath(Core::CCharString& path) const
{
    const CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
    if (!settings)
        return;
    path = settings->GetSkinFile();
    if (!System::FileExists(path.GetString()))
        GetFactorySkinPath(path);
}

void CAudioPluginSkinGUI::GetFactorySkinPath(Core::CCharString& path) const
{
    if (const CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings())
        path = settings->GetDefaultSkinFile();
}

bool CAudioPluginSkinGUI::IsModified() const
{
    Core::CScopedLock lock(m_lock);
    return m_modified;
}

void CAudioPluginSkinGUI::Connect(IPluginGUIConnections* connections)
{
    Core::CScopedLock lock(m_lock);
    // Whatever was shown belongs to the previous connections.
    Close();
    m_host->UnloadSkin();
    m_connections.CopyFrom(connections);
    // Saved skin model states are built with the plug-in's initialisers of custom properties.
    m_skinState.SetItemCallback(m_connections.GetCustomPropertyInitFactory());
    GetDefaultSkinPath(m_skinFilePath);
}

bool CAudioPluginSkinGUI::Open(void* nativeParent)
{
    Core::CScopedLock lock(m_lock);
    m_parentWindow = nativeParent;
    if (!nativeParent)
        return false;
    if (HasNativeWindow()) {
        m_host->SetParentWindow(nativeParent);
        return true;
    }
    m_host->SetPosition(0, 0);
    m_host->GetSizeChangedEvent()->Connect(&m_sizeChangedCommand);
    m_host->SetVisible(true);
    LoadSkinWithFallback();
    if (!HasNativeWindow()) {
        // Nothing to show: the caller reports the failure, and the next Open tries again.
        m_host->GetSizeChangedEvent()->Disconnect(&m_sizeChangedCommand);
        m_parentWindow = nullptr;
        return false;
    }
    m_host->BringToFront();
    if (Serialization::IHistoryManager* history = m_connections.GetUndoHistory())
        history->UpdateCurrentState();
    return true;
}

void CAudioPluginSkinGUI::Close()
{
    Core::CScopedLock lock(m_lock);
    // A reload posted before closing has nothing left to do; cleared first, as the window's end
    // may run what waits for it.
    m_reloadPosted = false;
    m_host->GetSizeChangedEvent()->Disconnect(&m_sizeChangedCommand);
    m_host->DestroyNativeWindow();
    m_parentWindow = nullptr;
    m_sizeChangePending = false;
}

void CAudioPluginSkinGUI::SetScaleFactor(double factor)
{
    if (!(factor > 0.0) || !std::isfinite(factor))
        return;
    // From now on the host's scale stands for the display's.
    m_host->SetHostScaled(true);
    if (factor == m_hostScaleFactor)
        return;
    m_hostScaleFactor = factor;
    RequestSkinReload();
}

void CAudioPluginSkinGUI::SetVisible(bool visible)
{
    if (m_host->IsVisible() != visible)
        m_host->SetVisible(visible);
}

void CAudioPluginSkinGUI::GetSize(int& width, int& height) const
{
    m_host->GetWindowSize(width, height);
}

void* CAudioPluginSkinGUI::GetNativeWindow() const
{
    return m_host->GetNativeWindow();
}

bool CAudioPluginSkinGUI::LoadSkin()
{
    m_skinReady = false;
    bool loaded = true;
    const double scale = m_hostScaleFactor * m_skinZoom;
    if (m_forceReload || !m_host->IsSkinLoaded(m_skinFilePath.GetString(), scale)) {
        m_forceReload = false;
        m_host->UnloadSkin();
        loaded = m_host->LoadFile(m_skinFilePath.GetString(), scale);
    }
    if (loaded && !HasNativeWindow())
        loaded = m_host->CreateNativeWindow(m_parentWindow);
    m_skinReady = true;
    FireResizeIfReady();
    return loaded;
}

bool CAudioPluginSkinGUI::LoadSkinWithFallback()
{
    Core::CScopedLock lock(m_lock);
    if (m_skinFilePath.IsEmpty() || m_useGlobalSkin || !System::FileExists(m_skinFilePath.GetString())) {
        GetDefaultSkinPath(m_skinFilePath);
        m_useGlobalSkin = true;
    }
    if (LoadSkin())
        return true;
    // No dialog here: this runs inside the host's calls. The global skin, then the factory one.
    if (!m_useGlobalSkin) {
        m_useGlobalSkin = true;
        GetDefaultSkinPath(m_skinFilePath);
        if (LoadSkin())
            return true;
    }
    Core::CCharString factory(m_skinFilePath);
    GetFactorySkinPath(factory);
    if (factory == m_skinFilePath)
        return false;
    m_skinFilePath = factory;
    return LoadSkin();
}

void CAudioPluginSkinGUI::ReloadSkin()
{
    m_forceReload = true;
    RequestSkinReload();
}

void CAudioPluginSkinGUI::OnSkinHostSizeChanged()
{
    m_sizeChangePending = true;
    FireResizeIfReady();
}

void CAudioPluginSkinGUI::FireResizeIfReady()
{
    // A size change while a skin loads is told once, after the load.
    if (!m_sizeChangePending || !HasNativeWindow() || !m_skinReady)
        return;
    m_resizeEvent.Notify();
    m_sizeChangePending = false;
}

void CAudioPluginSkinGUI::RunPostedReload()
{
    Core::CScopedLock lock(m_lock);
    if (!m_reloadPosted)
        return;
    m_reloadPosted = false;
    LoadSkinWithFallback();
}

void CAudioPluginSkinGUI::BeginStateLoad()
{
    // The skin model is switched off while a state loads; without a loaded skin there is none.
    Core::CScopedLock lock(m_lock);
}

void CAudioPluginSkinGUI::EndStateLoad()
{
    Core::CScopedLock lock(m_lock);
}

bool CAudioPluginSkinGUI::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    Core::CScopedLock lock(m_lock);
    Serialize(stream);
    return true;
}

bool CAudioPluginSkinGUI::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    Core::CScopedLock lock(m_lock);
    // Without a window nothing touches a loaded skin: the record is read at once on this thread.
    ReadState(stream);
    return true;
}

void CAudioPluginSkinGUI::Serialize(Serialization::IWriteDataStream& stream) const
{
    stream.WriteInt("version", kRecordVersion);
    stream.WriteBool("useDefault", m_useGlobalSkin);
    if (!m_useGlobalSkin)
        stream.WriteString("skinFile", EncodeSkinPath(m_skinFilePath).GetString());
    if (!NamesPreset(stream.GetContext()))
        stream.WriteDouble("skinZoom", m_skinZoom);
    stream.WriteBool("changedSincePresetLoaded", m_modified);
    stream.WriteObject("skin", CSkinRecordWriter(m_skinState));
}

bool CAudioPluginSkinGUI::ReadSkinSettings(Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    const bool oldUseGlobalSkin = m_useGlobalSkin;
    const Core::CCharString oldPath = m_skinFilePath;
    const double oldZoom = m_skinZoom;

    int32_t version = 0;
    if (!stream.ReadInt("version", &version))
        version = 0;

    const bool choiceRead = stream.ReadBool("useDefault", &m_useGlobalSkin);
    if (!choiceRead && !incremental)
        m_useGlobalSkin = true;
    if ((choiceRead || incremental) && !m_useGlobalSkin) {
        char* text = nullptr;
        if (stream.ReadString("skinFile", &text)) {
            m_skinFilePath = DecodeSkinPath(text);
            delete[] text;
        } else if (!incremental) {
            m_skinFilePath = "";
        }
    }
    if (!NamesPreset(stream.GetContext())) {
        double zoom = m_skinZoom;
        if (!stream.ReadDouble("skinZoom", &zoom) && !incremental)
            zoom = 1.0;
        // A zoom that is not a positive number would size the skin to nothing: the old one stays.
        if (zoom > 0.0 && std::isfinite(zoom))
            m_skinZoom = zoom;
    }
    if (m_useGlobalSkin)
        GetDefaultSkinPath(m_skinFilePath);

    // Records older than the version key leave the flag alone, unless only part of a state is read.
    if (version >= 1 || incremental) {
        bool modified = m_modified;
        if (!stream.ReadBool("changedSincePresetLoaded", &modified) && !incremental)
            modified = false;
        SetModified(modified);
    }
    return HasNativeWindow() &&
           (oldUseGlobalSkin != m_useGlobalSkin || !(oldPath == m_skinFilePath) || oldZoom != m_skinZoom);
}

void CAudioPluginSkinGUI::ReadState(Serialization::IReadDataStream& stream)
{
    // A reload needs a window to load into; the first Open loads the choice read here.
    (void)ReadSkinSettings(stream);
    CSkinRecordReader skin(m_skinState);
    if (!stream.ReadObject("skin", skin) && !stream.IsIncremental())
        m_skinState.Clear();
}

Core::CCharString CAudioPluginSkinGUI::EncodeSkinPath(const Core::CCharString& path) const
{
    Core::CCharString coded(path);
    System::NormalizePath(coded);
    if (const IAudioPluginDataPath* paths = m_connections.GetDataPaths()) {
        if (!ReplacePrefix(coded, paths->GetFactorySkinsFolder(), kFactorySkinsPlaceholder))
            ReplacePrefix(coded, paths->GetUserSkinsFolder(), kUserSkinsPlaceholder);
    } else {
        System::MakeRelativePath(coded, m_dataFolder.GetString());
    }
    System::ToForwardSlashes(coded);
    return coded;
}

Core::CCharString CAudioPluginSkinGUI::DecodeSkinPath(const char* text) const
{
    Core::CCharString path(text ? text : "");
    if (path.IsEmpty())
        return path;
    bool replaced = false;
    if (const IAudioPluginDataPath* paths = m_connections.GetDataPaths()) {
        // An installation without the folder keeps the placeholder: the file is then missing
        // and the next load falls back to the global skin.
        const char* factory = paths->GetFactorySkinsFolder();
        const char* user = paths->GetUserSkinsFolder();
        replaced = factory[0] && ReplacePrefix(path, kFactorySkinsPlaceholder, factory);
        if (!replaced)
            replaced = user[0] && ReplacePrefix(path, kUserSkinsPlaceholder, user);
    }
    System::NormalizePath(path);
    if (!replaced)
        System::MakeAbsolutePath(path, m_dataFolder.GetString());
    return path;
}

void CAudioPluginSkinGUI::SetModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    m_modifiedEvent.Notify();
}

void CAudioPluginSkinGUI::RequestSkinReload()
{
    // Reloads happen in the skin's window; without one the next Open loads the current choice.
    if (m_reloadPosted || !HasNativeWindow())
        return;
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    // Owned by the invoker, which drops it unrun when the window goes first.
    m_reloadPosted = invoker && invoker->InvokeAsync(Core::MakeCommand([this] { RunPostedReload(); }).release(), true);
}

void CAudioPluginSkinGUI::RecordHistoryPoint()
{
    Serialization::IHistoryManager* history = m_connections.GetUndoHistory();
    // A step recorded while an undo or redo applies its state would cut the redo branch.
    if (history && !history->IsRestoring())
        history->AddState();
}

void CAudioPluginSkinGUI::RequestHistoryPoint()
{
    Core::CScopedLock lock(m_lock);
    // Changes made through a shown skin become undo steps; without a window there is none.
    if (HasNativeWindow())
        RecordHistoryPoint();
}

IPluginGUI* CreateSkinGUI()
{
    try {
        return new CAudioPluginSkinGUI();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Orlo::Audio::Plugin
