#pragma once

#include <string>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/custom_actions.h"
#include "core/command.h"
#include "core/object_dictionary.h"
#include "system/paths.h"

namespace Orlo::GUI::Dialogs {
class CFileDialog;
} // namespace Orlo::GUI::Dialogs

// Model objects kept in files: "SaveObject" and "LoadObject" on a path from attributes or a
// string, and the dialog forms that ask for the path first. The generic file is an XML document
// with root "Export" and the values "applicative_type", "data_type" and "content"; objects that
// save or load themselves (IFileSaver, IFileLoader) do so instead. Window thread only.
namespace Orlo::AppEngine::GUIActions {

// True when the file was written (by the object itself or as the generic document). staged:
// path is a file gate's staged file, the only place the document may be written; else the model
// has no gate (no skin's) and the path is its own.
bool SaveObjectToFile(Runtime::IDynamicObject& object, const char* path, const char* applicativeType,
                      const char* saveContext, bool staged);

// Loads files into one object: the file path itself for "system::filepath" into a string, the
// object's own loader, else the generic document of the same applicative type (when one is set)
// and the same data type. The load is one edit gesture, with the model's "alive" switched to 0
// meanwhile when it was on.
class CObjectFileLoader final : public Core::IDisconnect
{
public:
    CObjectFileLoader(std::string applicativeType, std::string loadContext)
        : m_applicativeType(std::move(applicativeType)), m_loadContext(std::move(loadContext))
    {
    }
    void SetTarget(Runtime::IDynamicObject* target, Runtime::ICaptureParamObject* alive)
    {
        m_target = target;
        m_alive = alive;
    }
    void SetTargetObject(Runtime::IDynamicObject* target) { m_target = target; }
    void SetAlive(Runtime::ICaptureParamObject* alive) { m_alive = alive; }
    // The skin's gate the files go through (borrowed; null: any file, for the host's own loads).
    void SetFileGate(const System::CFileGate* gate) { m_gate = gate; }
    bool Load(const char* path);
    void Disconnect() override { SetTarget(nullptr, nullptr); }

private:
    bool LoadGeneric(const char* path);

    std::string m_applicativeType;
    std::string m_loadContext;
    Runtime::IDynamicObject* m_target = nullptr;
    Runtime::ICaptureParamObject* m_alive = nullptr;
    const System::CFileGate* m_gate = nullptr;
};

class CSaveObjectAction final : public CBaseCustomAction
{
public:
    explicit CSaveObjectAction(const Containers::IConstNamedAttributes& attributes,
                               bool withPathString = true);
    void SetFilePath(const char* path);
    // What runs the save as the skin's work (it may refuse it: nothing is written).
    void SetRestoreRunner(SkinRestoreRunner runner) { m_runner.Set(std::move(runner)); }

    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    CSkinWorkRunner m_runner;
    std::string m_objectId;
    std::string m_filePathStringId;
    std::string m_applicativeType;
    std::string m_saveContext;
    std::string m_rootPathIndexParamId;
    std::string m_filePath;
    System::CRootPathList m_rootPaths;
    Runtime::IDynamicObject* m_target = nullptr;
    Runtime::IConstCaptureStringObject* m_filePathString = nullptr;
    Runtime::IConstCaptureParamObject* m_rootPathIndexParam = nullptr;
    const System::CFileGate* m_gate = nullptr;
};

class CLoadObjectAction final : public CBaseCustomAction
{
public:
    explicit CLoadObjectAction(const Containers::IConstNamedAttributes& attributes,
                               bool withPathString = true);
    void SetFilePath(const char* path);
    // What runs the load as the skin's work (it may refuse it: nothing is loaded or shown).
    void SetRestoreRunner(SkinRestoreRunner runner) { m_runner.Set(std::move(runner)); }

    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    // A failed load shows "Could not load data from file." ("Load File Error").
    void Execute() override;
    // The same; input: the user asked (a click or key, a file chosen in a dialog).
    void Load(bool input);

private:
    std::string m_objectId;
    std::string m_filePathStringId;
    std::string m_rootPathIndexParamId;
    std::string m_filePath;
    System::CRootPathList m_rootPaths;
    CObjectFileLoader m_loader;
    CSkinWorkRunner m_runner;
    Runtime::IConstCaptureStringObject* m_filePathString = nullptr;
    Runtime::IConstCaptureParamObject* m_rootPathIndexParam = nullptr;
};

// The file dialog, then the embedded action on the chosen path; "result_param_id" receives 1
// when a file was chosen, else 0. A stop of its scope under the dialog cancels it (CDialogAction):
// nothing is saved, loaded or written.
template <class EmbeddedAction, bool kSave> class TObjectDialogAction final : public CDialogAction
{
public:
    explicit TObjectDialogAction(const Containers::IConstNamedAttributes& attributes);
    // Deleted under its dialog: the dialog ends.
    ~TObjectDialogAction() override;

    bool Connect(IAppModelConnect& model) override;
    // An open dialog ends as cancelled: nothing is saved, loaded or written.
    void Disconnect() override;
    void Execute() override;
    void SetRestoreRunner(SkinRestoreRunner runner)
        requires(!kSave)
    {
        m_action.SetRestoreRunner(std::move(runner));
    }

private:
    // CDialogAction
    void EndDialog() override;

    CLifeToken m_life;
    // The dialog while Execute runs it (it lives on Execute's stack).
    GUI::Dialogs::CFileDialog* m_openDialog = nullptr;
    EmbeddedAction m_action;
    std::string m_title;
    std::string m_defaultPath;
    std::string m_fileTypes;
    std::string m_resultParamId;
    Runtime::ICaptureParamObject* m_resultParam = nullptr;
    const System::CFileGate* m_gate = nullptr;
    GUI::IWidget* m_widget = nullptr; // its top-level window owns the dialog
};

using CLaunchObjectSaveDialogAction = TObjectDialogAction<CSaveObjectAction, true>;
using CLaunchObjectLoadDialogAction = TObjectDialogAction<CLoadObjectAction, false>;

// A load or save a skin asks for may restore or serialize hosted plug-ins and take long: the
// editor showing the skin gives the runner that makes it the skin's work.
using CSaveObjectActionFactory = TRestoreRunnerFactory<CSaveObjectAction>;
using CLoadObjectActionFactory = TRestoreRunnerFactory<CLoadObjectAction>;
using CLaunchObjectSaveDialogActionFactory = TObjectActionFactory<CLaunchObjectSaveDialogAction>;
using CLaunchObjectLoadDialogActionFactory = TRestoreRunnerFactory<CLaunchObjectLoadDialogAction>;

} // namespace Orlo::AppEngine::GUIActions
