#pragma once

#include "appengine/model/model_state.h"
#include "audio/plugin/plugin_description.h"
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
// The skin host that loads and shows the skin is not part of this object yet: Open makes no
// window, and the skin model's state of the record is kept as read and written back unchanged.
class CAudioPluginSkinGUI : public virtual IPluginGUI, public virtual Serialization::ISerializable
{
public:
    static constexpr int32_t kRecordVersion = 1;
    static constexpr int32_t kSkinRecordVersion = 2;

    CAudioPluginSkinGUI();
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
    bool IsVisible() const { return m_visible; }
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
    // No skinned window can be made yet: false, and the GUI stays without a parent.
    bool Open(void* nativeParent) override;
    void Close() override;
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

private:
    bool HasNativeWindow() const { return m_nativeWindow != nullptr; }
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
    bool m_sizeChangePending = false;
    bool m_reloadPosted = false;
    bool m_visible = false;
    void* m_parentWindow = nullptr;
    void* m_nativeWindow = nullptr;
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
