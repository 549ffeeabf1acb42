#pragma once

#include <memory>

#include "appengine/model/model_state.h"
#include "audio/plugin/gui/skin_host.h"
#include "audio/plugin/plugin_description.h"
#include "core/command.h"
#include "core/char_string.h"
#include "core/data_stream.h"
#include "core/event_provider.h"
#include "core/locks.h"

namespace Orlo::Audio::Plugin {

// The plug-in's editor object: the skin choice (per preset or the global skin), the zoom and the
// skin model's state, kept in the "GUI" record of the plug-in state, and the entry points the
// format's editor view drives. One per instance, created with it long before any editor window;
// the internals own it. Every value and event is usable without a window. Connect, Open, Close,
// the state record and the state-load bracket run under one re-entrant lock (the state may be
// written or read on any thread); the rest runs on the host's main thread.
//
// The skin is shown by a skin host widget; the skin model's state of the record is kept as read
// and written back unchanged.
class CAudioPluginSkinGUI : public virtual IPluginGUI, public virtual Serialization::ISerializable
{
public:
    static constexpr int32_t kRecordVersion = 1;
    static constexpr int32_t kSkinRecordVersion = 2;

    // The skin engine's widget hosts the skin.
    CAudioPluginSkinGUI();
    // Another host (tests); never null.
    explicit CAudioPluginSkinGUI(std::unique_ptr<IPluginSkinHost> host);
    CAudioPluginSkinGUI(const CAudioPluginSkinGUI&) = delete;
    CAudioPluginSkinGUI& operator=(const CAudioPluginSkinGUI&) = delete;
    ~CAudioPluginSkinGUI() override;

    // The skin the host's editor shows from now on, chosen for the current preset: stored as
    // given unless it names the stored file already (compared normalised); the preset counts as
    // modified, and with an undo history that is not restoring the change becomes an undo step.
    void SetSkinFilePath(const char* path);
    Core::CCharString GetSkinFilePath() const;
    // True while the global skin of the default settings is the one shown ("useDefault").
    bool IsUsingGlobalSkin() const;
    // The user's zoom in percent (100 at construction); a change reloads the shown skin.
    double GetZoomPercent() const;
    void SetZoomPercent(double percent);
    // The skin file as a skin edits it: taken as typed, the global-skin choice unchanged.
    Core::CCharString GetSkinFileText() const;
    void SetSkinFileText(const char* text);
    // The global skin of the default settings, or the factory skin when that file is missing;
    // without default settings path is left as it was.
    void GetDefaultSkinPath(Core::CCharString& path) const;
    // The data folder's factory skin; without default settings path is left as it was.
    void GetFactorySkinPath(Core::CCharString& path) const;
    double GetHostScaleFactor() const { return m_hostScaleFactor; }
    bool IsVisible() const { return m_host->IsVisible(); }
    // The preset changed since it was loaded or saved ("changedSincePresetLoaded").
    bool IsModified() const;
    // Fired on every change of the modified flag.
    Core::IEventProvider* GetModifiedEvent() { return &m_modifiedEvent; }
    // The plug-in's read-only data folder beside the module; relative skin paths start there.
    const char* GetDataFolder() const { return m_dataFolder.GetString(); }
    // The GUI's own copy of the plug-in's objects, taken by Connect.
    const IPluginGUIConnections& GetConnections() const { return m_connections; }
    // The skin model's state as the last record read left it.
    const AppEngine::CModelState& GetSkinState() const { return m_skinState; }

    // IPluginGUI
    void Connect(IPluginGUIConnections* connections) override;
    // Loads the skin (falling back silently to the global, then the factory skin) and creates its
    // window in the parent, or moves the existing window there. False for a null parent or when
    // no window could be made.
    bool Open(void* nativeParent) override;
    void Close() override;
    // The host's display scale, which replaces the window layer's own; a change reloads the skin.
    // A scale that is not a positive number is refused.
    void SetScaleFactor(double factor) override;
    void SetVisible(bool visible) override;
    void GetSize(int& width, int& height) const override;
    void* GetNativeWindow() const override;
    Core::IEventProvider* GetResizeEvent() override { return &m_resizeEvent; }
    void BeginStateLoad() override;
    void EndStateLoad() override;
    // Fired when the skin reports a change of its model.
    Core::IEventProvider* GetChangedEvent() override { return &m_stateChangedEvent; }

    // ISerializable: the "GUI" record.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Always true; values missing from a complete stream go back to their defaults.
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    // Loads the current choice, then the global skin, then the factory skin; true when one loaded
    // and has its window in the parent given to Open.
    bool LoadSkinWithFallback();
    // Forces the next load to read the file again, and posts it.
    void ReloadSkin();

private:
    bool HasNativeWindow() const { return m_host->GetNativeWindow() != nullptr; }
    bool LoadSkin();
    void OnSkinHostSizeChanged();
    void FireResizeIfReady();
    void RunPostedReload();
    void Serialize(Serialization::IWriteDataStream& stream) const;
    // Reads the skin choice; true when the shown skin must be loaded again.
    bool ReadSkinSettings(Serialization::IReadDataStream& stream);
    void ReadState(Serialization::IReadDataStream& stream);
    // The path as the record stores it: placeholders for the skins folders, '/' separators.
    Core::CCharString EncodeSkinPath(const Core::CCharString& path) const;
    Core::CCharString DecodeSkinPath(const char* text) const;
    void SetModified(bool modified);
    void RequestSkinReload();
    void RecordHistoryPoint();
    void RequestHistoryPoint();

    bool m_useGlobalSkin = true;
    Core::CCharString m_skinFilePath;
    double m_skinZoom = 1.0;
    double m_hostScaleFactor = 1.0;
    Core::CCharString m_dataFolder;
    Core::CEventProvider m_resizeEvent;
    Core::CEventProvider m_stateChangedEvent;
    Core::TCommand<CAudioPluginSkinGUI> m_sizeChangedCommand{this, &CAudioPluginSkinGUI::OnSkinHostSizeChanged};
    bool m_sizeChangePending = false;
    bool m_skinReady = true;
    bool m_reloadPosted = false;
    bool m_forceReload = false;
    void* m_parentWindow = nullptr;
    std::unique_ptr<IPluginSkinHost> m_host;
    CGUIConnections m_connections;
    mutable System::CCriticalSection m_lock;
    bool m_modified = false;
    Core::CEventProvider m_modifiedEvent;
    // Stands in for the skin host's kept state until a skin engine loads skins.
    AppEngine::CModelState m_skinState;
};

// A new skin GUI object for one plug-in instance, owned by the caller; null when allocation fails.
IPluginGUI* CreateSkinGUI();

} // namespace Orlo::Audio::Plugin
