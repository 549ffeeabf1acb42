/*
 * Gives tests of the hosting skin actions a whole environment in memory: a model that answers skin
 * objects by id, a thread invoker that runs posted work on request, and a plug-in whose parameters
 * and bypass the test can drive directly. A test fills the model, lets an action look up its
 * objects there, then drains the model's invoker to let the posted work take effect. Results are
 * read straight from public fields such as counters, parameter values and the mapping table. The
 * model's objects only point at its own fields, so a change made through an action and one made by
 * the test meet in the same place. Other helpers put a real window behind the model and script the
 * choice in a popup menu.
 */
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "audio/pluginhost/actions/params_mapping_table.h"
#include "audio/pluginhost/builtin_plugin_property_value.h"
#include "core/dynamic_object.h"
#include "core/event_provider.h"
#include "core/memory_share.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "core/object_dictionary.h"
#include "core/thread_invoker.h"
#include "datamodel/actions.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "gui/widget_adapter.h"
#include "gui/widget.h"
#include "system/shell.h"
#include "tests/audio/pluginhost/test_plugin.h"
#include "win32/menu.h"
#include "win32/window.h"

// The skin model, invoker and hosted plug-in the tests of the hosting skin actions share.
namespace Orlo::Test {

using Audio::PluginHost::CParamsMappingTable;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;
using DataModel::Objects::CParamInfo;

// Runs what is posted when asked, on the test's thread; events from other threads queue here.
class CManualInvoker final : public System::IThreadInvoker
{
public:
    // Runs the command at once on whichever thread calls, passing by the queue, so it can overtake
    // commands posted earlier with InvokeAsync.
    bool InvokeSync(Core::ICommand* command, bool owned) override
    {
        command->Execute();
        if (owned)
            delete command;
        return true;
    }
    bool InvokeAsync(Core::ICommand* command, bool owned) override
    {
        // Posting may happen on any thread, so the lock covers the queue. The owned flag travels
        // with the pointer because the deletion comes later, in RunPending or the destructor.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_queue.emplace_back(command, owned);
        return true;
    }
    // The invoker's thread is the one that constructed it, so the model has to be created on the
    // thread that later calls RunPending.
    bool IsInvokerThread() override { return std::this_thread::get_id() == m_thread; }
    // Counts commands still waiting; one that RunPending is executing has already left the queue.
    size_t Pending()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_queue.size();
    }
    void RunPending()
    {
        // Drains until the queue is empty, including what the commands post while they run: if A
        // posts B, one call runs both. A command that always posts itself again would keep this
        // from returning.
        for (;;) {
            std::pair<Core::ICommand*, bool> next;
            {
                // The lock is held only to take the next command. Executing under it would
                // deadlock as soon as the command called InvokeAsync or Pending, since the mutex
                // isn't recursive.
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_queue.empty())
                    return;
                next = m_queue.front();
                m_queue.pop_front();
            }
            next.first->Execute();
            if (next.second)
                delete next.first;
        }
    }
    ~CManualInvoker() override
    {
        // Commands never run are dropped without executing, and the owned ones freed. No lock is
        // taken, so other threads must have stopped posting by now.
        for (auto& [command, owned] : m_queue)
            if (owned)
                delete command;
    }

private:
    std::mutex m_mutex;
    std::deque<std::pair<Core::ICommand*, bool>> m_queue;
    std::thread::id m_thread = std::this_thread::get_id();
};

// Counts its executions and, when given a lock, how many came while that lock was held. Three runs
// with lockedRuns at 2 mean that one ran outside the lock.
class CCountingCommand final : public Core::ICommand
{
public:
    void Execute() override
    {
        ++runs;
        if (lock)
            lockedRuns += lock->held ? 1 : 0;
    }
    // Records the held state without blocking anyone. It is a flag and not a count, so after two
    // nested Lock calls a single Unlock already reads as released.
    struct CLock final : public Core::ILock
    {
        void Lock() override { held = true; }
        void Unlock() override { held = false; }
        bool held = false;
    };
    int runs = 0;
    int lockedRuns = 0;
    CLock* lock = nullptr;
};

// Keeps the text of each message in order and drops the other two arguments. The text is copied
// into a string, so it must not be null.
class CLog final : public Core::IMessageLog
{
public:
    void Log(int, const char* text, unsigned) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Parameters held by value, seen as the hosted parameter list.
class CParams final : public Containers::IVector<DataModel::Objects::ICaptureParam>
{
public:
    explicit CParams(int count)
    {
        for (int i = 0; i < count; ++i)
            items.push_back(std::make_unique<CCaptureParam>());
    }
    int GetCount() const override { return int(items.size()); }
    // The index isn't checked: callers stay within 0 and GetCount() - 1.
    const DataModel::Objects::ICaptureParam* GetAt(int index) const override
    {
        return items[size_t(index)].get();
    }
    DataModel::Objects::ICaptureParam* GetAt(int index) override { return items[size_t(index)].get(); }
    // Gives the concrete type, through which the constructor of CParamsProcessor reaches
    // GetEditableInfo; GetAt gives only the interface.
    CCaptureParam& operator[](int index) { return *items[size_t(index)]; }

    // Held by pointer so that a parameter keeps its address even if the vector grows.
    std::vector<std::unique_ptr<CCaptureParam>> items;
};

// A processor with n plain input parameters and a bypass event.
class CParamsProcessor final : public Test::CTestProcessorBase
{
public:
    explicit CParamsProcessor(int count) : CTestProcessorBase(2), params(count)
    {
        // Names follow the index: a count of 2 gives "Param 0" and "Param 1".
        for (int i = 0; i < count; ++i) {
            const std::string name = "Param " + std::to_string(i);
            params[i].GetEditableInfo() =
                CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 10, 0, name.c_str());
        }
    }
    int GetTailSize() const override { return 0; }
    int GetLatency() const override { return 0; }
    void Init(double sampleRate, const Audio::Plugin::AudioProcessorSetup&) override { initRate = sampleRate; }
    void Process(const Audio::Plugin::AudioProcessContext&) override {}
    void SetBypass(bool on) override
    {
        // The flag is stored before the event goes out, so a listener that asks IsBypassed sees
        // the new state. The event is sent even when the value is unchanged.
        bypassed = on;
        bypassEvent.Notify();
    }
    bool IsBypassed() const override { return bypassed; }
    Core::IEventProvider* GetBypassChangedEvent() override { return bypassChanged; }
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetInputParams() override { return &params; }

    CParams params;
    double initRate = 0.0; // of the last Init
    std::atomic<bool> bypassed{false};
    System::CMTEventProvider bypassEvent;
    // Null: the processor tells no bypass change, and the action polls it.
    Core::IEventProvider* bypassChanged = &bypassEvent;
};

// Reports success for saving and loading while touching neither the stream nor the parameters, so
// a state round trip leaves the values as they were.
class CParamsPlugin final : public Test::TTestPlugin<CParamsProcessor>
{
public:
    using TTestPlugin::TTestPlugin;
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
};

// The skin objects a load-plug-in action binds, answered by id.
class CModel final : public AppEngine::IAppModelConnect
{
public:
    CModel()
    {
        sampleRate.GetEditableInfo() =
            CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1e10, 48000, "Rate");
        sampleRate.SetValue(48000.0);
        alive.GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeBoolean, 0, 1, 1, "alive");
        alive.SetValue(1.0);
        for (CCaptureParam* p : {&loaded, &error, &bypass, &trackUndo, &slots[0], &slots[1], &slots[2],
                                 &inUse[0], &inUse[1], &inUse[2]})
            p->GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 0, "p");
        // Default and value are both set to the same text, so a slot's name starts out equal to
        // its default.
        for (CCaptureString* s : {&names[0], &names[1], &names[2]})
            s->GetEditableInfo().SetDefault("Macro");
        for (CCaptureString* s : {&names[0], &names[1], &names[2]})
            s->SetValue("Macro");
        AddProperty("dsp.input_property2", plugin);
        AddProperty("map", mapping);
        AddParam("dsp.sample_rate", sampleRate);
        AddParam("alive", alive);
        AddParam("loaded", loaded);
        AddParam("error", error);
        AddParam("bypass", bypass);
        AddParam("undo", trackUndo);
        // Each slot index publishes three objects: index 0 gives "slot0", "inuse0" and
        // "slotname0".
        for (int i = 0; i < 3; ++i) {
            AddParam("slot" + std::to_string(i), slots[i]);
            AddParam("inuse" + std::to_string(i), inUse[i]);
            AddString("slotname" + std::to_string(i), names[i]);
        }
        AddString("name", name);
        AddString("custom", custom);
    }

    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        // An unknown id gives null. The pointer returned stays owned by the map, so publishing
        // another object under the same id ends its life.
        auto found = objects.find(id);
        return found == objects.end() ? nullptr : found->second.get();
    }
    const System::CFileGate* GetFileGate() override { return gate; }
    std::shared_ptr<Core::CMemoryShare> GetMemoryShare() override { return share; }
    System::IThreadInvoker* GetThreadInvoker() override { return &invoker; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }

    void AddParam(const std::string& id, CCaptureParam& param)
    {
        auto object = std::make_unique<Runtime::CDynamicObject>();
        // The same parameter is offered under the writable and the read-only interface, so a
        // lookup through either sees one value. The object refers to the caller's parameter, which
        // must outlive it.
        object->AddInterface<Runtime::ICaptureParamObject>(&param, 0);
        object->AddInterface<Runtime::IConstCaptureParamObject>(&param, 0);
        objects[id] = std::move(object);
    }
    void AddString(const std::string& id, CCaptureString& text)
    {
        auto object = std::make_unique<Runtime::CDynamicObject>();
        object->AddInterface<Runtime::ICaptureStringObject>(&text, 0);
        object->AddInterface<Runtime::IConstCaptureStringObject>(&text, 0);
        objects[id] = std::move(object);
    }
    void AddProperty(const std::string& id, DataModel::Objects::CCaptureCustomProperty& property)
    {
        auto object = std::make_unique<Runtime::CDynamicObject>();
        object->AddInterface<Runtime::ICaptureCustomPropertyObject>(&property, 0);
        object->AddInterface<Runtime::IConstCaptureCustomPropertyObject>(&property, 0);
        objects[id] = std::move(object);
    }
    // Holds a new plug-in of n parameters in the plug-in property; returns it.
    CParamsPlugin* Load(int params, const char* name = "Verb")
    {
        auto* instance = new CParamsPlugin(name, params);
        Audio::PluginHost::CBuiltInPluginPropertyValue value(instance, "{1}", 0);
        plugin.SetValue(value);
        return instance;
    }
    void SetMapping(const std::vector<std::vector<std::pair<int, int>>>& entries)
    {
        CParamsMappingTable table;
        // One entry per control, sized before any is filled. For example {{{0, 3}}, {}} gives
        // control 0 the pair slot 0, parameter 3 and leaves control 1 with an empty entry. The
        // whole table is replaced, not merged.
        table.Resize(int(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i)
            for (const auto& [slot, param] : entries[i])
                table.GetEntry(int(i)).Add(slot, param);
        mapping.SetValue(table);
    }

    // Declared first and so destroyed last: commands still queued are freed only after the
    // objects, parameters and strings are gone, so their destructors must not use those.
    CManualInvoker invoker;
    DataModel::Objects::CCaptureCustomProperty plugin, mapping;
    CCaptureParam sampleRate, alive, loaded, error, bypass, trackUndo, slots[3], inUse[3];
    CCaptureString name, custom, names[3];
    // Declared after the parameters, strings and properties its objects point to, so it is
    // destroyed before them.
    std::map<std::string, std::unique_ptr<Runtime::CDynamicObject>> objects;
    const System::CFileGate* gate = nullptr; // a skin's, or none (the host's own view)
    std::shared_ptr<Core::CMemoryShare> share; // a skin's, or none
};

// The pairs of a mapping table value, entry by entry (none for another kind of value).
using Entries_t = std::vector<std::vector<std::pair<int, int>>>;
inline Entries_t MappingEntries(const DataModel::Objects::IDynamicPropertyValue& value)
{
    Entries_t entries;
    const CParamsMappingTable* table = Audio::PluginHost::AsMappingTable(&value);
    // A value of another kind yields a null table, which ends the loop before its first pass and
    // leaves the result empty.
    for (int i = 0; table && i < table->GetCount(); ++i) {
        // Added before the pairs are read, so a control without any still takes its place and the
        // indices match the table's. The result has the shape SetMapping takes, so the two can be
        // compared directly.
        entries.emplace_back();
        for (int j = 0; j < table->GetEntry(i).GetCount(); ++j)
            entries.back().emplace_back(table->GetEntry(i).GetAt(j).pluginPropIndex,
                                        table->GetEntry(i).GetAt(j).paramIndex);
    }
    return entries;
}

// The mapping table's pairs (plug-in slot, parameter), control by control.
inline Entries_t Entries(const CModel& model)
{
    return MappingEntries(model.mapping.GetValue());
}

// A model action that counts its runs ("gui.BeginCapture", "gui.EndCapture").
class CCountingAction final : public DataModel::Objects::IConstAction
{
public:
    // Always enabled and never executing; both change events are one provider that this class
    // never notifies, so a listener gets no call from it.
    explicit CCountingAction(const char* name = nullptr) : m_info(name) {}
    void Execute() override { ++runs; }
    bool IsEnabled() const override { return true; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_event; }
    bool IsExecuting() const override { return false; }
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_event; }
    const DataModel::Objects::IConstActionInfo* GetInfo() const override { return &m_info; }
    int runs = 0;

private:
    DataModel::Objects::CActionInfo m_info;
    Core::CEventProvider m_event;
};

// A visible window of the off-screen backend published as the model's skin widget
// ("orloUI.widget"), over which plug-in menus pop up.
class CSkinWindow final
{
public:
    explicit CSkinWindow(CModel& model)
    {
        // A window class name can be registered only once per process, so the static runs this for
        // the first window and later ones reuse the class.
        static const bool registered = [] {
            Win32::WNDCLASSEXA top{};
            top.cbSize = sizeof top;
            top.lpfnWndProc = Win32::DefWindowProcW;
            top.lpszClassName = "PluginMenuTestOwner";
            return Win32::RegisterClassExA(&top) != 0;
        }();
        (void)registered;
        m_window =
            Win32::CreateWindowExA(0, "PluginMenuTestOwner", "skin", Win32::WS_POPUP | Win32::WS_VISIBLE, 10,
                                   10, 300, 200, nullptr, nullptr, nullptr, nullptr);
        auto object = std::make_unique<Runtime::CDynamicObject>();
        // As the skin host publishes itself: the widget under the widget interface, borrowed.
        object->AddChild(new Core::TOwnership<GUI::IWidget>(GUI::GetWidgetForWindow(m_window), 0),
                         GUI::kWidgetInterfaceId);
        // Replaces any widget published earlier. The entry stays when this window is destroyed and
        // its widget is only borrowed, so the window has to outlive every use of the id.
        model.objects["orloUI.widget"] = std::move(object);
    }
    // The destructor destroys the window, so a copy would destroy the same handle twice.
    CSkinWindow(const CSkinWindow&) = delete;
    CSkinWindow& operator=(const CSkinWindow&) = delete;
    ~CSkinWindow() { Win32::DestroyWindow(m_window); }
    Win32::HWND Get() const { return m_window; }

private:
    Win32::HWND m_window = nullptr;
};

// Runs a menu action as the user's click would, with the choice scripted; the menu's lines as shown.
inline std::vector<std::string> ShowMenu(Core::ICommand& action, const std::vector<int>& choice)
{
    // The choice has to be scripted before the action runs, because the menu opens inside Execute.
    // The gesture scope is a named local so that it lasts through that call.
    Win32::Testing::ScriptMenuChoice(choice);
    const System::CUserGestureScope click;
    action.Execute();
    return Win32::Testing::GetLastMenuShown();
}

// A skin's widget: a child window of the framework in a top-level window.
class CSkinWidget final : public GUI::CWidget
{
public:
    // The two ways in differ only in the parent: a widget is passed as it is, a window by its
    // native handle.
    bool CreateInWidget(GUI::IWidget& parent) override
    {
        return CreateChildWindowIn(parent, false, false, 0);
    }
    bool CreateInWindow(GUI::IWindow& parent) override
    {
        return CreateChildWindow(parent.GetNativeHandle(), false, false, 0);
    }
};

// Lets a test write attributes inline, as in Attributes({{"id", "slot0"}}). Pairs are set in the
// order given, and an empty list gives no attributes.
inline Containers::CNamedAttributes
Attributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Containers::CNamedAttributes attributes;
    for (const auto& [name, value] : pairs)
        attributes.SetValue(name, value);
    return attributes;
}

} // namespace Orlo::Test
