/*
 * Loads up to three models for a plug-in instance and keeps every step that touches them on one
 * message-loop thread. A load or unload starts on the caller's thread, goes through
 * RunOnModelThread and blocks until the loop has run it. The instance owns its own model, while
 * shared and global models belong to a process-wide cache keyed by file path and are counted per
 * user. Unloading must come before the loop is released, because it needs that thread. Changes in
 * the instance's and the shared model reach the outside through the command members, and saving
 * and restoring state run on the same thread.
 */
#include "audio/plugin/plugin_model.h"

#include <atomic>
#include <cstring>
#include <unordered_map>

#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "audio/plugin/data_paths.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "core/message_log.h"
#include "core/replacing_file.h"
#include "core/xml_data_object.h"
#include "system/paths.h"

namespace Orlo::Audio::Plugin {

namespace {

// Read only when the loop thread is created, so a value stored while the thread exists takes
// effect with the next one.
std::atomic<const System::IPerformanceCounter*> g_modelLoopCounter{nullptr};

constexpr const char* kGlobalStateRoot = "Global";
constexpr std::size_t kMaxStateFileName = 100;

bool HasErrors(const CoreUtilities::CMemMessageLog& log)
{
    return log.GetCount(0) > 0;
}

// Keeps the global model's state in its file: reads it once, writes it after every persistent
// change. Destroyed with the model; it does not save then.
class CGlobalModelAutoLoadSaveUtility final
{
public:
    CGlobalModelAutoLoadSaveUtility(AppEngine::ISkinModel& model, const char* name, const char* file)
        : m_model(model), m_name(name), m_file(file), m_folder(System::GetFolderPath(file), true)
    {
        if (System::FileExists(file)) {
            Serialization::CXmlDataObject document(kGlobalStateRoot);
            if (document.LoadFile(file))
                document.ReadObject(m_name.GetString(), m_model);
        }
        // Connected after the read above, so that restoring the state does not trigger a save of
        // what was just loaded.
        m_model.GetPersistentObjectChangedEvent().AddListener(&m_saveCommand);
    }
    CGlobalModelAutoLoadSaveUtility(const CGlobalModelAutoLoadSaveUtility&) = delete;
    CGlobalModelAutoLoadSaveUtility& operator=(const CGlobalModelAutoLoadSaveUtility&) = delete;
    ~CGlobalModelAutoLoadSaveUtility() { m_model.GetPersistentObjectChangedEvent().Disconnect(&m_saveCommand); }

private:
    void Save()
    {
        // Each save writes the whole model into a new document. If the model does not write,
        // SaveFile is not reached and the file stays as it was.
        Serialization::CXmlDataObject document(kGlobalStateRoot);
        if (document.WriteObject(m_name.GetString(), m_model))
            document.SaveFile(m_file.GetString(),
                              CoreUtilities::CWritePlaces().AddFolder(m_folder.GetString()));
    }

    AppEngine::ISkinModel& m_model;
    Core::CCharString m_name;
    Core::CCharString m_file;
    Core::CCharString m_folder; // the settings folder, the only place the state is written
    Core::TCommand<CGlobalModelAutoLoadSaveUtility> m_saveCommand{this, &CGlobalModelAutoLoadSaveUtility::Save};
};

} // namespace

bool IsSafeStateFileName(const char* name)
{
    // The leading dot rule also refuses "." and "..", whose characters would all pass the loop
    // below.
    if (!name || !*name || name[0] == '.')
        return false;
    const std::size_t length = std::strlen(name);
    // 100 bytes pass and 101 do not. The limit is on the bare name: the ".xml" that LoadCached
    // appends comes on top.
    if (length > kMaxStateFileName)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = name[i];
        // Compared as ASCII ranges, so the locale has no say and each byte of a non-ASCII UTF-8
        // character is refused. "a..b" passes, "a/b" fails at the slash.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// One cached shared or global model and the instances that use it. The cache is used on the
// model thread only.
struct CModelHolder
{
    // The owner of the model; the instances hold plain pointers into it.
    std::unique_ptr<AppEngine::CSkinModel> model;
    // Starts at 1 for the instance whose load creates the holder; LoadCached adds one only when it
    // finds an existing entry.
    int references = 1;
};

std::unordered_map<std::string, std::unique_ptr<CModelHolder>>& Cache()
{
    // There is no lock, so each access has to be made inside a command on the model thread.
    static std::unordered_map<std::string, std::unique_ptr<CModelHolder>> cache;
    return cache;
}

} // namespace

CAudioPluginModel::CAudioPluginModel(ModelCallback callback) : m_callback(std::move(callback)) {}

CAudioPluginModel::~CAudioPluginModel()
{
    // Without the loop no model can have been loaded, and unloading would only start a thread for
    // nothing.
    if (m_loop.IsHeld()) {
        UnloadModel();
        UnloadCachedModel(false);
        UnloadCachedModel(true);
    }
    // Last, since the unloads above run on this thread.
    m_loop.Release();
}

void CAudioPluginModel::SetModelLoopCounter(const System::IPerformanceCounter* counter)
{
    g_modelLoopCounter.store(counter);
}

System::CMessageLoopThread* CAudioPluginModel::CreateModelLoop()
{
    return new System::CMessageLoopThread(g_modelLoopCounter.load());
}

System::CMessageLoopThread* CAudioPluginModel::PeekModelLoop()
{
    return CModelLoop::Peek();
}

System::CMessageLoopThread* CAudioPluginModel::Loop() const
{
    // The thread is created on first need, even from a const method, which is why m_loop is
    // mutable.
    return m_loop.Get(&CreateModelLoop);
}

template <class F> void CAudioPluginModel::RunOnModelThread(F function) const
{
    // The wait is what lets callers pass lambdas that capture their locals by reference.
    Loop()->InvokeSync(Core::MakeCommand(std::move(function)).release(), true);
}

void CAudioPluginModel::Connect(const IPluginGUIConnections* connections)
{
    // Copied first, because the path getters and the loads below read the copy. The unloads do not
    // need it: they use the paths remembered at load time.
    m_connections.CopyFrom(connections);
    if (connections) {
        // The global and shared models come first because LoadModel hands both to the markup
        // loader. On a repeated connect those already held stay, and only the instance's model is
        // loaded again.
        LoadCachedModel(true);
        LoadCachedModel(false);
        LoadModel();
    } else {
        UnloadModel();
        UnloadCachedModel(false);
        UnloadCachedModel(true);
    }
}

void CAudioPluginModel::UnloadModelAndSharedModel()
{
    UnloadModel();
    UnloadCachedModel(false);
}

void CAudioPluginModel::GetModelFile(Core::CCharString& path) const
{
    const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
    path = paths ? paths->GetModelFile() : "";
}

void CAudioPluginModel::GetSharedModelFile(Core::CCharString& path) const
{
    const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
    path = paths ? paths->GetSharedModelFile() : "";
}

void CAudioPluginModel::GetGlobalModelFile(Core::CCharString& path) const
{
    const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
    path = paths ? paths->GetGlobalModelFile() : "";
}

AppEngine::CSkinModel* CAudioPluginModel::LoadCached(const Core::CCharString& path, bool global)
{
    auto& cache = Cache();
    const std::string key = path.GetString();
    // A hit ignores the global flag: whether a state keeper exists was settled by the load that
    // created the entry. The key is the path's text, so two spellings of one file give two models.
    if (auto found = cache.find(key); found != cache.end()) {
        ++found->second->references;
        return found->second->model.get();
    }
    System::CMessageLoopThread* loop = Loop();
    auto holder = std::make_unique<CModelHolder>();
    CoreUtilities::CMemMessageLog log;
    // A cached model can outlive the instance that loads it, so it gets null where LoadModel
    // passes the instance's property factory.
    holder->model = std::make_unique<AppEngine::CSkinModel>(&loop->GetTimerSerializer(), loop, nullptr, &log);
    const bool loaded = AppEngine::LoadModelFile(path.GetString(), *holder->model, &log, m_callback);
    loop->GetTimerSerializer().ClearMarks();
    AppEngine::CSkinModel* model = holder->model.get();
    // A logged error fails the load even when the loader returned true. Nothing is cached then, so
    // the next request tries the file again.
    if (!loaded || HasErrors(log)) {
        // The log is destroyed before the holder, being declared after it, so the model must let
        // go of it first.
        model->SetMessageLog(nullptr);
        return nullptr;
    }
    if (global) {
        const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
        const char* folder = paths ? paths->GetUserSettingsFolder() : "";
        // Without a settings folder the global model still works, but its state is neither read
        // nor saved.
        if (folder[0] && System::CreateFolderPath(folder)) {
            // The name comes from markup: only a plain file name may choose the file.
            Core::CCharString name(model->GetName());
            // Falls back to the name of the model file: "Main/1" loaded from "global.model" is
            // stored as "global.xml". The fallback is checked too, and if it fails the model gets
            // no state file.
            if (!IsSafeStateFileName(name.GetString()))
                name = Core::CCharString(System::GetFileNameWithoutExtension(path.GetString()), true);
            if (IsSafeStateFileName(name.GetString())) {
                Core::CCharString file(folder);
                System::AppendToPath(file, (std::string(name.GetString()) + ".xml").c_str());
                // The constructor reads the stored state at once. The log was checked before, so a
                // bad state file cannot make the load fail.
                auto* keeper = new CGlobalModelAutoLoadSaveUtility(*model, name.GetString(), file.GetString());
                // The model owns the keeper, which therefore serves all instances for as long as
                // the entry is cached.
                model->Adopt(new CoreUtilities::TDestroyAdapter<CGlobalModelAutoLoadSaveUtility>(keeper));
            }
        }
    }
    model->SetMessageLog(nullptr);
    // Moving the holder does not move the model, so the pointer returned below stays valid.
    cache.emplace(key, std::move(holder));
    return model;
}

void CAudioPluginModel::LoadCachedModel(bool global)
{
    AppEngine::CSkinModel*& held = global ? m_globalModel : m_sharedModel;
    // An instance counts once per model, however often it connects; UnloadCachedModel gives back
    // exactly one reference.
    if (held)
        return;
    Core::CCharString path;
    if (global)
        GetGlobalModelFile(path);
    else
        GetSharedModelFile(path);
    // Checked on the caller's thread, so that a plug-in without this file does not start the model
    // thread for it.
    if (path.IsEmpty() || !System::FileExists(path.GetString()))
        return;
    RunOnModelThread([&] {
        held = LoadCached(path, global);
        if (!held)
            return;
        (global ? m_globalModelPath : m_sharedModelPath) = path;
        // Changes of the global model are not forwarded: it saves itself and is no part of the
        // instance's state.
        if (!global) {
            held->GetPersistentObjectChangedEvent().AddListener(&m_changeCommand);
            held->GetTrackedObjectChangedEvent().AddListener(&m_secondChangeCommand);
        }
    });
}

void CAudioPluginModel::LoadModel()
{
    // The old model goes first, so a missing or faulty new file leaves the instance without one.
    UnloadModel();
    Core::CCharString path;
    GetModelFile(path);
    if (path.IsEmpty() || !System::FileExists(path.GetString()))
        return;
    RunOnModelThread([&] {
        System::CMessageLoopThread* loop = Loop();
        CoreUtilities::CMemMessageLog log;
        auto model = std::make_unique<AppEngine::CSkinModel>(&loop->GetTimerSerializer(), loop,
                                                             m_connections.GetCustomPropertyInitFactory(), &log);
        m_modelPath = path;
        const bool loaded =
            LoadPluginModelMarkup(path.GetString(), *model, m_connections, &log, &m_changeCommand,
                                  &m_secondChangeCommand, m_sharedModel, m_globalModel, m_callback);
        loop->GetTimerSerializer().ClearMarks();
        model->SetMessageLog(nullptr);
        // On failure the unique_ptr deletes the model and m_model stays null.
        if (!loaded || HasErrors(log)) {
            m_modelPath = "";
            return;
        }
        model->GetTrackedObjectChangedEvent().AddListener(&m_secondChangeCommand);
        model->GetPersistentObjectChangedEvent().AddListener(&m_changeCommand);
        model->GetEnableChangedEvent()->AddListener(&m_enableChangedCommand);
        // Set last: a non-null m_model is fully loaded and connected. UnloadModel deletes it.
        m_model = model.release();
    });
}

void CAudioPluginModel::UnloadCachedModel(bool global)
{
    AppEngine::CSkinModel*& held = global ? m_globalModel : m_sharedModel;
    if (!held)
        return;
    // Dropping the last reference destroys the model, which has to happen on the model thread.
    RunOnModelThread([&] {
        held->GetPersistentObjectChangedEvent().Disconnect(&m_changeCommand);
        held->GetTrackedObjectChangedEvent().Disconnect(&m_secondChangeCommand);
        held = nullptr;
        // The path as it was at load time, since the connections may name another file by now.
        Core::CCharString& path = global ? m_globalModelPath : m_sharedModelPath;
        auto& cache = Cache();
        if (auto found = cache.find(path.GetString()); found != cache.end()) {
            // With two users the count goes from 2 to 1 and the model stays; the next unload
            // brings it to 0 and destroys the model together with its state keeper.
            if (--found->second->references == 0)
                cache.erase(found);
        }
        path = "";
    });
}

void CAudioPluginModel::UnloadModel()
{
    if (!m_model)
        return;
    RunOnModelThread([&] {
        // The commands are members of this object, so the events are disconnected before the model
        // is deleted.
        m_model->GetPersistentObjectChangedEvent().Disconnect(&m_changeCommand);
        m_model->GetEnableChangedEvent()->Disconnect(&m_enableChangedCommand);
        m_model->GetTrackedObjectChangedEvent().Disconnect(&m_secondChangeCommand);
        delete m_model;
        m_model = nullptr;
        m_modelPath = "";
    });
}

// A borrowed pointer, null when no model is loaded. It is invalid after the next connect or
// unload.
AppEngine::ISkinModel* CAudioPluginModel::GetModel()
{
    return m_model;
}

const AppEngine::ISkinModel* CAudioPluginModel::GetModel() const
{
    return m_model;
}

// Other instances that loaded the same path get the same object, so a change made through it
// reaches them too.
AppEngine::ISkinModel* CAudioPluginModel::GetSharedModel()
{
    return m_sharedModel;
}

const AppEngine::ISkinModel* CAudioPluginModel::GetSharedModel() const
{
    return m_sharedModel;
}

AppEngine::ISkinModel* CAudioPluginModel::GetGlobalModel()
{
    return m_globalModel;
}

const AppEngine::ISkinModel* CAudioPluginModel::GetGlobalModel() const
{
    return m_globalModel;
}

void CAudioPluginModel::SetEnabled(bool enabled)
{
    if (!m_model)
        return;
    RunOnModelThread([&] {
        // Tested again here because the model may have been unloaded between the first test and
        // this command.
        if (m_model)
            m_model->SetEnabled(enabled);
    });
}

bool CAudioPluginModel::IsEnabled() const
{
    if (!m_model)
        return true;
    bool enabled = true;
    RunOnModelThread([&] { enabled = !m_model || m_model->IsEnabled(); });
    return enabled;
}

bool CAudioPluginModel::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    if (!m_model)
        return true;
    RunOnModelThread([&] {
        // DeSerializeFrom must build the same key. A state stored under "synth" is not found by a
        // model now named otherwise.
        const char* name = m_model->GetName();
        stream.WriteObject(name[0] ? name : "model", *m_model);
    });
    return true;
}

bool CAudioPluginModel::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    if (!m_model)
        return true;
    // The model thread reads on for the restore in progress here: its slots count against it.
    const PluginHost::CHostedRestore hostedLoads = PluginHost::GetCurrentHostedRestore();
    RunOnModelThread([&] {
        const PluginHost::CHostedRestoreScope carried(hostedLoads);
        const char* name = m_model->GetName();
        // Three outcomes: a record that reads is applied, one missing from an incremental stream
        // leaves the model as it is, and one missing from a complete stream resets it.
        if (!stream.ReadObject(name[0] ? name : "model", *m_model) && !stream.IsIncremental()) {
            // Missing from a complete state: the persistent objects take their defaults.
            Serialization::CEmptyDataObject empty(stream.GetContext(), stream.IsIncremental());
            m_model->DeSerializeFrom(empty);
        }
    });
    return true;
}

int CAudioPluginModel::GetCachedModelCount()
{
    // Peek rather than Loop, so that counting never creates the thread. Without a thread no
    // instance holds a cached model, and 0 is right.
    System::CMessageLoopThread* loop = PeekModelLoop();
    if (!loop)
        return 0;
    int count = 0;
    loop->InvokeSync(Core::MakeCommand([&] { count = int(Cache().size()); }).release(), true);
    return count;
}

} // namespace Orlo::Audio::Plugin
