// Skin models with scripts, end to end: the real parser, factory and handlers, the script engine
// the models get by default, and the proxies the scripts reach the objects through.
#include <gtest/gtest.h>

#include <angelscript.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/model_root_handlers.h"
#include "appengine/model/model_state.h"
#include "appengine/model/worker_skin_model.h"
#include "core/scope_tree.h"
#include "core/work_clock.h"
#include "datamodel/object_groups.h"
#include "scripting/as_engine.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/proxies/app_script_engine.h"
#include "system/synchronous_calls.h"
#include "system/thread_invokers.h"
#include "tests/appengine/model/model_handler_test_support.h"
#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/scripting/proxies/proxy_test_support.h"
#include "tests/scripting/script_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/support/worker_documents.h"

using namespace Orlo;
using AppEngineAngelScript::CASAppScriptEngine;

namespace {

const char* const kSkin = R"(
  <PARAM id='filter.gain' max='10' exposed='true'/>
  <PARAM id='filter.freq' max='10' exposed='true'/>
  <PARAM id='ticks' max='100' exposed='true'/>
  <PARAM id='heard' max='100' exposed='true'/>
  <COLLECTION id='presets' count='4' max_count='8' exposed='true'>
    <PARAM id='$item_id$.level' max='10' exposed='true'/>
  </COLLECTION>
  <TIMER id='t' refresh_time_ms='50'/>
  <EXPOSED_OBJECTS object_ids='t.elapsed'/>
  <SCRIPT_OBJECT_CLASS object_id='filter' class_name='Filter'/>
  <SCRIPT script="
void up() { filter.gain += 1; presets[3].level = filter.gain * 2; }
void tick() { ticks += 1; }
void onTick() { heard += 1; }
double listen() { t.elapsed += onTick; return 0; }
double stop() { t.elapsed -= onTick; return 0; }
double byId() { Ol::Param@ g = cast&lt;Ol::Param&gt;(getObjectById(&quot;filter.gain&quot;)); g = 7;
  return (getObjectById(&quot;presets&quot;) is null ? 0 : 1) + (getObjectById(&quot;presets[3]&quot;) is null ? 0 : 10)
       + (getObjectById(&quot;presets[3].level&quot;) is null ? 0 : 100); }
"/>
  <ACTION type='Script' id='go' script='up();' exposed='true'/>
  <ACTION type='Script' id='outer' script='double before = filter.gain; go(); filter.freq = before + filter.gain;'/>
  <ACTION_TRIGGER event_id='t.elapsed' script='tick();'/>)";

struct SkinScripts : testing::Test
{
    void Load()
    {
        harness = std::make_unique<HandlerTest::CHarness>();
        ASSERT_TRUE(harness->Load(kSkin)) << testing::PrintToString(harness->Messages(0));
        engine = dynamic_cast<CASAppScriptEngine*>(harness->model.GetExistingScriptEngine());
        ASSERT_NE(engine, nullptr);
    }
    ~SkinScripts() override
    {
        if (harness)
            harness->model.Clear();
    }

    double Value(const char* id)
    {
        auto* param = harness->Find<DataModel::Objects::IConstCaptureParam>(id);
        return param ? param->GetValue() : -1;
    }
    void Run(const char* id)
    {
        auto* action = harness->Find<DataModel::Objects::IConstAction>(id);
        ASSERT_NE(action, nullptr);
        action->Execute();
    }

    std::unique_ptr<HandlerTest::CHarness> harness;
    CASAppScriptEngine* engine = nullptr;
};

} // namespace

TEST_F(SkinScripts, ActionsTriggersAndEventsReachTheModel)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    Run("go");
    EXPECT_EQ(Value("filter.gain"), 1.0);
    EXPECT_EQ(Value("presets[3].level"), 2.0);

    // The trigger runs its script on every tick; a script's own callback joins it.
    harness->timers.Tick();
    EXPECT_EQ(Value("ticks"), 1.0);
    EXPECT_EQ(Value("heard"), 0.0);
    EXPECT_EQ(ProxyTest::Call(engine->GetEngine(), "listen"), 0.0);
    harness->timers.Tick();
    harness->timers.Tick();
    EXPECT_EQ(Value("ticks"), 3.0);
    EXPECT_EQ(Value("heard"), 2.0);
    ProxyTest::Call(engine->GetEngine(), "stop");
    harness->timers.Tick();
    EXPECT_EQ(Value("heard"), 2.0);
}

// A script action run by a running script runs nested in its context; the outer script goes on
// with its own locals.
TEST_F(SkinScripts, AScriptRunsAnotherScriptAction)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    Run("outer");
    Run("outer");
    EXPECT_EQ(Value("filter.gain"), 2.0);
    EXPECT_EQ(Value("filter.freq"), 3.0);
    EXPECT_EQ(Value("presets[3].level"), 4.0);
}

// Ids name objects through their groups; an element index names none (not the collection).
TEST_F(SkinScripts, GetObjectByIdFollowsDottedIds)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(ProxyTest::Call(engine->GetEngine(), "byId"), 1.0);
    EXPECT_EQ(Value("filter.gain"), 7.0);
}

TEST_F(SkinScripts, TheSkinReloads)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    Run("go");
    ProxyTest::Call(engine->GetEngine(), "listen");
    // A second skin in place of the first (ASan and LSan: nothing of the first stays behind).
    harness->model.Clear();
    ASSERT_NO_FATAL_FAILURE(Load());
    Run("go");
    Run("go");
    EXPECT_EQ(Value("filter.gain"), 2.0);
}

// A script that sets a model string, prints it and calls another model action, interpreted and
// compiled, after a second model document was built into the same model: the first document's
// proxies were freed while its scripts' global properties still pointed at them.
TEST(SkinScriptActions, ScriptsReachTheirObjectsAfterASecondDocumentIsBuilt)
{
    const auto jitCreator = AngelScriptEngine::GetJitCompilerCreator();
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "compiled" : "interpreted");
        AngelScriptEngine::SetJitCompilerCreator(jit ? jitCreator : nullptr);
        HandlerTest::CHarness h;
        ASSERT_TRUE(h.Load(R"(
          <STRING id='path' exposed='true'/>
          <PARAM id='saved' max='1000' exposed='true'/>
          <ACTION type='Script' id='save' script='saved += 1;' exposed='true'/>
          <ACTION type='Script' id='go' script='path = "/tmp/orlo-p"; print("p=" + path); save();'/>)"))
            << testing::PrintToString(h.Messages(0));
        h.folder.MakeFile("second.xml",
                          "<MODEL><PARAM id='other' exposed='true'/>"
                          "<ACTION type='Script' id='again' script='other = 1; save();'/></MODEL>");
        ASSERT_TRUE(h.factory.ParseModel((h.folder / "second.xml").c_str(), false))
            << testing::PrintToString(h.Messages(0));
        auto* go = h.Find<DataModel::Objects::IConstAction>("go");
        auto* again = h.Find<DataModel::Objects::IConstAction>("again");
        auto* saved = h.Find<DataModel::Objects::IConstCaptureParam>("saved");
        ASSERT_NE(go, nullptr);
        ASSERT_NE(again, nullptr);
        ASSERT_NE(saved, nullptr);
        for (int i = 0; i < 5; ++i) {
            go->Execute();
            again->Execute();
        }
        EXPECT_EQ(saved->GetValue(), 10.0);
        EXPECT_EQ(h.Messages(0), std::vector<std::string>{});
        h.model.Clear();
    }
    AngelScriptEngine::SetJitCompilerCreator(jitCreator);
}

// Compile errors of a skin's script actions name the skin file and the element's own line; the
// actions that compiled still run.
TEST(SkinScriptActions, CompileErrorsNameTheSkinFileAndTheActionsLine)
{
    HandlerTest::CHarness h;
    h.Load("\n<PARAM id='p' max='10' exposed='true'/>\n<ACTION type='Script' id='good' script='p = 2;'/>\n"
           "<ACTION type='Script' id='bad' script='p = ;'/>");
    const std::vector<std::string> errors = h.Messages(0);
    const std::string where = (h.folder / "m.xml") + "(4:";
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().rfind("Error: ", 0), 0u) << errors.front();
    EXPECT_NE(errors.front().find(" in " + where), std::string::npos) << errors.front();
    auto* good = h.Find<DataModel::Objects::IConstAction>("good");
    ASSERT_NE(good, nullptr);
    good->Execute();
    auto* p = h.Find<DataModel::Objects::IConstCaptureParam>("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetValue(), 2.0);
    h.model.Clear();
}

// A skin whose timer script runs into the time limit, or grows a global past the memory budget
// a step per tick, interpreted and compiled: the engine stops with one error and the later ticks
// run nothing of it (a stopped engine held the host again on every tick).
TEST(SkinScriptLimits, ATimerScriptOverALimitStopsTheSkinsScriptsForGood)
{
    const struct
    {
        const char* what;
        const char* script;
        double seconds;
        const char* error;
    } cases[] = {
        {"time", "runs += 1; while (true) {}", 0.1, "time limit of 0.1 s"},
        // Growing by copies takes its time under a sanitizer: the budget must end it.
        {"memory", "runs += 1; grown.resize(grown.length() + 500000);", 60, "memory budget of 8 MB"},
    };
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    const auto jitCreator = AngelScriptEngine::GetJitCompilerCreator();
    for (const bool jit : {false, true}) {
        AngelScriptEngine::SetJitCompilerCreator(jit ? jitCreator : nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (jit ? ", compiled" : ", interpreted"));
            ScriptTest::CScriptTimeLimitScope limit(c.seconds);
            HandlerTest::CHarness h;
            ASSERT_TRUE(h.Load(std::string("<PARAM id='runs' max='100' exposed='true'/>"
                                           "<TIMER id='t' refresh_time_ms='50'/>"
                                           "<SCRIPT script='array&lt;int&gt; grown;'/>"
                                           "<ACTION_TRIGGER event_id='t.elapsed' script='") +
                               c.script + "'/>"))
                << testing::PrintToString(h.Messages(0));
            auto* engine = dynamic_cast<CASAppScriptEngine*>(h.model.GetExistingScriptEngine());
            ASSERT_NE(engine, nullptr);
            const auto* charged = AngelScriptEngine::GetEngineMemoryBudget(engine->GetEngine().GetEngine());
            ASSERT_NE(charged, nullptr);
            for (int tick = 0; tick < 10; ++tick)
                h.timers.Tick();
            auto* runs = h.Find<DataModel::Objects::IConstCaptureParam>("runs");
            ASSERT_NE(runs, nullptr);
            // The third step of 2 MB needs its 6 MB buffer beside the 4 MB one it replaces.
            EXPECT_EQ(runs->GetValue(), c.what[0] == 't' ? 1.0 : 3.0);
            EXPECT_LE(charged->GetChargedBytes(), size_t{8} << 20);
            const std::vector<std::string> errors = h.Messages(0);
            ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find("stopped"), std::string::npos) << errors[0];
            h.model.Clear();
        }
    }
    AngelScriptEngine::SetJitCompilerCreator(jitCreator);
}

// A model string holds a copy of what a script writes, charged while the script's engine lives:
// doubling one in place stops at the budget with one message, the string as it was before the
// refused step.
TEST(SkinScriptLimits, ModelStringsCountAgainstTheMemoryBudget)
{
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    ScriptTest::CScriptTimeLimitScope limit(60);
    HandlerTest::CHarness h;
    ASSERT_TRUE(h.Load("<STRING id='text' exposed='true'/><ACTION type='Script' id='grow' "
                       "script='text = &quot;x&quot;; for (int i = 0; i &lt; 24; i++) text += text;'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* engine = dynamic_cast<CASAppScriptEngine*>(h.model.GetExistingScriptEngine());
    ASSERT_NE(engine, nullptr);
    const auto* charged = AngelScriptEngine::GetEngineMemoryBudget(engine->GetEngine().GetEngine());
    ASSERT_NE(charged, nullptr);
    auto* grow = h.Find<DataModel::Objects::IConstAction>("grow");
    auto* text = h.Find<DataModel::Objects::IConstCaptureString>("text");
    ASSERT_NE(grow, nullptr);
    ASSERT_NE(text, nullptr);
    grow->Execute();
    const size_t length = std::string(text->GetValue()).size();
    EXPECT_EQ(length & (length - 1), 0u) << length;
    EXPECT_LE(length, size_t{4} << 20);
    EXPECT_LE(charged->GetChargedBytes(), (size_t{8} << 20) + (size_t{1} << 20));
    const std::vector<std::string> errors = h.Messages(0);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("memory budget of 8 MB"), std::string::npos) << errors[0];
    h.model.Clear();
}

// What a group loads from a script's dictionary, or copies from another group, is the model's
// copy, charged as a string's: one text of 2 MiB loaded or copied into sixteen strings through
// their groups stops at the budget with one message, where the model held 32 MiB of copies no
// budget saw.
TEST(SkinScriptLimits, LoadsAndCopiesIntoGroupsCountAgainstTheMemoryBudget)
{
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    ScriptTest::CScriptTimeLimitScope limit(60);
    constexpr int kStrings = 16;
    std::string markup;
    std::string loads = "dictionary@ d = Text(); ";
    std::string copies = "g0.LoadFrom(Text()); ";
    for (int i = 0; i < kStrings; ++i) {
        const std::string n = std::to_string(i);
        markup += "<STRING id='s" + n + "'/><GROUP id='g" + n + "' object_ids='s" + n +
                  "' object_aliases='text' exposed='true'/>";
        loads += "g" + n + ".LoadFrom(d); ";
        if (i > 0)
            copies += "g" + n + " = g0; ";
    }
    for (const std::string& script : {loads, copies}) {
        SCOPED_TRACE(script.substr(0, 24));
        HandlerTest::CHarness h;
        ASSERT_TRUE(h.Load(
            markup +
            "<SCRIPT script='dictionary@ Text() { string t = &quot;x&quot;; for (int i = 0; i &lt; 21; "
            "i++) t += t; dictionary d; d[&quot;text&quot;] = t; return d; }'/>"
            "<ACTION type='Script' id='load' script='" +
            script + "'/>"))
            << testing::PrintToString(h.Messages(0));
        auto* engine = dynamic_cast<CASAppScriptEngine*>(h.model.GetExistingScriptEngine());
        ASSERT_NE(engine, nullptr);
        const auto* charged = AngelScriptEngine::GetEngineMemoryBudget(engine->GetEngine().GetEngine());
        ASSERT_NE(charged, nullptr);
        auto* load = h.Find<DataModel::Objects::IConstAction>("load");
        ASSERT_NE(load, nullptr);
        load->Execute();
        size_t held = 0;
        int loaded = 0;
        for (int i = 0; i < kStrings; ++i) {
            const auto* text =
                h.Find<DataModel::Objects::IConstCaptureString>(("s" + std::to_string(i)).c_str());
            ASSERT_NE(text, nullptr);
            const size_t length = std::string(text->GetValue()).size();
            EXPECT_TRUE(length == 0 || length == size_t{2} << 20) << length; // whole or not at all
            held += length;
            loaded += length > 0 ? 1 : 0;
        }
        EXPECT_GE(loaded, 1);
        EXPECT_LE(held, size_t{8} << 20);
        EXPECT_LE(charged->GetChargedBytes(), (size_t{8} << 20) + (size_t{1} << 20));
        const std::vector<std::string> errors = h.Messages(0);
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_NE(errors[0].find("memory budget of 8 MB"), std::string::npos) << errors[0];
        h.model.Clear();
    }
}

// A script's copy between groups walks each group once, is charged by what it builds as it
// builds it, and runs on the skin's clock: a group nested 16 deep of two aliases of the group
// below was walked once a path (2^16 copies of its text, refused at the budget); a copy of 4,000
// values of long names was charged by their stored bytes (a thirtieth of what it built); a long
// copy in a turn went on past the turn. Refused or cut, the target is left as it was.
TEST(SkinScriptGroups, ACopyWalksEachGroupOnceChargedByWhatItBuildsOnTheClock)
{
    ScriptTest::CScriptTimeLimitScope limit(60);
    constexpr int kDepth = 16;
    constexpr int kWide = 4000;
    std::string nested = "<STRING id='s' exposed='true'/><STRING id='t' exposed='true'/>"
                         "<GROUP id='g0' object_ids='s' object_aliases='v' exposed='true'/>"
                         "<GROUP id='h0' object_ids='t' object_aliases='v' exposed='true'/>";
    for (int d = 1; d <= kDepth; ++d) {
        const std::string below = std::to_string(d - 1), n = std::to_string(d);
        nested += "<GROUP id='g" + n + "' object_ids='g" + below + ";g" + below +
                  "' object_aliases='l;r' exposed='true'/>";
        nested += "<GROUP id='h" + n + "' object_ids='h" + below + ";h" + below +
                  "' object_aliases='l;r' exposed='true'/>";
    }
    std::string wide =
        "<PARAM id='first' max='10' exposed='true'/><PARAM id='copied' max='10' exposed='true'/>";
    // Long names: what the copy builds for each value is many times its stored bytes.
    std::string wideSource = "first";
    for (int i = 0; i < kWide; ++i) {
        const std::string id = "a" + std::to_string(i) + std::string(240, 'x');
        wide += "<PARAM id='" + id + "' max='10'/>";
        wideSource += ";" + id;
    }
    wide += "<GROUP id='wa' object_ids='" + wideSource +
            "' exposed='true'/><GROUP id='wb' object_ids='copied' object_aliases='first' exposed='true'/>";
    const auto copy = [](const std::string& markup, const char* script, size_t budget, double limitFactor,
                         const char* target, std::string* error, bool* stopped) {
        ScriptTest::CScriptMemoryBudgetScope scope(budget);
        HandlerTest::CHarness h;
        const bool loaded = h.Load(markup + "<ACTION type='Script' id='copy' script='" + script + "'/>");
        EXPECT_TRUE(loaded) << (h.Messages(0).empty() ? "" : h.Messages(0).front().substr(0, 300));
        auto* action = h.Find<DataModel::Objects::IConstAction>("copy");
        EXPECT_NE(action, nullptr);
        Core::CWorkClock clock;
        clock.SetLimitFactor(limitFactor);
        if (action != nullptr) {
            const Core::CWorkTurn turn(&clock);
            action->Execute();
        }
        *stopped = clock.IsStopped();
        const std::vector<std::string> errors = h.Messages(0);
        *error = errors.empty() ? "" : errors.front();
        std::string value;
        if (const auto* text = h.Find<DataModel::Objects::IConstCaptureString>(target))
            value = text->GetValue();
        else if (const auto* param = h.Find<DataModel::Objects::IConstCaptureParam>(target))
            value = std::to_string(param->GetValue());
        h.model.Clear();
        return value;
    };
    std::string error;
    bool stopped = false;
    // Nested aliases: the copy holds the text once.
    EXPECT_EQ(copy(nested,
                   "string x = &quot;x&quot;; for (int i = 0; i &lt; 10; i++) x += x; s = x; h16 = g16; "
                   "string got = t; t = got.length() == 1024 ? &quot;whole&quot; : &quot;lost&quot;;",
                   size_t{8} << 20, 1, "t", &error, &stopped),
              "whole");
    EXPECT_EQ(error, "");
    // Many values: refused at the budget by what the copy builds.
    EXPECT_EQ(copy(wide, "first = 7; wb = wa;", size_t{1} << 20, 1, "copied", &error, &stopped),
              std::to_string(0.0));
    EXPECT_NE(error.find("memory budget of 1 MB"), std::string::npos) << error;
    // The same copy in a turn far shorter than it: cut, the skin's clock stopped, nothing copied.
    EXPECT_EQ(copy(wide, "first = 7; wb = wa;", AngelScriptEngine::kDefaultScriptMemoryBudget, 0.001,
                   "copied", &error, &stopped),
              std::to_string(0.0));
    EXPECT_TRUE(stopped);
    // A few values in a turn: copied.
    EXPECT_EQ(copy(nested, "s = &quot;few&quot;; h2 = g2;", AngelScriptEngine::kDefaultScriptMemoryBudget, 1,
                   "t", &error, &stopped),
              "few");
    EXPECT_FALSE(stopped);
}

// Members a script adds to a group are charged until it removes them: adding and removing one
// a hundred thousand times goes on, adding without end stops at the budget with one message (a
// million members held some 700 MB, uncharged).
TEST(SkinScriptLimits, GroupMembersCountAgainstTheMemoryBudget)
{
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    ScriptTest::CScriptTimeLimitScope limit(60);
    HandlerTest::CHarness h;
    ASSERT_TRUE(h.Load(
        "<PARAM id='q' max='10' exposed='true'/><GROUP id='g' object_ids='q' exposed='true'/>"
        "<PARAM id='cycled' max='1' exposed='true'/>"
        "<ACTION type='Script' id='cycle' script='for (int i = 0; i &lt; 100000; i++) { "
        "if (!g.add(&quot;q&quot;, &quot;m&quot; + i)) return; g.remove(&quot;m&quot; + i); } cycled = 1;'/>"
        "<ACTION type='Script' id='grow' script='for (int i = 0; i &lt; 1000000; i++) "
        "g.add(&quot;q&quot;, &quot;m&quot; + i);'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* engine = dynamic_cast<CASAppScriptEngine*>(h.model.GetExistingScriptEngine());
    ASSERT_NE(engine, nullptr);
    const auto* charged = AngelScriptEngine::GetEngineMemoryBudget(engine->GetEngine().GetEngine());
    ASSERT_NE(charged, nullptr);
    const auto* group = h.Find<DataModel::IConstObjectsGroup>("g");
    ASSERT_NE(group, nullptr);
    h.Find<DataModel::Objects::IConstAction>("cycle")->Execute();
    EXPECT_EQ(h.Find<DataModel::Objects::IConstCaptureParam>("cycled")->GetValue(), 1.0);
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
    h.Find<DataModel::Objects::IConstAction>("grow")->Execute();
    EXPECT_NE(Orlo::TestLookups::GetObject(group->GetObjects(), "m0"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(group->GetObjects(), "m999999"), nullptr);
    EXPECT_LE(charged->GetChargedBytes(), (size_t{8} << 20) + (size_t{1} << 20));
    const std::vector<std::string> errors = h.Messages(0);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("memory budget of 8 MB"), std::string::npos) << errors[0];
    h.model.Clear();
}

// A collection item's parameter a script adds to a persistent group leaves the group when a lower
// count deletes the item, so the host's save writes the group without it, and comes back with the
// new item.
TEST(SkinScriptGroups, AMemberAScriptAddedFollowsACollectionItem)
{
    // The model's invoker deletes the removed item.
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(
        h.Parse("<COLLECTION id='col' count='1' max_count='1' exposed='true'>"
                "<PARAM id='$item_id$.p' max='10' default='3' exposed='true'/></COLLECTION>"
                "<PARAM id='q' max='10' exposed='true'/>"
                "<GROUP id='g' object_ids='q' persistent='true' exposed='true'/>"
                "<ACTION type='Script' id='join' script='g.add(&quot;col[0].p&quot;, &quot;m&quot;);'/>"))
        << testing::PrintToString(h.Messages(0));
    FindActionById(h.model.GetObjects(), "join", false)->Execute();
    auto members = [&h] {
        AppEngine::CModelState state;
        h.model.CaptureState(state, nullptr, false);
        std::vector<std::string> names;
        for (const auto& group : state.groups)
            for (const auto& param : group.value.params)
                names.push_back(std::string(group.name.GetString()) + "/" + param.name.GetString());
        return names;
    };
    EXPECT_EQ(members(), (std::vector<std::string>{"g/m", "g/q"}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        h.Param("col.count")->SetValue(0);
        h.invoker.Pump();
        EXPECT_EQ(members(), (std::vector<std::string>{"g/q"}));
        h.Param("col.count")->SetValue(1);
        h.invoker.Pump();
        EXPECT_EQ(members(), (std::vector<std::string>{"g/m", "g/q"}));
    }
    h.model.Clear();
}

// A thread a collection item's Script action starts belongs to the item: it does nothing while
// the item is retired (no line it prints, however long) and goes on when the item comes back.
TEST(SkinScriptThreads, AnItemsThreadStopsActingAtItsRetire)
{
    HandlerTest::SHandlerHarness h;
    h.folder.MakeFile("t.as", "void tick() { while (true) { Thread::Receive(2); print(\"tick\"); } }\n"
                              "void start() { Thread@ t = Thread::CreateThread(tick); t.run(); }\n");
    ASSERT_TRUE(h.Parse("<SCRIPT src='t.as'/>"
                        "<ACTION type='Script' id='flush' script='int x = 0;'/>"
                        "<COLLECTION id='col' count='1' max_count='1'>"
                        "<ACTION type='Script' id='$item_id$.go' script='start();'/></COLLECTION>"))
        << testing::PrintToString(h.Messages(0));
    // The engine's next run prints what the thread printed (to the standard output: the model has
    // no log for it).
    auto* flush = FindActionById(h.model.GetObjects(), "flush", false);
    ASSERT_NE(flush, nullptr);
    size_t printed = 0;
    testing::internal::CaptureStdout();
    const auto ticks = [&printed, flush] {
        flush->Execute();
        const std::string text = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        for (size_t at = text.find("tick"); at != std::string::npos; at = text.find("tick", at + 1))
            ++printed;
        return printed;
    };
    const auto awaitTicks = [&ticks](size_t at_least) {
        for (int i = 0; i < 4000 && ticks() < at_least; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ticks();
    };
    auto* go = FindActionById(h.model.GetObjects(), "col[0].go", false);
    ASSERT_NE(go, nullptr);
    go->Execute();
    ASSERT_GE(awaitTicks(3), 3u);
    h.Param("col.count")->SetValue(0);
    h.invoker.Pump();
    const size_t retired = ticks();
    // Many of its periods pass: it prints nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks(), retired);
    h.Param("col.count")->SetValue(1);
    h.invoker.Pump();
    EXPECT_GE(awaitTicks(retired + 3), retired + 3);
    h.model.Clear();
    h.invoker.Pump();
    testing::internal::GetCapturedStdout();
}

namespace {

// Script text of count lines, each made by line(i).
template <class F> std::string Lines(int count, F line)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += line(std::to_string(i));
    return text;
}

std::string Locals(int count)
{
    return "void many() {\n" + Lines(count, [](const std::string& i) { return "int v" + i + " = " + i + ";\n"; }) +
           "}\n";
}

std::string Switch(int cases)
{
    return "int pick(int x) { switch (x) {\n" +
           Lines(cases, [](const std::string& i) { return "case " + i + ": return " + i + ";\n"; }) +
           "} return -1; }\n";
}

struct SCompileCase
{
    const char* name;
    std::string script;
    const char* refusal; // null: the skin loads
};

void PrintTo(const SCompileCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<SCompileCase> CompileCases()
{
    return {
        {"Locals3000", Locals(3000), "The function has too many variables (the limit is 2048)"},
        {"Locals20000", Locals(20000), "The block has too many statements (the limit is 4096)"},
        {"Locals40000", Locals(40000), "The block has too many statements (the limit is 4096)"},
        {"Functions", Lines(5000, [](const std::string& i) { return "int f" + i + "(int a) { return a; }\n"; }),
         "The script has too many functions (the limit is 4096)"},
        {"MixedInMethods",
         "mixin class M {\n" + Lines(1000, [](const std::string& i) { return "int m" + i + "() { return " + i + "; }\n"; }) +
             "}\n" + Lines(6, [](const std::string& i) { return "class C" + i + " : M {}\n"; }),
         "The script has too many functions (the limit is 4096)"},
        {"Globals", Lines(17000, [](const std::string& i) { return "int g" + i + " = " + i + ";\n"; }),
         "The script has too many global variables (the limit is 16384)"},
        {"Constants",
         "enum E {\n" + Lines(17000, [](const std::string& i) { return "e" + i + " = " + i + ",\n"; }) + "e }\n",
         "The script has too many enum constants (the limit is 16384)"},
        {"Classes", Lines(2100, [](const std::string& i) { return "class C" + i + " { int x; }\n"; }),
         "The script has too many types (the limit is 2048)"},
        // Each property was checked against all before it, outside the compile's clock.
        {"Properties", "class C {\n" + Lines(60000, [](const std::string& i) { return "int p" + i + ";\n"; }) + "}\n",
         "The scripts took too long to compile"},
        {"MixedInProperties",
         "mixin class M {\n" + Lines(60000, [](const std::string& i) { return "int p" + i + ";\n"; }) +
             "}\nclass C : M {}\n",
         "The scripts took too long to compile"},
        {"HugeSwitch", Switch(5000), "The switch has too many cases (the limit is 4096)"},
        {"ManyBranches",
         "int f(int x) {\n" +
             Lines(3000, [](const std::string& i) { return "if (x == " + i + ") x++; else x--;\n"; }) +
             "return x; }\n",
         "The function has too many branches (the limit is 4096)"},
        {"Parameters",
         "void f(" + Lines(300, [](const std::string& i) { return "int p" + i + ", "; }) + "int last) {}\n",
         "Too many parameters (the limit is 256)"},
        {"NestedBlocks", "void f() {" + std::string(3000, '{') + std::string(3000, '}') + "}\n",
         "The script is nested too deeply"},
        {"NestedNamespaces", Lines(700, [](const std::string& i) { return "namespace n" + i + " {\n"; }) +
                                 std::string(700, '}'),
         "The script is nested too deeply"},
        {"Text", "void f() {}\n//" + std::string(size_t(2) << 20, 'x') + "\n",
         "the scripts are larger than 2 MB"},
        // The engine finds a namespace by a walk of all it knows: each one declared was a walk,
        // outside the compile's clock (30,000 took 12 s).
        {"Namespaces", Lines(30000, [](const std::string& i) { return "namespace n" + i + " {}\n"; }),
         "The scripts took too long to compile"},
        // An error's text past a kilobyte was printed from an argument list already read: the load
        // crashed. Its line names the whole chain.
        {"LongScopeInAnError",
         "namespace a { int x; }\nint f() { return " + Lines(400, [](const std::string&) { return "a::"; }) +
             "y; }\n",
         "a::a::y'"},
        // Within every bound, as a large skin's scripts may be.
        {"Ordinary",
         Locals(500) + Switch(300) +
             Lines(500, [](const std::string& i) { return "double g" + i + " = " + i + ";\n"; }) +
             Lines(100, [](const std::string& i) { return "class K" + i + " { int get() { return " + i + "; } }\n"; }) +
             "double total() { int s = 0; for (int i = 0; i < 300; i++) s += pick(i); return s + g499; }\n",
         nullptr},
    };
}

class SkinScriptCompile : public testing::TestWithParam<SCompileCase>
{
};

} // namespace

// A skin's scripts compile within bounds: past one, the skin is refused with the line that names
// it (the compiler's walks over a function's variables and labels grew with their square, and
// their 16-bit offsets wrapped past 32,767); scripts within them load and run as before.
TEST_P(SkinScriptCompile, IsRefusedPastItsBoundWithTheLineNamingIt)
{
    const SCompileCase& c = GetParam();
    HandlerTest::CHarness h;
    h.folder.MakeFile("big.as", c.script);
    const bool loaded = h.Load("<SCRIPT src='big.as'/>");
    std::vector<std::string> errors = h.Messages(0);
    if (c.refusal == nullptr) {
        ASSERT_TRUE(loaded) << testing::PrintToString(errors);
        auto* engine = dynamic_cast<CASAppScriptEngine*>(h.model.GetExistingScriptEngine());
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(ProxyTest::Call(engine->GetEngine(), "total"), 44850.0 + 499.0);
    } else {
        EXPECT_FALSE(loaded);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's tree compiles several times slower: the compile's second of processor
        // time may run out before a bound is met, which refuses the skin as well.
        const char* alsoRefusedBy = "The scripts took too long to compile";
#else
        const char* alsoRefusedBy = nullptr;
#endif
        const auto named = std::find_if(errors.begin(), errors.end(), [&](const std::string& line) {
            return line.find(c.refusal) != std::string::npos ||
                   (alsoRefusedBy != nullptr && line.find(alsoRefusedBy) != std::string::npos);
        });
        EXPECT_NE(named, errors.end()) << testing::PrintToString(errors);
    }
    h.model.Clear();
}

INSTANTIATE_TEST_SUITE_P(Bounds, SkinScriptCompile, testing::ValuesIn(CompileCases()),
                         [](const testing::TestParamInfo<SCompileCase>& info) { return info.param.name; });

// Whatever makes a compile slow, it stops once it has taken the time the skin's turn leaves it
// (at most a second), with the line that says so: one expression of 20,000 terms took seconds.
TEST(SkinScriptCompileTime, StopsWhenTheTurnsAllowanceIsSpent)
{
    ScriptTest::CScriptTimeLimitScope limit(0.2);
    HandlerTest::CHarness h;
    std::string sum = "int f(int x) { return 0";
    for (int i = 0; i < 20000; i++)
        sum += "+x";
    h.folder.MakeFile("long.as", sum + "; }\n");
    EXPECT_FALSE(h.Load("<SCRIPT src='long.as'/>"));
    const std::vector<std::string> errors = h.Messages(0);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find("The scripts took too long to compile") != std::string::npos;
    })) << testing::PrintToString(errors);
    h.model.Clear();
}

// A script names an object of a collection item's worker model: the items' class, declared from
// the collection's prototype, which starts no worker, has the worker's names.
TEST(SkinScriptCollections, AScriptReachesAnItemsWorkerObjects)
{
    HandlerTest::CHarness h;
    System::CThreadCallQueue skinThread;
    skinThread.BindToCurrentThread();
    AppEngine::CSkinModel model{&h.timers, &skinThread, nullptr, &h.log};
    AppEngine::CSkinModelFactory factory{&h.log, &h.parser, &model, nullptr};
    h.folder.MakeFile("w.xml", "<MODEL><PARAM id='level' max='1' default='0.5' exposed='true'/></MODEL>");
    h.folder.MakeFile("m.xml",
                      "<MODEL><COLLECTION id='c' count='2' max_count='2' exposed='true'>"
                      "<WORKER_MODEL id='$item_id$.w' src='w.xml'/></COLLECTION>"
                      "<EXPOSED_OBJECTS object_ids='c[*].w.level'/><PARAM id='sum' max='2' exposed='true'/>"
                      "<SCRIPT script=\"double add() { sum = c[0].w.level + c[1].w.level; return sum; }\"/>"
                      "</MODEL>");
    ASSERT_TRUE(factory.ParseModel((h.folder / "m.xml").c_str(), false))
        << testing::PrintToString(h.Messages(0));
    EXPECT_EQ(factory.GetWorkerContext().budget->workers, 2);
    auto* engine = dynamic_cast<CASAppScriptEngine*>(model.GetExistingScriptEngine());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(ProxyTest::Call(engine->GetEngine(), "add"), 1.0);
    model.Clear();
    skinThread.Pump();
}

// A script raising a count at every change of it, inside the count's own update: the update stops
// at the pass limit with the count reading what the items are, said once in the log.
TEST(SkinScriptCollections, ACountRaisedByItsOwnUpdateStopsAtThePassLimit)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(h.Parse(
        "<COLLECTION id='list' count='0' max_count='1000' exposed='true'>"
        "<PARAM id='$item_id$.p' max='10'/></COLLECTION>"
        "<ACTION_TRIGGER event_id='list.count.value_changed' script='list.count = list.count + 1;'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* count = h.Param("list.count");
    ASSERT_NE(count, nullptr);
    count->SetValue(1);
    h.invoker.Pump();
    const int items = int(count->GetValue());
    EXPECT_LT(items, 1000);
    EXPECT_NE(h.Param(("list[" + std::to_string(items - 1) + "].p").c_str()), nullptr);
    EXPECT_EQ(h.Param(("list[" + std::to_string(items) + "].p").c_str()), nullptr);
    int told = 0;
    for (const std::string& line : h.Messages(1))
        told += line.find("list: the count kept changing") != std::string::npos;
    EXPECT_EQ(told, 1) << testing::PrintToString(h.Messages(1));
    h.model.Clear();
    h.invoker.Pump();
}

// A count lowered inside the update of a collection in its items takes away, mid-update, the
// nested collection whose change the engine waits to see end: the engine still follows the
// counts, and scripts reach the items after the count comes back (they got an exception for good).
TEST(SkinScriptCollections, ACountLoweredInsideANestedUpdateLeavesTheItemsReachable)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(
        h.Parse("<PARAM id='seen' max='100' exposed='true'/>"
                "<COLLECTION id='a' count='2' max_count='2' exposed='true'>"
                "<PARAM id='$item_id$.p' max='10' default='7' exposed='true'/>"
                "<COLLECTION id='$item_id$.in' item_name='cell' count='0' max_count='1' exposed='true'>"
                "<PARAM id='$cell_id$.one' max='2' default='1'/>"
                "<PARAM_LINK from='$cell_id$.one' to='a.count'/></COLLECTION></COLLECTION>"
                "<ACTION type='Script' id='read' script='seen = a[0].p;'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* read = FindActionById(h.model.GetObjects(), "read", false);
    ASSERT_NE(read, nullptr);
    read->Execute();
    h.invoker.Pump();
    ASSERT_EQ(h.Param("seen")->GetValue(), 7);
    h.Param("a[1].in.count")->SetValue(1); // its cell lowers a.count to 1 as it is built
    h.invoker.Pump();
    EXPECT_EQ(h.Param("a.count")->GetValue(), 1);
    h.Param("a.count")->SetValue(0);
    h.Param("a.count")->SetValue(2);
    h.invoker.Pump();
    h.Param("seen")->SetValue(0);
    read->Execute();
    h.invoker.Pump();
    EXPECT_EQ(h.Param("seen")->GetValue(), 7) << testing::PrintToString(h.Messages(0));
    h.model.Clear();
    h.invoker.Pump();
}

namespace {

// A skin whose worker model runs scripts of its own: a timer's Script action counts up "n", and
// a change of "in" sets "out" from its value-changed script. The skin sees both through proxies.
struct WorkerScripts : testing::Test
{
    WorkerScripts() { skinThread.BindToCurrentThread(); }
    ~WorkerScripts() override
    {
        model.Clear();
        skinThread.Pump();
    }
    void Load()
    {
        h.folder.MakeFile("w.xml", "<MODEL><PARAM id='n' max='1000000' exposed='true'/>"
                                   "<PARAM id='twice' max='20' exposed='true'/>"
                                   "<PARAM id='level' max='10' exposed='true' on_value_changed_script='twice = level * 2;'/>"
                                   "<TIMER id='t' refresh_time_ms='5'/>"
                                   "<ACTION type='Script' id='step' script='n += 1;'/>"
                                   "<ACTION_TRIGGER event_id='t.elapsed' action_id='step'/></MODEL>");
        h.folder.MakeFile("m.xml", "<MODEL><WORKER_MODEL id='w' src='w.xml'/></MODEL>");
        ASSERT_TRUE(factory.ParseModel((h.folder / "m.xml").c_str(), false))
            << testing::PrintToString(h.Messages(0));
        worker = AppEngine::FindModelById(model.GetObjects(), "w", false);
        ASSERT_NE(worker, nullptr);
    }
    // Pumps the skin's thread until the proxy of id holds at least value, for a few seconds.
    double AwaitValue(const char* id, double value)
    {
        auto* param = AppEngine::FindParamById(model.GetObjects(), id, true);
        if (param == nullptr)
            return -1;
        for (int i = 0; i < 2500 && param->GetValue() < value; ++i) {
            skinThread.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return param->GetValue();
    }

    HandlerTest::CHarness h;
    System::CThreadCallQueue skinThread;
    AppEngine::CSkinModel model{&h.timers, &skinThread, nullptr, &h.log};
    AppEngine::CSkinModelFactory factory{&h.log, &h.parser, &model, nullptr};
    AppEngine::ISkinModel* worker = nullptr;
};

} // namespace

TEST_F(WorkerScripts, ATimersScriptActionRunsOnTheWorkersThread)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_GE(AwaitValue("w.n", 3), 3);
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
}

TEST_F(WorkerScripts, AParamsValueChangedScriptRunsOnTheWorkersThread)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    auto* level = AppEngine::FindParamById(model.GetObjects(), "w.level", true);
    ASSERT_NE(level, nullptr);
    level->SetValue(4);
    EXPECT_EQ(AwaitValue("w.twice", 8), 8);
    // The worker's engine went back to the skin's thread with the worker; its scripts refuse
    // there no more than anywhere: the model is cleared, and the loop's thread left no data behind.
    model.Clear();
    skinThread.Pump();
}

// A worker's script writes an import that the worker gave back (the collection item whose worker
// it imports went): the write reaches a proxy no longer in the worker's model, and the import,
// back with the item, is the same one.
TEST_F(WorkerScripts, AScriptWritesAnImportGivenBack)
{
    h.folder.MakeFile("exp.xml", "<MODEL><PARAM id='level' max='1' exposed='true'/></MODEL>");
    h.folder.MakeFile("imp.xml",
                      "<MODEL><EXPOSED_OBJECTS object_ids='solo.level;input'/>"
                      "<PARAM id='input' max='1' on_value_changed_script='solo.level = input;'/></MODEL>");
    // The item's worker has a name of its own, which the importer's scripts can spell.
    h.folder.MakeFile("m.xml", "<MODEL><COLLECTION id='col' count='1' max_count='1' exposed='true'>"
                               "<WORKER_MODEL id='solo' src='exp.xml'/></COLLECTION>"
                               "<EXPOSED_OBJECTS object_ids='solo.level;imp[0].w.input'/>"
                               "<COLLECTION id='imp' count='1' max_count='1'>"
                               "<WORKER_MODEL id='$item_id$.w' src='imp.xml' imported_models='solo'/>"
                               "</COLLECTION></MODEL>");
    ASSERT_TRUE(factory.ParseModel((h.folder / "m.xml").c_str(), false))
        << testing::PrintToString(h.Messages(0));
    auto* in = AppEngine::FindParamById(model.GetObjects(), "imp[0].w.input", true);
    auto* count = AppEngine::FindParamById(model.GetObjects(), "col.count", true);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(count, nullptr);
    in->SetValue(0.5);
    EXPECT_EQ(AwaitValue("solo.level", 0.5), 0.5);
    count->SetValue(0);
    skinThread.Pump();
    in->SetValue(0.25);
    skinThread.Pump();
    count->SetValue(1);
    in->SetValue(0.75);
    EXPECT_EQ(AwaitValue("solo.level", 0.75), 0.75);
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
}

// The skin goes while an importing worker's timer writes its import every millisecond: the
// worker's scripts stop before the import's proxies go.
TEST_F(WorkerScripts, AnImportWrittenByATimerSurvivesTheSkinsUnload)
{
    h.folder.MakeFile("exp.xml", "<MODEL><PARAM id='level' max='1' exposed='true'/></MODEL>");
    h.folder.MakeFile("imp.xml", "<MODEL><EXPOSED_OBJECTS object_ids='solo.level;n'/><PARAM id='n' max='1000000'/>"
                                 "<TIMER id='t' refresh_time_ms='1'/>"
                                 "<ACTION type='Script' id='step' script='solo.level = 1 - solo.level; n += 1;'/>"
                                 "<ACTION_TRIGGER event_id='t.elapsed' action_id='step'/></MODEL>");
    h.folder.MakeFile("m.xml", "<MODEL><COLLECTION id='col' count='1' max_count='1' exposed='true'>"
                               "<WORKER_MODEL id='solo' src='exp.xml'/></COLLECTION>"
                               "<COLLECTION id='imp' count='1' max_count='1'>"
                               "<WORKER_MODEL id='$item_id$.w' src='imp.xml' imported_models='solo'/>"
                               "</COLLECTION><EXPOSED_OBJECTS object_ids='solo.level;imp[0].w.n'/></MODEL>");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(factory.ParseModel((h.folder / "m.xml").c_str(), false))
            << testing::PrintToString(h.Messages(0));
        EXPECT_GE(AwaitValue("imp[0].w.n", 2), 2);
        model.Clear();
        skinThread.Pump();
    }
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
}

namespace {

// Workers built in a skin's scope, as a skin's load builds them: each collection item's worker is
// a member of its item's scope, and the end of the skin's scope (the unload's first step) stops
// every worker before the model is cleared.
struct ScopedWorkerScripts : WorkerScripts
{
    ~ScopedWorkerScripts() override { skin.End(); }
    bool Parse(const char* file)
    {
        const Core::CBuildingScope building(&skin);
        return factory.ParseModel((h.folder / file).c_str(), false);
    }
    // Lets what is on its way arrive, then whether the proxy of a worker's counter stays put.
    bool Stays(DataModel::Objects::ICaptureParam& counter)
    {
        skinThread.Pump();
        const double before = counter.GetValue();
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            skinThread.Pump();
        }
        return counter.GetValue() == before;
    }

    Core::CScope skin;
};

} // namespace

TEST_F(ScopedWorkerScripts, AnItemsWorkerStopsWhenItsItemRetiresAndRunsAgainAtTheRevive)
{
    h.folder.MakeFile("w.xml", TestDocuments::CountingWorker({}));
    h.folder.MakeFile("m.xml", "<MODEL><COLLECTION id='col' count='1' max_count='1'>"
                               "<WORKER_MODEL id='$item_id$.w' src='w.xml'/></COLLECTION>"
                               "<EXPOSED_OBJECTS object_ids='col[0].w.n'/></MODEL>");
    ASSERT_TRUE(Parse("m.xml")) << testing::PrintToString(h.Messages(0));
    auto* n = AppEngine::FindParamById(model.GetObjects(), "col[0].w.n", true);
    auto* count = AppEngine::FindParamById(model.GetObjects(), "col.count", true);
    ASSERT_NE(n, nullptr);
    ASSERT_NE(count, nullptr);
    ASSERT_GE(AwaitValue("col[0].w.n", 2), 2);
    count->SetValue(0);
    EXPECT_TRUE(Stays(*n));
    const double stopped = n->GetValue();
    count->SetValue(1);
    EXPECT_GT(AwaitValue("col[0].w.n", stopped + 2), stopped + 1);
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
}

// The end of the skin's scope stops every worker for good, while all it imports still lives.
TEST_F(ScopedWorkerScripts, TheSkinsEndStopsEveryWorkerBeforeTheModelGoes)
{
    h.folder.MakeFile("w.xml", TestDocuments::CountingWorker({}));
    h.folder.MakeFile("m.xml", "<MODEL><WORKER_MODEL id='w' src='w.xml'/></MODEL>");
    ASSERT_TRUE(Parse("m.xml")) << testing::PrintToString(h.Messages(0));
    auto* n = AppEngine::FindParamById(model.GetObjects(), "w.n", true);
    ASSERT_NE(n, nullptr);
    ASSERT_GE(AwaitValue("w.n", 2), 2);
    skin.End();
    EXPECT_TRUE(Stays(*n));
}

// A worker's timer script waits in a command line that does not end (a call that uses no processor
// time, which no time limit sees): the skin's end waits for it no longer than its bound (set here
// as spent), stops the worker's scripts, which ends the command, and the run stops there, before
// its next statement; the unload then goes whole.
TEST_F(ScopedWorkerScripts, TheSkinsEndStopsAWorkerHeldInACommandLineAfterItsBound)
{
    const std::string started = h.folder / "started";
    h.folder.MakeFile("w.xml", "<MODEL><PARAM id='after' max='1' exposed='true'/>"
                               "<TIMER id='t' refresh_time_ms='10'/>"
                               "<ACTION type='Script' id='hold' script='system(\"touch " +
                                   started +
                                   "; exec sleep 1000\"); after = 1;'/>"
                                   "<ACTION_TRIGGER event_id='t.elapsed' action_id='hold'/></MODEL>");
    h.folder.MakeFile("m.xml", "<MODEL><WORKER_MODEL id='w' src='w.xml'/></MODEL>");
    AngelScriptEngine::SetScriptSystemCallsAllowed(true);
    ASSERT_TRUE(Parse("m.xml")) << testing::PrintToString(h.Messages(0));
    for (int i = 0; i < 5000 && !std::filesystem::exists(started); ++i) {
        skinThread.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(std::filesystem::exists(started));
    const uint64_t before = AppEngine::CWorkerSkinModel::GetEndWaitsRunOut();
    {
        const System::CSyncCallDeadline spent(0);
        skin.End();
    }
    EXPECT_EQ(AppEngine::CWorkerSkinModel::GetEndWaitsRunOut(), before + 1);
    auto* after = AppEngine::FindParamById(model.GetObjects(), "w.after", true);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetValue(), 0.0);
    model.Clear();
    skinThread.Pump();
    AngelScriptEngine::SetScriptSystemCallsAllowed(false);
}

// Items' workers write every millisecond their own counter and those of the workers they import
// (an import names a worker built before it, so each later worker imports all the earlier ones):
// the unload stops them all before any proxy, import or model is taken apart.
TEST_F(ScopedWorkerScripts, WorkersWritingEachOthersImportsUnloadCleanly)
{
    h.folder.MakeFile("a.xml", TestDocuments::CountingWorker({}));
    h.folder.MakeFile("b.xml", TestDocuments::CountingWorker({"a"}));
    h.folder.MakeFile("c.xml", TestDocuments::CountingWorker({"a", "b"}));
    h.folder.MakeFile("m.xml", std::string("<MODEL>") + TestDocuments::kThreeImportingWorkers + "</MODEL>");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        skin.Reopen();
        ASSERT_TRUE(Parse("m.xml")) << testing::PrintToString(h.Messages(0));
        EXPECT_GE(AwaitValue("a.n", 8), 8);
        EXPECT_GE(AwaitValue("b.n", 4), 4);
        EXPECT_GE(AwaitValue("c.n", 2), 2);
        skin.End();
        model.Clear();
        skinThread.Pump();
    }
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
}
