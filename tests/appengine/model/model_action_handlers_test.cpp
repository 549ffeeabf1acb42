/*
 * Tests how markup elements for actions, triggers, timers and URL opening become live objects in a
 * model, and how the wrapper of a custom action behaves while its action runs. The fixture tests
 * parse an element, look the result up by id, drive it with events, ticks or parameter values, and
 * compare log messages, a run count or a journal. The fakes write their calls as strings into that
 * shared journal, so one list comparison checks both which calls came and in what order. The last
 * tests build the wrapper by hand, without parser or factory, because they need to delete or
 * disconnect it from inside a run.
 */
#include "appengine/model/model_action_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/custom_action_wrapper.h"
#include "appengine/model/model_action.h"
#include "appengine/skin/attribute_readers.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "system/shell.h"
#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CAction;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::IConstAction;
using Journal = std::vector<std::string>;

namespace {

// A custom action that looks up "p" (a parameter) when connected and sets it to 1 when it
// runs; with an end event its work ends when the test says so.
class CFakeAction final : public CBaseCustomAction
{
public:
    // The journal is held by reference and written to even by the destructor, so it must outlive
    // the action.
    CFakeAction(Journal& journal, bool ends) : m_journal(journal), m_ends(ends) {}
    ~CFakeAction() override { m_journal.push_back("delete"); }
    bool Connect(IAppModelConnect& model) override
    {
        // Records whether the context was already set when Connect is called, which the expected
        // journals then check.
        m_journal.push_back(std::string("connect ") + (GetContext() ? "with log" : "without log"));
        Runtime::IDynamicObject* object = model.GetObject("p");
        // Without a "p", or with one that is no capture parameter, the target stays null and
        // Connect reports failure.
        m_target = object ? Runtime::GetInterface<DataModel::Objects::ICaptureParam>(*object) : nullptr;
        return m_target != nullptr;
    }
    void Disconnect() override
    {
        m_journal.push_back("disconnect");
        // The parameter belongs to the model, so the pointer is dropped here and a later Execute
        // cannot write through it.
        m_target = nullptr;
    }
    void Execute() override
    {
        m_journal.push_back("execute");
        // The target is null before a successful Connect and after Disconnect; the last test runs
        // the action in that state.
        if (m_target)
            m_target->SetValue(1);
    }
    Core::IEventProvider* GetEndEvent() override
    {
        if (!m_ends)
            return nullptr;
        // Points into the action itself, so whoever listens to it must let go before the action is
        // deleted.
        return &end;
    }

    // Public so that a test can call Notify on it and end the action's work at a chosen moment.
    Core::CEventProvider end;

private:
    Journal& m_journal;
    bool m_ends;
    DataModel::Objects::ICaptureParam* m_target = nullptr;
};

// Makes the fake actions and remembers the newest one, which gives a test access to the action
// hidden behind its wrapper.
class CFakeActionFactory final : public CBaseCustomActionFactory
{
public:
    explicit CFakeActionFactory(Journal& journal) : m_journal(journal) {}
    // The clone writes to the same journal but starts with a null last pointer.
    ICustomActionFactory* Clone() const override { return new CFakeActionFactory(m_journal); }
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override
    {
        m_journal.push_back("create");
        // Fails before anything is allocated: the journal gets "create" with no matching "delete".
        if (AppEngine::HasValue(attributes, "fail", "true"))
            return nullptr;
        last = new CFakeAction(m_journal, AppEngine::IsTrue(attributes, "ends"));
        return last;
    }
    // Not owned. It dangles once the action is deleted, so use it only while the model still holds
    // that action.
    CFakeAction* last = nullptr;

private:
    Journal& m_journal;
};

// Global because the opener is a plain function pointer and cannot carry a reference to the
// fixture.
std::vector<std::string> g_opened;
bool RecordOpen(const char* document, const char*)
{
    g_opened.emplace_back(document);
    // True means the document was opened; a later test returns false instead and gets a log
    // message.
    return true;
}

// What the model's objects listen to outlives the model.
struct SEvents
{
    Core::CEventProvider event;
    Core::CEventProvider event2;
    int runs = 0;
};

// The base order matters: bases are destroyed in reverse, so the harness with its model goes
// before the events in SEvents that the model's triggers are connected to.
struct ActionHandlers : testing::Test, SEvents, HandlerTest::SHandlerHarness
{
    ActionHandlers()
    {
        // The list is global and would otherwise still hold what an earlier test opened.
        g_opened.clear();
        SetOpenUrlOpener(&RecordOpen);
    }
    // Removes RecordOpen again so that it does not stay installed after this fixture.
    ~ActionHandlers() override { SetOpenUrlOpener(nullptr); }

    IConstAction* Action(const char* id) const { return FindActionById(model.GetObjects(), id, false); }
    // A parameter "p" in [0, 1], an event "ev" and an action "count" that counts its runs.
    void AddTargets()
    {
        // Called again after model.Clear(), this makes a new parameter and p then points to that
        // one; the old pointer must not be used.
        p = new CCaptureParam;
        p->GetEditableInfo().SetMax(1);
        model.AddParam("p", p, nullptr, 1);
        // The events are members of the fixture, not heap objects, and pass 0 where the objects
        // made with new pass 1.
        model.AddEventProvider("ev", &event, nullptr, 0);
        model.AddEventProvider("ev2", &event2, nullptr, 0);
        // The command captures the fixture to reach its run counter, so it must not run after the
        // fixture is gone.
        model.AddAction("count", new CAction(Core::MakeCommand([this] { ++runs; }).release(), true), nullptr, 1);
    }

    CCaptureParam* p = nullptr;
};

TEST_F(ActionHandlers, ScriptActionRunsItsCodeWithThisAndPublishesItsSwitch)
{
    // Must come before Parse: without an engine the element fails, as the next test shows.
    UseScripts();
    ASSERT_TRUE(Parse("<ACTION type='Script' id='go' script='x = 1' requires='a;b' name='Go' enabled='false'/>"))
        << testing::PrintToString(Messages(0));
    IConstAction* go = Action("go");
    ASSERT_NE(go, nullptr);
    EXPECT_STREQ(go->GetInfo()->GetName(), "Go");
    EXPECT_FALSE(go->IsEnabled());
    // The requires list is split at semicolons: "a;b" exposes the two ids a and b.
    EXPECT_TRUE(model.GetExposedIds().IsIdExposed("a"));
    EXPECT_TRUE(model.GetExposedIds().IsIdExposed("b"));
    // The action starts disabled, so its published switch has to be set to 1 before Execute can
    // reach the script.
    Param("go.enabled")->SetValue(1);
    go->Execute();
    // Searched for rather than compared by position, since the journal may hold other entries;
    // only the run itself must be last.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "CreateScriptCommand go"), journal.end());
    EXPECT_EQ(journal.back(), "run x = 1");
}

TEST_F(ActionHandlers, ScriptActionsNeedAnEngineAnIdAndAUse)
{
    EXPECT_FALSE(Parse("<ACTION type='Script' id='go' script='x'/>"));
    EXPECT_EQ(Messages(0).front(), "no script engine available, cannot use script actions.");
    EXPECT_EQ(Action("go"), nullptr);

    UseScripts();
    // Clears the first error so that front() below is the message of the second parse.
    log.Clear();
    EXPECT_FALSE(Parse("<ACTION type='Script' script='x'/>"));
    EXPECT_EQ(Messages(0).front(), "cannot create script action, id field is empty");
}

TEST_F(ActionHandlers, ActionsTheDocumentDoesNotUseAreDroppedWithoutFailure)
{
    UseScripts();
    factory.AddActionFactory("Fake", new CFakeActionFactory(journal), 1);
    // The final true asks for a pre-parse, which finds out which ids are used; without it
    // unreferenced actions are kept, as in the other tests. The URL argument names no object, yet
    // no error is logged, so the element is dropped before its argument is looked up.
    EXPECT_TRUE(Parse("<ACTION type='Script' id='unused' script='x'/><ACTION type='Fake' id='other'/>"
                      "<FUNCTION_INVOKE_ACTION id='web' function='OpenUrl' arg_url='nothing'/>",
                      true));
    EXPECT_EQ(Action("unused"), nullptr);
    EXPECT_EQ(Action("other"), nullptr);
    EXPECT_EQ(Action("web"), nullptr);
    EXPECT_TRUE(Messages(0).empty());
    // The custom action is made (pre-parse and parse) and dropped each time.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "create"), 2);
    // As many deletions as creations: a dropped action does not leak.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete"), 2);
}

TEST_F(ActionHandlers, CustomActionIsWrappedRegisteredAndConnectedAtTheLinkStep)
{
    // Adds "p" first, because the fake action's Connect fails without it.
    AddTargets();
    Journal& actions = journal;
    auto* maker = new CFakeActionFactory(actions);
    factory.AddActionFactory("Fake", maker, 1);
    ASSERT_TRUE(Parse("<ACTION type='Fake' id='f' name='Fake one' ends='true'/>")) << testing::PrintToString(Messages(0));
    EXPECT_EQ(actions, (Journal{"create", "connect with log"}));
    IConstAction* f = Action("f");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetInfo()->GetName(), "Fake one");
    ASSERT_NE(Param("f.enabled"), nullptr);

    // Executing until its work ends.
    f->Execute();
    EXPECT_EQ(p->GetValue(), 1.0);
    // Execute has returned, but the action has an end event, so the run counts as going on until
    // that event fires.
    EXPECT_TRUE(f->IsExecuting());
    maker->last->end.Notify();
    EXPECT_FALSE(f->IsExecuting());

    // Disabled through its switch, then disconnected with the model: nothing runs, nothing waits.
    const auto executions = [&] { return std::count(actions.begin(), actions.end(), "execute"); };
    Param("f.enabled")->SetValue(0);
    f->Execute();
    EXPECT_EQ(executions(), 1);
    Param("f.enabled")->SetValue(1);
    f->Execute();
    EXPECT_TRUE(f->IsExecuting());
    // The second run is still waiting for its end event here; disconnecting ends it without that
    // event.
    model.DisconnectAll();
    EXPECT_FALSE(f->IsExecuting());
    EXPECT_EQ(actions.back(), "disconnect");
    f->Execute();
    // Two of the four calls reached the action: the first and the one after switching on again.
    // Those made while disabled and after the disconnect did not.
    EXPECT_EQ(executions(), 2);

    model.Clear();
    // The wrapper is deleted with the model and takes the custom action with it.
    EXPECT_EQ(actions.back(), "delete");
}

TEST_F(ActionHandlers, CustomActionFailures)
{
    Journal& actions = journal;
    factory.AddActionFactory("Fake", new CFakeActionFactory(actions), 1);
    struct Case
    {
        const char* element;
        // Null where only the failure is checked, not the message.
        const char* error;
    };
    // The id is missing, the factory returns null, or the type is unknown. With no type attribute
    // the name before the colon is empty, hence the message that starts with ": ".
    const Case cases[] = {
        {"<ACTION type='Fake' id='f' fail='true'/>", nullptr},
        {"<ACTION type='Fake'/>", "Cannot create action of type Fake: id field is empty."},
        {"<ACTION type='Bogus' id='b' exposed='true'/>", "Bogus: unkown action type"},
        {"<ACTION id='b'/>", ": unkown action type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        log.Clear();
        EXPECT_FALSE(Parse(c.element));
        const auto errors = Messages(0);
        // The list may be empty when no message is expected, and front() on an empty vector is
        // undefined.
        if (c.error) {
            EXPECT_EQ(errors.front(), c.error);
        }
        EXPECT_EQ(Action("f"), nullptr);
    }
    // An unknown type still marks its id exposed before it fails.
    EXPECT_TRUE(model.GetExposedIds().IsIdExposed("b"));
}

TEST_F(ActionHandlers, OpenUrlTakesALiteralOrAStringObject)
{
    model.AddString("site", new DataModel::Objects::CCaptureString("https://example.org/a"), nullptr, 1);
    // Single quotes inside the attribute mark a literal text; without them the value is the id of
    // a string object, here "site".
    ASSERT_TRUE(Parse("<FUNCTION_INVOKE_ACTION id='lit' function='OpenUrl' arg_url=\"'https://example.org/b'\"/>"
                      "<FUNCTION_INVOKE_ACTION id='ref' function='OpenUrl' arg_url='site'/>"));
    Action("lit")->Execute(); // not on a click: nothing opens
    EXPECT_TRUE(g_opened.empty());
    for (const char* id : {"lit", "ref"}) {
        // Declared inside the loop so that each turn has its own scope, ended before the next one
        // begins.
        const System::CUserGestureScope click; // one request per click
        Action(id)->Execute();
    }
    EXPECT_EQ(g_opened, (Journal{"https://example.org/b", "https://example.org/a"}));

    // One quote alone is an identifier, and names nothing.
    log.Clear();
    EXPECT_FALSE(Parse("<FUNCTION_INVOKE_ACTION id='q' function='OpenUrl' arg_url=\"'\"/>"));
    EXPECT_EQ(Messages(0).front(), "': Unknown identifier (object does not exist).");
}

// Without the desktop's opener the click would show nothing: the log says what would have opened.
TEST_F(ActionHandlers, OpenUrlWithoutAnOpenerLogsWhatWouldHaveOpened)
{
    // Replaces the fixture's recorder with an opener that reports failure. The lambda captures
    // nothing, so it converts to a function pointer.
    SetOpenUrlOpener([](const char*, const char*) { return false; });
    ASSERT_TRUE(
        Parse("<FUNCTION_INVOKE_ACTION id='lit' function='OpenUrl' arg_url=\"'https://example.org/b'\"/>"));
    log.Clear();
    const System::CUserGestureScope click;
    Action("lit")->Execute();
    // This message has kind 1, unlike the parse errors, which are read as kind 0.
    EXPECT_EQ(Messages(1),
              (Journal{"OpenUrl: 'https://example.org/b' could not be opened: no program that opens "
                       "it (xdg-open) was found"}));
}

TEST_F(ActionHandlers, OpenUrlFailures)
{
    struct Case
    {
        const char* element;
        const char* error;
    };
    // The id and the function are checked before the URL is resolved: "x" names no object, but the
    // message is about the earlier fault.
    const Case cases[] = {
        {"<FUNCTION_INVOKE_ACTION function='OpenUrl' arg_url='x'/>", "Cannot create action, id field is empty."},
        {"<FUNCTION_INVOKE_ACTION id='a' arg_url='x'/>", "Cannot create action, 'function' field is empty."},
        {"<FUNCTION_INVOKE_ACTION id='a' function='Print' arg_url='x'/>", "Print: unkown function"},
        {"<FUNCTION_INVOKE_ACTION id='a' function='OpenUrl'/>", "Cannot create action, 'arg_url' field is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        log.Clear();
        EXPECT_FALSE(Parse(c.element));
        EXPECT_EQ(Messages(0).front(), c.error);
        EXPECT_EQ(Action("a"), nullptr);
    }
}

TEST_F(ActionHandlers, TriggersOfOneElementShareTheirScriptActionAndCondition)
{
    UseScripts();
    AddTargets();
    ASSERT_TRUE(Parse("<ACTION_TRIGGER event_ids='ev;ev2' script='hit()' condition_formula='p' action_id='count'/>"));
    // Drops what the parse wrote, so that the comparison below sees runs only.
    journal.clear();
    event.Notify();
    EXPECT_TRUE(journal.empty()); // p is 0
    p->SetValue(1);
    event.Notify();
    event2.Notify();
    // Of three notifications the first finds p at 0 and is held back; the other two, one from each
    // event, run the same script.
    EXPECT_EQ(journal, (Journal{"run hit()", "run hit()"}));
    EXPECT_EQ(runs, 0); // the script replaces action_id
}

TEST_F(ActionHandlers, TriggerFailures)
{
    AddTargets();
    struct Case
    {
        const char* element;
        const char* error;
        // Tells an element that made no trigger from one that made a trigger despite its error; -1
        // is compared as 0 runs.
        int runsPerEvent; // -1: nothing created
    };
    const Case cases[] = {
        {"<ACTION_TRIGGER event_id='ev'/>", "Cannot create action trigger: empty 'action_id' and 'script' attributes.",
         -1},
        {"<ACTION_TRIGGER action_id='count' event_ids=''/>", "Cannot create action trigger: 'event_id' field is empty.",
         -1},
        // A formula that does not parse leaves a trigger without condition.
        {"<ACTION_TRIGGER action_id='count' event_id='ev' condition_formula='(('/>",
         "Cannot create action trigger, invalid condition formula.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        log.Clear();
        runs = 0;
        EXPECT_FALSE(Parse(c.element));
        EXPECT_EQ(Messages(0).front(), c.error);
        event.Notify();
        EXPECT_EQ(runs, c.runsPerEvent < 0 ? 0 : c.runsPerEvent);
        // Removes the trigger a case may have left on the event, which would add runs to the next
        // case. The targets go with it and have to be added again.
        model.Clear();
        AddTargets();
    }
}

TEST_F(ActionHandlers, ScriptTriggerWithoutEngineFallsBackToItsActionId)
{
    AddTargets();
    // The element itself succeeds; the parse reports the missing engine.
    EXPECT_TRUE(Parse("<ACTION_TRIGGER event_id='ev' script='x' action_id='count'/>"));
    EXPECT_EQ(Messages(0), (Journal{"no script engine available, cannot use script actions."}));
    event.Notify();
    EXPECT_EQ(runs, 1);
}

TEST_F(ActionHandlers, APausedTriggerRunsOnceOnResume)
{
    AddTargets();
    ASSERT_TRUE(Parse("<ACTION_TRIGGER event_id='ev' action_id='count'/>"));
    // The three events that arrive while the model is disabled are merged into a single run, not
    // replayed one by one.
    model.SetEnabled(false);
    for (int i = 0; i < 3; ++i)
        event.Notify();
    EXPECT_EQ(runs, 0);
    model.SetEnabled(true);
    EXPECT_EQ(runs, 1);
}

TEST_F(ActionHandlers, AnAsyncRunQueuedBeforeTheModelIsClearedNeverRuns)
{
    AddTargets();
    ASSERT_TRUE(Parse("<ACTION_TRIGGER event_id='ev' action_id='count' async='true'/>"));
    // An async trigger only queues its run with the invoker; the action runs when the queue is
    // pumped.
    event.Notify();
    EXPECT_EQ(runs, 0);
    invoker.Pump();
    EXPECT_EQ(runs, 1);

    event.Notify();
    ASSERT_EQ(invoker.GetQueued(), 1u);
    // The queued entry outlives the trigger and its action, so pumping it must neither run nor
    // touch them: the count stays at 1.
    model.Clear();
    invoker.Pump();
    EXPECT_EQ(runs, 1);
}

TEST_F(ActionHandlers, TimerTicksOnTheClockWhileEnabled)
{
    AddTargets();
    ASSERT_TRUE(Parse("<TIMER id='t' refresh_time_ms='50'/><TIMER id='idle' enabled='false'/><TIMER id='fast'/>"
                      "<ACTION_TRIGGER event_id='t.elapsed' action_id='count'/>"));
    // Three timers are parsed but only "t" and "fast" start; "idle" is disabled.
    ASSERT_EQ(timers.GetCount(), 2);
    EXPECT_EQ(timers.GetPeriod(0), 50);
    EXPECT_EQ(timers.GetPeriod(1), CAppEngineTimer::kMinimumPeriodMs); // no period: not a busy loop
    timers.Tick();
    timers.Tick();
    // One run per tick: "fast" is going as well, but the trigger listens to t.elapsed alone.
    EXPECT_EQ(runs, 2);

    // The disabled timer is published and starts through its switch.
    ASSERT_NE(Param("idle.enabled"), nullptr);
    Param("idle.enabled")->SetValue(1);
    EXPECT_EQ(timers.GetCount(), 3);
    Param("t.enabled")->SetValue(0);
    timers.Tick();
    EXPECT_EQ(runs, 2);
    model.Clear();
    // Clearing the model has to release the running timers too, or they would tick into deleted
    // objects.
    EXPECT_EQ(timers.GetCount(), 0);
}

TEST_F(ActionHandlers, TimerNeedsAnIdAndPublishesItsEventOnlyWhenUsed)
{
    EXPECT_FALSE(Parse("<TIMER refresh_time_ms='20'/>", true));
    EXPECT_EQ(Messages(0).front(), "Cannot create timer, id field is empty.");
    EXPECT_EQ(timers.GetCount(), 0);

    // Unused after a pre-parse, the timer still runs but publishes no event.
    EXPECT_TRUE(Parse("<TIMER id='quiet' refresh_time_ms='20'/>", true));
    // The count was 0 after the failed element, so this one timer comes from "quiet".
    EXPECT_EQ(timers.GetCount(), 1);
    EXPECT_EQ(FindEventById(model.GetObjects(), "quiet.elapsed", false), nullptr);
}

} // namespace

// The model may delete an action's wrapper while the action runs (a skin unloaded under its
// modal dialog): the action is disconnected at once, which ends its dialog, and deleted only
// after its Execute has returned (ASan sees any later touch).
TEST(CustomActionWrapper, DeletedWhileItsActionRunsKeepsTheActionUntilItReturns)
{
    class CModalAction final : public CBaseCustomAction
    {
    public:
        explicit CModalAction(Journal& journal) : m_journal(journal) {}
        ~CModalAction() override { m_journal.push_back("delete"); }
        bool Connect(IAppModelConnect&) override { return true; }
        void Disconnect() override { m_journal.push_back("disconnect"); }
        void Execute() override
        {
            m_journal.push_back("dialog open");
            // May delete the wrapper. The action must survive this call, since it still writes to
            // its journal afterwards and the function being run is its own member.
            during();
            m_journal.push_back("dialog closed");
        }
        Core::IEventProvider* GetEndEvent() override { return &m_end; }

        std::function<void()> during;

    private:
        Journal& m_journal;
        Core::CEventProvider m_end;
    };

    Journal journal;
    auto* action = new CModalAction(journal);
    // The wrapper owns the action from here on; the test never deletes the action itself.
    auto* wrapper = new CCustomActionWrapper(action);
    int executingChanges = 0;
    auto counter = Core::MakeCommand([&] { ++executingChanges; });
    wrapper->GetExecutingChangedEvent()->Connect(counter.get());
    // Captures the wrapper variable by reference, so the function may be set before Execute and
    // deletes whatever the variable holds at that time.
    action->during = [&] { delete wrapper; };
    wrapper->Execute();
    EXPECT_EQ(journal, (Journal{"dialog open", "disconnect", "dialog closed", "delete"}));
    EXPECT_EQ(executingChanges, 1); // the start only: no one is left to hear the end

    // Disconnected before the deletion (the model's usual order): no second disconnect.
    journal.clear();
    action = new CModalAction(journal);
    wrapper = new CCustomActionWrapper(action);
    action->during = [&] {
        // In the next test a disconnect alone is carried out only after the run. Here the deletion
        // follows, and the single "disconnect" still comes before "dialog closed".
        wrapper->Disconnect();
        delete wrapper;
    };
    wrapper->Execute();
    EXPECT_EQ(journal, (Journal{"dialog open", "disconnect", "dialog closed", "delete"}));
}

// A model with no objects, invoker or timers, enough for reconnecting an action that needs none of
// them.
class CEmptyModel final : public IAppModelConnect
{
public:
    Runtime::IDynamicObject* GetObject(const char*) override { return nullptr; }
    System::IThreadInvoker* GetThreadInvoker() override { return nullptr; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }
};

// Nothing takes a custom action apart under its own run: a disconnect, or an object it follows
// leaving (and coming back), asked for during the run is carried out once the run has returned,
// and a run asked for meanwhile does nothing.
TEST(CustomActionWrapper, WhatTakesTheActionApartDuringItsRunWaitsUntilItReturns)
{
    class CJournalAction final : public CBaseCustomAction
    {
    public:
        explicit CJournalAction(Journal& journal) : m_journal(journal) {}
        bool Connect(IAppModelConnect&) override
        {
            m_journal.push_back("connect");
            return true;
        }
        void Disconnect() override { m_journal.push_back("disconnect"); }
        void Execute() override
        {
            m_journal.push_back("run");
            // The function is moved out before it is called, so it runs once only. If the nested
            // Execute did reach the action, the journal would show a second "run" instead of
            // endless recursion.
            if (const std::function<void()> once = std::exchange(during, nullptr))
                once();
            m_journal.push_back("ran");
        }
        std::function<void()> during;

    private:
        Journal& m_journal;
    };
    struct Case
    {
        const char* name;
        std::function<void(CCustomActionWrapper&, const std::shared_ptr<IAppModelConnect>&)> during;
        Journal expected;
    };
    const Case cases[] = {
        {"disconnect", [](CCustomActionWrapper& w, auto&) { w.Disconnect(); }, {"run", "ran", "disconnect"}},
        {"object gone", [](CCustomActionWrapper& w, auto&) { w.ObjectGone(); }, {"run", "ran", "disconnect"}},
        // Back within the run: it may be another object now, so the action connects afresh.
        {"gone and back",
         [](CCustomActionWrapper& w, const std::shared_ptr<IAppModelConnect>& model) {
             w.ObjectGone();
             w.ObjectBack(model);
         },
         {"run", "ran", "disconnect", "connect"}},
    };
    // Shared ownership because ObjectBack takes the model as a shared pointer.
    const auto model = std::make_shared<CEmptyModel>();
    for (const Case& test : cases) {
        Journal journal;
        auto* action = new CJournalAction(journal);
        // Lives on the stack and is destroyed before the journal declared above it; the action
        // goes with it.
        CCustomActionWrapper wrapper(action);
        action->during = [&] {
            test.during(wrapper, model);
            wrapper.Execute(); // nested: nothing runs
        };
        wrapper.Execute();
        EXPECT_EQ(journal, test.expected) << test.name;
        // The refused nested run must not leave the wrapper counted as executing.
        EXPECT_FALSE(wrapper.IsExecuting()) << test.name;
    }
}

// An object the action follows leaves (its item retired) while runs wait for their end: they end
// with the action's part, and the runs after its return count from nothing.
TEST(CustomActionWrapper, RunsStillGoingEndWhenAFollowedObjectLeaves)
{
    // Declared before the wrapper so that it is destroyed after it: the action writes "delete"
    // while the wrapper goes.
    Journal journal;
    // Never connected, so its runs set no parameter; they only stay open until the end event.
    auto* action = new CFakeAction(journal, true);
    CCustomActionWrapper wrapper(action);
    int changes = 0;
    auto counter = Core::MakeCommand([&] { ++changes; });
    wrapper.GetExecutingChangedEvent()->Connect(counter.get());
    wrapper.Execute();
    wrapper.Execute();
    EXPECT_TRUE(wrapper.IsExecuting());
    wrapper.ObjectGone();
    EXPECT_FALSE(wrapper.IsExecuting());
    // Overlapping runs count as one stretch: one change when the first starts, none for the
    // second, one when both end together.
    EXPECT_EQ(changes, 2);

    wrapper.ObjectBack(std::make_shared<CEmptyModel>());
    wrapper.Execute();
    EXPECT_TRUE(wrapper.IsExecuting());
    action->end.Notify();
    // One end notification is enough, which shows that the two earlier runs are no longer counted.
    EXPECT_FALSE(wrapper.IsExecuting());
    // The new run adds its start and its end to the earlier 2.
    EXPECT_EQ(changes, 4);
}
