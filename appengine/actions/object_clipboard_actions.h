#pragma once

#include <cstdint>
#include <string>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/custom_actions.h"
#include "core/command.h"
#include "core/object_dictionary.h"
#include "gui/drag_drop.h"

// Model objects on the clipboard. The applicative type chooses the format: "system::text" (a
// string, or a parameter as its text), "system::filepath" (a string as a dropped file), anything
// else the object clipboard's private format of that name for the object's data type. Window
// thread only.
namespace Orlo::AppEngine::GUIActions {

// The data type under which objects travel: this prefix and the object's data type.
inline constexpr const char* kObjectClipboardDataType = "{A94BDC9F-2AAA-4E3B-B357-9653AF2678CC}";

// Writes one object in its format.
class CObjectDataProvider final : public GUI::IClipboardDataProvider, public Core::IDisconnect
{
public:
    CObjectDataProvider(std::string applicativeType, std::string copyContext)
        : m_applicativeType(std::move(applicativeType)), m_copyContext(std::move(copyContext))
    {
    }
    void SetObject(Runtime::IDynamicObject* object);

    GUI::TypesIterator* CreateTypesIterator() override;
    // A type other than the format (not null) gives false.
    bool SaveDataForType(System::IClipboard& clipboard, const char* type) override;
    void Disconnect() override { SetObject(nullptr); }

private:
    std::string m_applicativeType;
    std::string m_copyContext;
    Runtime::IDynamicObject* m_object = nullptr;
    std::string m_formatName;
};

// Reads one object from its format; data over the size limit of XML reads is refused. The read
// is one edit gesture, with the model's "alive" switched to 0 meanwhile when it was on.
class CObjectDataReceiver final : public GUI::IClipboardDataReceiver, public Core::IDisconnect
{
public:
    CObjectDataReceiver(std::string applicativeType, std::string pasteContext)
        : m_applicativeType(std::move(applicativeType)), m_pasteContext(std::move(pasteContext))
    {
    }
    void SetObject(Runtime::IDynamicObject* object);
    void SetAlive(Runtime::ICaptureParamObject* alive) { m_alive = alive; }

    GUI::TypesIterator* CreateTypesIterator() override;
    bool CanLoadData(System::IClipboard& clipboard) override;
    bool LoadData(System::IClipboard& clipboard) override;
    void Disconnect() override { SetObject(nullptr); }
    // Reads text or file paths, which any program may have put there (not an object format).
    bool ReadsTextOrPaths() const;

private:
    bool Read(System::IClipboard& clipboard);

    std::string m_applicativeType;
    std::string m_pasteContext;
    Runtime::ICaptureParamObject* m_alive = nullptr;
    Runtime::IDynamicObject* m_object = nullptr;
    std::string m_dataType;
    std::string m_formatName;
};

// The clipboard is the user's: "CopyObject" and "PasteObject" run only inside a click or key
// press (System::IsInUserGesture), never from a timer, a model change or a load, which would let
// a skin read what the user copied elsewhere or replace it unseen. A refusal warns once per action.
// "PasteObject" takes the text and file paths of other programs only in the user's paste (a paste
// key, a menu's Paste choice: System::IsInUserPaste); on any other click only what the plug-in put
// there. Its read takes the gesture, so nothing it read leaves in the same input.
//
// "CopyObject": the object is rendered first and put on the system clipboard only when that
// worked, so a failed copy leaves the clipboard as it was.
class CCopyObjectAction final : public CBaseCustomAction
{
public:
    explicit CCopyObjectAction(const Containers::IConstNamedAttributes& attributes);
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override { m_provider.Disconnect(); }
    void Execute() override;

private:
    std::string m_objectId;
    CObjectDataProvider m_provider;
    bool m_gestureWarned = false;
};

// "PasteObject": a failed paste shows "Could not paste data from clipboard." ("Paste Error").
// With an "id", its "<id>.enabled" parameter follows whether the clipboard holds something it
// accepts, polled every kPollPeriodMs on the model's timers.
class CPasteObjectAction final : public CBaseCustomAction
{
public:
    static constexpr int kPollPeriodMs = 500;

    explicit CPasteObjectAction(const Containers::IConstNamedAttributes& attributes);
    ~CPasteObjectAction() override;
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    void Poll();

    std::string m_objectId;
    CObjectDataReceiver m_receiver;
    std::string m_enableParamId;
    Runtime::ICaptureParamObject* m_enableParam = nullptr;
    System::ITimerProvider* m_timerProvider = nullptr;
    int64_t m_lastSequence = -1;
    Core::TCommand<CPasteObjectAction> m_pollCommand;
    bool m_gestureWarned = false;
    bool m_pasteWarned = false;
};

using CCopyObjectActionFactory = TObjectActionFactory<CCopyObjectAction>;
using CPasteObjectActionFactory = TObjectActionFactory<CPasteObjectAction>;

} // namespace Orlo::AppEngine::GUIActions
