#include "scripting/proxies/collection_proxies.h"

#include <gtest/gtest.h>

#include <angelscript.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "appengine/model/model_lookup.h"
#include "core/message_log.h"
#include "core/thread_invoker.h"
#include "scripting/as_engine.h"
#include "scripting/proxies/app_script_engine.h"
#include "scripting/proxies/proxy_types.h"
#include "scripting/proxies/value_proxies.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/scripting/proxies/proxy_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngineAngelScript;
using namespace AngelScript;
using ProxyTest::Call;

namespace {

// The script engine of a model document parsed by the real parser, factory and handlers; null,
// with the document's errors reported, when the document fails.
CASAppScriptEngine* ParseScripted(FactoryTest::TModelHarness<>& harness, const char* document)
{
    if (!harness.Parse(document, false)) {
        ADD_FAILURE() << testing::PrintToString(harness.Messages(0));
        return nullptr;
    }
    return dynamic_cast<CASAppScriptEngine*>(harness.model.GetExistingScriptEngine());
}

// A collection of parameters in a model parsed by the real parser, factory and handlers.
struct ModelCollection : testing::Test
{
    ModelCollection()
    {
        parsed = harness.Parse(R"(<MODEL>
  <COLLECTION id='presets' count='3' max_count='8' exposed='true'>
    <PARAM id='$item_id$.gain' max='10' exposed='true'/>
  </COLLECTION>
  <SCRIPT script="
Ol::Param@ kept;
double outOfBounds() { try { double x = presets[3].gain; return x; } catch { return -1; } return 0; }
double write() { presets[1].gain = 5; presets[0].gain += 1; return presets[1].gain; }
double keep() { @kept = presets[2].gain; return kept; }
double useKept() { try { kept += 1; return kept; } catch { return -1; } return 0; }
double fourth() { presets[4].gain = 7; return presets[4].gain; }
"/>
</MODEL>)",
                               false);
        engine = dynamic_cast<CASAppScriptEngine*>(harness.model.GetExistingScriptEngine());
    }
    ~ModelCollection() override { harness.model.Clear(); }

    double Run(const char* name) { return Call(engine->GetEngine(), name); }
    double Gain(int index)
    {
        const std::string id = "presets[" + std::to_string(index) + "].gain";
        auto* param = Runtime::GetTypedObject<DataModel::Objects::IConstCaptureParam>(
            harness.model.GetObjects(), id.c_str(), nullptr, "parameter");
        return param ? param->GetValue() : std::numeric_limits<double>::quiet_NaN();
    }
    DataModel::ICollection* Collection()
    {
        return dynamic_cast<DataModel::ICollection*>(
            AppEngine::FindConstCollectionById(harness.model.GetObjects(), "presets", false));
    }

    FactoryTest::TModelHarness<> harness;
    bool parsed = false;
    CASAppScriptEngine* engine = nullptr;
};

} // namespace

TEST_F(ModelCollection, ElementsAreIndexedAndFollowTheCount)
{
    ASSERT_TRUE(parsed) << testing::PrintToString(harness.Messages(0));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(Run("outOfBounds"), -1.0);
    EXPECT_EQ(Run("write"), 5.0);
    EXPECT_EQ(Gain(1), 5.0);
    EXPECT_EQ(Gain(0), 1.0);
    EXPECT_EQ(Run("keep"), 0.0);

    // Shrinking drops element 2: the script's handle stays valid and reports the dead object.
    ASSERT_NE(Collection(), nullptr);
    Collection()->SetCount(1);
    EXPECT_EQ(Run("useKept"), -1.0);
    EXPECT_TRUE(std::isnan(Run("write"))); // index 1 is out of bounds now

    // Growing builds the new elements from the model's new objects.
    Collection()->SetCount(5);
    EXPECT_EQ(Run("fourth"), 7.0);
    EXPECT_EQ(Gain(4), 7.0);
    EXPECT_EQ(Run("useKept"), -1.0);
}

// Collections whose counts follow one parameter: the script's tree is brought up to date once,
// when a script next reaches an element, and only under the collections that changed. Rebuilt
// whole at every collection's change, a script made the change cost the collections times the
// dictionary (1,000 collections: 31 s, against 1.2 s without the script).
TEST(ModelCollectionElements, CountsThatFollowOneChangeRefreshTheTreeOnce)
{
    constexpr int kCollections = 20;
    FactoryTest::TModelHarness<> harness;
    std::string document = "<MODEL><PARAM id='n' max='4' default='1' exposed='true'/>";
    for (int i = 0; i < kCollections; ++i) {
        const std::string id = "c" + std::to_string(i);
        document += "<COLLECTION id='" + id + "' count='1' max_count='4' exposed='true'>"
                    "<PARAM id='$item_id$.gain' max='10' default='$item_index$' exposed='true'/></COLLECTION>"
                    "<PARAM_LINK from='n' to='" + id + ".count'/>";
    }
    document += "<SCRIPT script=\"double last() { return c" + std::to_string(kCollections - 1) +
                "[2].gain; } double first() { return c0[1].gain; }\"/></MODEL>";
    auto* engine = ParseScripted(harness, document.c_str());
    ASSERT_NE(engine, nullptr);
    auto* n = Runtime::GetTypedObject<DataModel::Objects::ICaptureParam>(harness.model.GetObjects(), "n", nullptr,
                                                                           "parameter");
    ASSERT_NE(n, nullptr);
    const int before = engine->GetTreeRefreshCount();
    n->SetValue(3);
    EXPECT_EQ(engine->GetTreeRefreshCount(), before);
    EXPECT_EQ(Call(engine->GetEngine(), "last"), 2.0);
    EXPECT_EQ(Call(engine->GetEngine(), "first"), 1.0);
    EXPECT_EQ(engine->GetTreeRefreshCount(), before + 1);
    // A smaller count drops the elements at once, and the tree follows in one refresh again.
    n->SetValue(2);
    EXPECT_TRUE(std::isnan(Call(engine->GetEngine(), "last")));
    EXPECT_EQ(Call(engine->GetEngine(), "first"), 1.0);
    EXPECT_EQ(engine->GetTreeRefreshCount(), before + 2);
    harness.model.Clear();
}

TEST(ModelCollectionElements, EachElementIsLaidOutAsTheDeclaredElementClass)
{
    // Compiled while the count is 0: the element class comes from the one object named like an
    // element, list[0].b, while the items hold a string "a" (list[0].a comes before list[0].b).
    FactoryTest::TModelHarness<> harness;
    auto* engine = ParseScripted(harness, R"(<MODEL>
  <COLLECTION id='list' count='0' max_count='8' exposed='true'>
    <STRING id='$item_id$.a' default='text' exposed='true'/>
  </COLLECTION>
  <PARAM id='list[0].b' max='10' default='3' exposed='true'/>
  <SCRIPT script="
double first() { return list[0].b; }
double second() { try { double x = list[1].b; return x; } catch { return -1; } return 0; }
"/>
</MODEL>)");
    ASSERT_NE(engine, nullptr);
    auto* collection = dynamic_cast<DataModel::ICollection*>(
        AppEngine::FindConstCollectionById(harness.model.GetObjects(), "list", false));
    ASSERT_NE(collection, nullptr);
    collection->SetCount(2);

    // Element 0 reads its own "b"; element 1 has none, and reading it is a script error.
    EXPECT_EQ(Call(engine->GetEngine(), "first"), 3.0);
    EXPECT_EQ(Call(engine->GetEngine(), "second"), -1.0);
    harness.model.Clear();
}

namespace {

// An invoker that queues what other threads post and runs it when asked.
class CQueueInvoker final : public System::IThreadInvoker
{
public:
    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override
    {
        command->Execute();
        if (takeOwnership)
            delete command;
        return true;
    }
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({command, takeOwnership});
        return true;
    }
    bool IsInvokerThread() override { return std::this_thread::get_id() == m_thread; }
    void RunQueued()
    {
        std::deque<std::pair<Core::ICommand*, bool>> queue;
        {
            std::lock_guard lock(m_mutex);
            queue.swap(m_queue);
        }
        for (auto [command, owned] : queue) {
            command->Execute();
            if (owned)
                delete command;
        }
    }
    ~CQueueInvoker() override
    {
        for (auto [command, owned] : m_queue)
            if (owned)
                delete command;
    }

private:
    std::mutex m_mutex;
    std::deque<std::pair<Core::ICommand*, bool>> m_queue;
    std::thread::id m_thread = std::this_thread::get_id();
};

// An event as the global "Ol::Event ev" of an engine with the base types.
struct EventProxy : testing::Test
{
    EventProxy()
    {
        engine.Init(nullptr, true, false);
        RegisterBaseProxyTypes(engine.GetEngine());
        void* block = CASProxyTree::AllocateBlock(GetKindProxyLength(kEventKind));
        tree->AddBlock(block);
        proxy = new (block) CASEventProviderProxy(*tree, engine.GetEngine(), &event, &invoker);
        engine.GetEngine()->RegisterGlobalProperty("Ol::Event ev", proxy);
    }
    ~EventProxy() override
    {
        if (tree)
            tree->Release();
        engine.Reset();
    }

    bool Compiles(const char* code)
    {
        CoreUtilities::CMemMessageLog log;
        return engine.AddScriptCode("t", code, &log) && engine.Build(&log);
    }
    int Global(const char* name)
    {
        asIScriptModule* module = engine.GetModule();
        return *static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
    }

    AngelScriptEngine::CASEngine engine;
    Core::CEventProvider event;
    CQueueInvoker invoker;
    CASProxyTree* tree = new CASProxyTree(1);
    CASEventProviderProxy* proxy = nullptr;
};

} // namespace

TEST_F(EventProxy, CallbacksAttachAndDetach)
{
    ASSERT_TRUE(Compiles(R"(
int runs = 0; int aRuns = 0; int bRuns = 0; int selfRuns = 0;
class Counter { int n = 0; void Hit() { n++; } }
Counter a; Counter b;
void f() { runs++; }
void once() { selfRuns++; ev -= once; }
double twice() { ev += f; ev += f; return 0; }
double dropOne() { ev -= f; return 0; }
double delegates() { ev += Ol::CallbackFunc(a.Hit); ev += Ol::CallbackFunc(b.Hit); ev -= Ol::CallbackFunc(a.Hit); return 0; }
double counts() { return a.n * 10 + b.n; }
double selfDetaching() { ev += once; return 0; }
)"));
    Call(engine, "twice");
    event.Notify();
    EXPECT_EQ(Global("runs"), 2);
    Call(engine, "dropOne");
    event.Notify();
    EXPECT_EQ(Global("runs"), 3);
    Call(engine, "dropOne");
    EXPECT_EQ(proxy->GetCallbackCount(), 0u);
    event.Notify(); // disconnected
    EXPECT_EQ(Global("runs"), 3);

    // Delegates of two objects are different callbacks.
    Call(engine, "delegates");
    event.Notify();
    EXPECT_EQ(Call(engine, "counts"), 1.0);

    // A callback detaching itself while the list is walked.
    Call(engine, "selfDetaching");
    event.Notify();
    event.Notify();
    EXPECT_EQ(Global("selfRuns"), 1);
}

TEST_F(EventProxy, FiringsOfOtherThreadsRunOnTheEnginesThread)
{
    ASSERT_TRUE(Compiles(R"(
int runs = 0;
void f() { runs++; }
double attach() { ev += f; return 0; }
)"));
    Call(engine, "attach");
    std::thread([this] { event.Notify(); }).join();
    EXPECT_EQ(Global("runs"), 0); // posted, not run there
    invoker.RunQueued();
    EXPECT_EQ(Global("runs"), 1);

    // A posting that arrives after the proxy was detached runs nothing.
    std::thread([this] { event.Notify(); }).join();
    tree->InvalidateAll();
    invoker.RunQueued();
    EXPECT_EQ(Global("runs"), 1);
}

// A script that fires the event while it runs: its callbacks run nested in the same context and
// the outer script goes on with its own state, also when a callback raises an exception or fires
// the event again.
TEST_F(EventProxy, CallbacksRunNestedInARunningScript)
{
    engine.GetEngine()->RegisterGlobalFunction(
        "void fire()", asFUNCTION(+[](asIScriptGeneric* generic) {
            static_cast<Core::CEventProvider*>(generic->GetAuxiliary())->Notify();
        }),
        asCALL_GENERIC, &event);
    ASSERT_TRUE(Compiles(R"(
int runs = 0;
void f() { runs++; }
void again() { runs += 10; fire(); }
void thrower() { runs += 100; array<int> a; a[3] = 1; runs += 1000; }
double plain() { ev += f; int local = 7; fire(); fire(); ev -= f; return local * 1000 + runs; }
double nestedFiring() { runs = 0; ev += again; fire(); ev -= again; return runs; }
double throwing() { runs = 0; ev += thrower; ev += f; double kept = 5; fire(); ev -= thrower; ev -= f; return kept * 1000 + runs; }
)"));
    const struct
    {
        const char* function;
        double result;
    } cases[] = {
        {"plain", 7002.0},
        {"nestedFiring", 10.0}, // the running listener is not run again
        {"throwing", 5101.0},   // the exception ends only its callback
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call(engine, c.function), c.result) << c.function;
        EXPECT_EQ(asGetActiveContext(), nullptr) << c.function;
    }
    EXPECT_EQ(proxy->GetCallbackCount(), 0u);
}

// A callback whose run drops the last reference to the event's tree (a collection shrinking
// under its element): the proxy goes while the callbacks are walked, and the rest are not run.
TEST_F(EventProxy, ACallbackMayDestroyTheProxy)
{
    engine.GetEngine()->RegisterGlobalFunction(
        "void dropTree()", asFUNCTION(+[](asIScriptGeneric* generic) {
            auto* self = static_cast<EventProxy*>(generic->GetAuxiliary());
            self->tree->InvalidateAll();
            std::exchange(self->tree, nullptr)->Release();
        }),
        asCALL_GENERIC, this);
    ASSERT_TRUE(Compiles(R"(
int runs = 0;
void drop() { runs++; dropTree(); }
void f() { runs += 10; }
double attach() { ev += drop; ev += f; return 0; }
)"));
    Call(engine, "attach");
    event.Notify();
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(Global("runs"), 1);
    event.Notify(); // the destroyed proxy left the event
    EXPECT_EQ(Global("runs"), 1);
}

TEST_F(EventProxy, ADetachedEventReportsAndReleasesTheCallback)
{
    ASSERT_TRUE(Compiles(R"(
void f() {}
double attach() { try { ev += f; } catch { return -1; } return 0; }
)"));
    tree->InvalidateAll();
    EXPECT_EQ(Call(engine, "attach"), -1.0); // LSan: the callback's reference went
}

TEST(GroupProxy, AliasesKeysAndEdits)
{
    FactoryTest::TModelHarness<> harness;
    auto* engine = ParseScripted(harness, R"(<MODEL>
  <PARAM id='gain' max='10' exposed='true'/>
  <PARAM id='q' max='10' exposed='true'/>
  <GROUP id='fx' object_ids='gain' exposed='true'/>
  <GROUP id='outer' object_ids='fx' exposed='true'/>
  <GROUP id='other' object_ids='q' object_aliases='gain' exposed='true'/>
  <!-- fx may not go into itself, nor into a group that holds it: saving would never end -->
  <SCRIPT script="
double keys() { return fx.getKeys().length(); }
double viaAlias() { Ol::Param@ p = cast&lt;Ol::Param&gt;(fx[&quot;gain&quot;]); p = 3; return p; }
double missing() { return (fx[&quot;nothing&quot;] is null ? 1 : 0) + (fx[&quot;&quot;] is null ? 10 : 0); }
double adds() {
  double r = 0;
  if (fx.add(&quot;q&quot;, &quot;q1&quot;)) r += 1;
  if (!fx.add(&quot;missing&quot;, &quot;&quot;)) r += 10;
  if (!fx.add(&quot;&quot;, &quot;&quot;)) r += 100;
  if (!fx.add(&quot;fx&quot;, &quot;&quot;)) r += 1000;
  if (!fx.add(&quot;outer&quot;, &quot;&quot;)) r += 10000;
  if (cast&lt;Ol::Param&gt;(fx[&quot;q1&quot;]) is cast&lt;Ol::Param&gt;(getObjectById(&quot;q&quot;))) r += 100000;
  return r;
}
double saveLoad() { gain = 3; dictionary d; if (!fx.SaveTo(d)) return -1; gain = 9; fx.LoadFrom(d); return gain; }
double copy() { q = 1; gain = 4; other = fx; return q; }
double removes() { fx.remove(&quot;q1&quot;); fx.remove(&quot;&quot;); return fx.getKeys().length(); }
"/>
</MODEL>)");
    ASSERT_NE(engine, nullptr);
    AngelScriptEngine::CASEngine& script = engine->GetEngine();
    EXPECT_EQ(Call(script, "keys"), 1.0);
    EXPECT_EQ(Call(script, "viaAlias"), 3.0);
    EXPECT_EQ(Call(script, "missing"), 11.0);
    EXPECT_EQ(Call(script, "adds"), 111111.0);
    EXPECT_EQ(Call(script, "keys"), 2.0);
    EXPECT_EQ(Call(script, "removes"), 1.0);
    EXPECT_EQ(Call(script, "saveLoad"), 3.0);
    EXPECT_EQ(Call(script, "copy"), 4.0);
    harness.model.Clear();
}
