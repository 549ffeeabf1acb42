#pragma once

#include <memory>

#include "core/event_provider.h"

namespace Orlo::AppEngine {
class CModelState;
class ICustomActionFactory;
class ICustomWidgetFactory;
class ISkinModel;
class ISkinModelExposure;
} // namespace Orlo::AppEngine

namespace Orlo::Core {
class CCharString;
class ICapture;
class ICommand;
} // namespace Orlo::Core

namespace Orlo::DataModel::Objects {
class IConstProductInfo;
} // namespace Orlo::DataModel::Objects

namespace Orlo::System {
class IThreadInvoker;
class ITimerProvider;
} // namespace Orlo::System

namespace Orlo::Audio::Plugin {

// What the plug-in's GUI object needs of the widget that loads and shows its skin. The widget is
// made without a window; its window belongs to the thread that creates it (the host's main
// thread), and so do every call and event here.
class IPluginSkinHost
{
public:
    virtual ~IPluginSkinHost() = default;

    // Loads a skin file at a scale (the user's zoom times the host's scale factor); false when it
    // cannot be loaded, leaving no skin. Loads never show messages: the caller reports failures
    // once no host call is on the stack.
    virtual bool LoadFile(const char* path, double scale) = 0;
    // The skin's first pass: true with the identifiers the skin uses in referenced (null: expose
    // everything), false when the document cannot be read (the pass reports why itself).
    virtual bool PreParseSkin(const char* path, const AppEngine::ISkinModelExposure*& referenced) = 0;
    // The path compared byte for byte, the scale exactly.
    virtual bool IsSkinLoaded(const char* path, double scale) const = 0;
    virtual void UnloadSkin() = 0;
    // A text the next load reads as "$name$".
    virtual void SetSkinVariable(const char* name, const char* value) = 0;
    // The folder whose "Logs" receives the report files skins ask for; none without one.
    virtual void SetUserDataFolder(const char* folder) = 0;
    // The product's own data folder (the factory skins, their images and fonts), which every skin
    // may read.
    virtual void SetProductDataFolder(const char* folder) = 0;
    // The factory and user skins folders: a skin's data folder is its installed skin's.
    virtual void SetSkinsFolders(const char* factory, const char* user) = 0;
    // From now on the load scale holds the host's display scale, which replaces the window
    // layer's own instead of being multiplied by it (before the first call it is multiplied).
    // The layer takes the host's scale for the process, so that the plug-in's dialogs and message
    // boxes show at the editor's scale. True when the layer's scale changed: what is loaded then
    // shows at another size.
    virtual bool SetHostScale(double scale) = 0;

    // The widget's window, a child of parent (a window handle); false when it cannot be made.
    virtual bool CreateNativeWindow(void* parent) = 0;
    virtual void DestroyNativeWindow() = 0;
    // Null without a window.
    virtual void* GetNativeWindow() const = 0;
    // Moves the existing window into another parent window.
    virtual void SetParentWindow(void* parent) = 0;
    // The window's size in device pixels; (0, 0) without a window.
    virtual void GetWindowSize(int& width, int& height) const = 0;
    virtual void SetPosition(int x, int y) = 0;
    virtual void SetSize(int width, int height) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    // Above its siblings, activating nothing.
    virtual void BringToFront() = 0;
    // Fired when the skin's size changes.
    virtual Core::IEventProvider* GetSizeChangedEvent() = 0;

    // The thread of the widget's window; it delivers only while the window exists.
    virtual System::IThreadInvoker* GetThreadInvoker() = 0;
    virtual System::ITimerProvider* GetTimerProvider() = 0;
    // The calling thread is the window's (also before a window exists: the creating thread).
    virtual bool IsSkinThread() = 0;

    // The model the next load builds, where the owner registers its objects after UnloadSkin
    // and before LoadFile; null when the host has none.
    virtual AppEngine::ISkinModel* GetSkinModel() = 0;
    // The loaded skin's model state into state (false without a skin), and a state applied to it.
    virtual bool CaptureSkinState(AppEngine::CModelState& state) = 0;
    virtual void ApplySkinState(AppEngine::CModelState& state) = 0;
    // The skin's own action types: the factory is owned when owned is set (and deleted when
    // refused); a name already taken is refused. Removing an absent name does nothing.
    virtual bool AddCustomActionFactory(const char* typeName, AppEngine::ICustomActionFactory* factory,
                                        bool owned) = 0;
    virtual void RemoveCustomActionFactory(const char* typeName) = 0;
    // A skin element type drawn by a custom widget of the owner's (appengine/actions/
    // custom_widgets.h), from the next load on: the factory is owned when owned is set (and
    // deleted when refused); an empty name is refused.
    virtual bool AddCustomWidgetFactory(const char* elementName, AppEngine::ICustomWidgetFactory* factory,
                                        bool owned) = 0;
    virtual bool HasCustomActionFactory(const char* typeName) const = 0;
    // The loaded skin's model runs (false while a state loads).
    virtual void SetSkinModelEnabled(bool enabled) = 0;
    // The loaded skin waits as a closed window's skin does (true: its workers, triggers, boxes,
    // dialogs and hosted editors wait, its view stays) or goes on (false): the editor closed or
    // the skin is to be replaced, each once the handling beneath has unwound.
    virtual void SetSkinWaiting(bool /*waiting*/) {}
    // A modal message box owned by the window's top-level ("Error" or "Warning"); runs a loop.
    virtual void ShowMessage(const char* text, bool error) = 0;
    // A modal information box with its caption, owned by the window's top-level.
    virtual void ShowInformation(const char* text, const char* caption) = 0;
    // The load reports of the loads since the last call (loads only hold them: they may run
    // inside a host's call), as modal boxes owned by the window's top-level; dropped without a window.
    virtual void ShowHeldLoadReport() {}
    virtual bool HasHeldLoadReport() const { return false; }
    // Forgets the held load report unshown.
    virtual void DropHeldLoadReport() {}
    // The file-open dialog for skins ("Skin Files (*.xml)"), starting on start when that file
    // exists; false when the user cancels.
    virtual bool ChooseSkinFile(const char* title, const char* start, Core::CCharString& chosen) = 0;
    // The About page (a skin file) in a modal window; false when it cannot be shown.
    virtual bool ShowAboutPage(const char* path, double scale,
                               const DataModel::Objects::IConstProductInfo* product,
                               const char* const* variables) = 0;
    // The loaded skin's identity ("" when it has none) and the skin engine's version.
    virtual void GetSkinIdentity(Core::CCharString& name, Core::CCharString& author,
                                 Core::CCharString& comment) const = 0;
    virtual const char* GetEngineVersion() const = 0;

    // Fired on the window's thread after each change of the skin's model that is tracked.
    virtual Core::IEventProvider* GetModelChangedEvent() = 0;
    // Persistent changes counted since the last edit gesture began.
    virtual int GetChangeCount() const = 0;
    // The skin's edit gestures; null without one. A gesture is open while it is captured.
    virtual Core::ICapture* GetSkinCapture() = 0;
    // The window's parent (null without a window).
    virtual void* GetParentWindow() const = 0;
    // The two model-refresh commands, owned by the host; any thread may run them, they act on
    // the window's thread. The first delivers the notifications the skin model's proxies owe (at
    // once on that thread, else posted, one post at a time); the second reports a change of the
    // model as an edit of the skin would (the model-changed event, while the window is open).
    virtual Core::ICommand* GetProxyUpdateCommand() = 0;
    virtual Core::ICommand* GetModelChangeCommand() = 0;
    // Fired on the window's thread when the loaded skin was stopped because one call into it ran
    // past its work clock's limit (its log says what); null when the host has none.
    virtual Core::IEventProvider* GetSkinStoppedEvent() { return nullptr; }
};

// The skin host over the skin engine's widget.
std::unique_ptr<IPluginSkinHost> CreateSkinWidgetHost();

} // namespace Orlo::Audio::Plugin
