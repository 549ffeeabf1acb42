#include "appengine/model/model_root_handlers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/model_exposure.h"
#include "appengine/model/worker_skin_model.h"
#include "appengine/skin/element_budget.h"
#include "core/scope_tree.h"
#include "datamodel/param_capture.h"
#include "system/thread_invokers.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/appengine/model/script_engine_doubles.h"
#include "tests/datamodel/proxies/proxy_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::ICaptureParam;

namespace {

std::vector<std::string> Starting(const ScriptEngineDoubles::Journal& journal, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const auto& line : journal)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

struct ModelRoot : testing::Test, FactoryTest::TModelHarness<>
{
    ModelRoot() { model.SetScriptEngineFactory(&engines); }
    ~ModelRoot() override { model.Clear(); }

    ScriptEngineDoubles::CFakeScriptEngine* Engine()
    {
        return dynamic_cast<ScriptEngineDoubles::CFakeScriptEngine*>(model.GetExistingScriptEngine());
    }

    ScriptEngineDoubles::Journal journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory engines{journal};
};

} // namespace

TEST_F(ModelRoot, ScriptSectionsAreNamedAfterTheirFileAndCounted)
{
    folder.MakeFile("lib.as", "void f() {}");
    folder.MakeFile("pre.as", "int x = $COUNT$;");
    const std::string document = folder / "m.xml";
    ASSERT_TRUE(Parse(R"(<MODEL>
  <VARIABLE id="COUNT" value="3"/>
  <SCRIPT script="int a;"/>
  <SCRIPT src="lib.as" script="int b;"/>
  <SCRIPT src="lib.as"/>
  <SCRIPT src="pre.as" preprocess="true"/>
  <SCRIPT src="" script=""/>
</MODEL>)",
                      false));
    ASSERT_NE(Engine(), nullptr);
    EXPECT_EQ(Starting(journal, "Add"), (std::vector<std::string>{
                                            "AddScriptCode " + document + "#1",
                                            "AddScriptCode " + document + "#2",
                                            "AddScriptFile " + std::string(folder / "lib.as"),
                                            "AddScriptCode " + std::string(folder / "pre.as") + "#1",
                                        }));
    EXPECT_EQ(Engine()->codes, (std::vector<std::string>{"int a;", "int b;", "int x = 3;"}));
    // The build compiled them.
    EXPECT_EQ(Starting(journal, "Build"), std::vector<std::string>{"Build"});
}

TEST_F(ModelRoot, ScriptFailuresAreReported)
{
    const struct
    {
        const char* element;
        bool withEngine;
        int kind;
        std::string message;
        bool elementFails = true;
    } cases[] = {
        {R"(<SCRIPT requires="a"/>)", true, 0, "SCRIPT: missing mandatory src attribute."},
        {R"(<SCRIPT script="int a;"/>)", false, 1, "SCRIPT: current engine does not supports scripts."},
        // Said, and the document goes on without it.
        {R"(<SCRIPT src="missing.as" preprocess="1"/>)", true, 0,
         "Failed to open file '" + std::string(folder / "missing.as") + "'", false},
        // The script's folder becomes one its code may read: it must be the skin's.
        {R"(<SCRIPT src="/etc/passwd"/>)", true, 0,
         "SCRIPT: '/etc/passwd' lies outside the skin's folder; not read"},
        {R"(<SCRIPT_OBJECT_CLASS object_id="a" class_name="C"/>)", false, 1,
         "SCRIPT_OBJECT_CLASS: current engine does not supports scripts."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        log.Clear();
        model.Clear();
        model.SetScriptEngineFactory(c.withEngine ? &engines : nullptr);
        EXPECT_EQ(Parse(std::string("<MODEL>") + c.element + "</MODEL>", false), !c.elementFails);
        std::vector<std::string> messages = Messages(c.kind);
        if (c.kind == 0 && !messages.empty() && messages.back() == "Fatal error: model parsing failed")
            messages.pop_back();
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
}

// A script file's text counts in the skin's text budget, every time an element names it.
TEST_F(ModelRoot, ScriptFilesCountInTheTextBudget)
{
    folder.MakeFile("big.as", "// " + std::string(300 << 10, 'x') + "\n");
    CSkinElementAccount account;
    account.Open(std::make_shared<CSkinElementBudget>(10000, 1 << 20));
    parser.SetElementAccount(&account);
    std::string body;
    for (int i = 0; i < 5; ++i)
        body += i % 2 ? R"(<SCRIPT src="big.as"/>)" : R"(<SCRIPT src="big.as" preprocess="true"/>)";
    EXPECT_FALSE(Parse("<MODEL>" + body + "</MODEL>", false));
    EXPECT_EQ(Starting(journal, "Add").size(), 3u);
    const std::vector<std::string> errors = Messages(0);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().rfind("SCRIPT: the skin makes more than 1 MiB of text", 0), 0u)
        << errors.front();
    parser.SetElementAccount(nullptr);
}

TEST_F(ModelRoot, ScriptObjectClassGoesToTheEngine)
{
    ASSERT_TRUE(Parse(R"(<MODEL><SCRIPT_OBJECT_CLASS object_id="knob" class_name="Knob"/></MODEL>)", false));
    EXPECT_EQ(Starting(journal, "SetObjectClass"), std::vector<std::string>{"SetObjectClass knob Knob"});
}

TEST_F(ModelRoot, PersistentAndExposedLists)
{
    for (const char* id : {"a", "b", "c"})
        model.AddParam(id, new CCaptureParam, nullptr, 1);
    ASSERT_TRUE(Parse(R"(<MODEL>
  <PERSISTENT_OBJECTS param_ids="a" object_ids="b"/>
  <EXPOSED_OBJECTS object_ids="c;b"/>
</MODEL>)",
                      false));
    EXPECT_NE(Orlo::TestLookups::GetObject(model.GetPersistentObjects(), "a"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetPersistentObjects(), "b"), nullptr); // "param_ids" wins
    EXPECT_NE(Orlo::TestLookups::GetObject(model.GetExposedObjects(), "c"), nullptr);
    EXPECT_NE(Orlo::TestLookups::GetObject(model.GetExposedObjects(), "b"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetExposedObjects(), "a"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Worker models

namespace {

// A skin model on the test's own thread (pumped by the test) that builds worker models.
struct WorkerModels : testing::Test
{
    WorkerModels() { skinThread.BindToCurrentThread(); }
    ~WorkerModels() override
    {
        model.Clear();
        skinThread.Pump();
    }

    bool Parse(const std::string& body)
    {
        folder.MakeFile("m.xml", body);
        return factory.ParseModel((folder / "m.xml").c_str(), false);
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> texts;
        for (const auto& entry : log.GetEntries())
            if (entry.kind == 0)
                texts.emplace_back(entry.text.GetString());
        return texts;
    }
    ISkinModel* FindModel(const char* id) { return FindModelById(model.GetObjects(), id, false); }
    static std::string ImportMissing(const std::string& id)
    {
        return "cannot create worker model, the model '" + id +
               "' it imports does not exist when it is built (a collection item's worker is built after the "
               "document's elements: a worker in an item of a later collection may import it)";
    }

    CTempFolder folder;
    CoreUtilities::CMemMessageLog log;
    System::CThreadCallQueue skinThread;
    CSkinParser parser{&log};
    CSkinModel model{nullptr, &skinThread, nullptr, &log};
    CSkinModelFactory factory{&log, &parser, &model, nullptr};
};

} // namespace

TEST_F(WorkerModels, AWorkerRunsOnItsThreadAndIsReachedThroughProxies)
{
    folder.MakeFile("meter.xml", R"(<MODEL><EXPOSED_OBJECTS object_ids="alive"/></MODEL>)");
    ASSERT_TRUE(Parse(R"(<MODEL><WORKER_MODEL id="meter" src="meter.xml"/></MODEL>)"));
    EXPECT_TRUE(Errors().empty());
    ISkinModel* worker = FindModel("meter");
    ASSERT_NE(worker, nullptr);
    auto* loop = dynamic_cast<System::CMessageLoop*>(worker->GetThreadInvoker());
    ASSERT_NE(loop, nullptr);
    EXPECT_FALSE(loop->IsInvokerThread());

    // The main build's post-build step enabled the worker on its own thread.
    bool enabled = false;
    Tests::RunOn(*loop, [&] { enabled = worker->IsEnabled(); });
    EXPECT_TRUE(enabled);

    auto* alive = FindParamById(model.GetObjects(), "meter.alive", true);
    ASSERT_NE(alive, nullptr);
    alive->SetValue(0.0);
    Tests::RunOn(*loop, [&] { enabled = worker->IsEnabled(); });
    EXPECT_FALSE(enabled);
    skinThread.Pump();
}

TEST_F(WorkerModels, TheSkinWritesAWorkersParameterOnTheWorkersThread)
{
    folder.MakeFile("dsp.xml", R"(<MODEL><PARAM id="level" max="1" default="0.25" exposed="true"/></MODEL>)");
    ASSERT_TRUE(Parse(R"(<MODEL><WORKER_MODEL id="dsp" src="dsp.xml"/></MODEL>)"));
    ISkinModel* worker = FindModel("dsp");
    ASSERT_NE(worker, nullptr);
    auto* loop = dynamic_cast<System::CMessageLoop*>(worker->GetThreadInvoker());
    ASSERT_NE(loop, nullptr);
    ICaptureParam* proxy = FindParamById(model.GetObjects(), "dsp.level", true);
    ASSERT_NE(proxy, nullptr);
    proxy->SetValue(0.75);
    double seen = 0.0;
    bool onLoop = false;
    Tests::RunOn(*loop, [&] {
        ICaptureParam* level = FindParamById(worker->GetObjects(), "level", true);
        seen = level ? level->GetValue() : -1.0;
        onLoop = loop->IsInvokerThread();
    });
    EXPECT_EQ(seen, 0.75);
    EXPECT_TRUE(onLoop);
    skinThread.Pump();
}

TEST_F(WorkerModels, MetadataItemsOfAWorkersParameterLiveThroughItsDescriptionChanges)
{
    // The skin reads the worker parameter's lock switch through its proxy's description.
    folder.MakeFile("dsp.xml", R"(<MODEL><PARAM id="level" max="1" locked="false" exposed="true"/></MODEL>)");
    ASSERT_TRUE(Parse(R"(<MODEL><WORKER_MODEL id="dsp" src="dsp.xml"/><PARAM id="copy" max="1"/>)"
                      R"(<PARAM_LINK from="dsp.level.meta.locked" to="copy" enabled="true"/></MODEL>)"));
    ISkinModel* worker = FindModel("dsp");
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(FindParamById(model.GetObjects(), "dsp.level.meta.locked", false), nullptr);
    Tests::RunOn(*worker->GetThreadInvoker(), [&] {
        auto* level = dynamic_cast<CCaptureParam*>(FindParamById(worker->GetObjects(), "level", true));
        ASSERT_NE(level, nullptr);
        level->GetEditableInfo().SetMax(2);
    });
    skinThread.Pump();
    EXPECT_EQ(FindParamById(model.GetObjects(), "dsp.level", true)->GetInfo().GetMax(), 2);
    EXPECT_EQ(FindParamById(model.GetObjects(), "dsp.level.meta.locked", false)->GetValue(), 0);
}

TEST_F(WorkerModels, AWorkerImportsModelsOfTheSkin)
{
    CCaptureParam gain;
    CSkinModel host(nullptr, &skinThread, nullptr, nullptr);
    host.SetName("host");
    host.AddParam("gain", &gain, nullptr, 0);
    host.AddExposedObject("gain", nullptr);
    ASSERT_TRUE(ExposeModel(model, host, nullptr));

    // The worker's document links an imported object: it is there when the document is linked.
    folder.MakeFile("w.xml", R"(<MODEL><EXPOSED_OBJECTS object_ids="host.gain"/><PARAM id="level"/>)"
                             R"(<PARAM_LINK from="host.gain" to="level"/></MODEL>)");
    ASSERT_TRUE(Parse(R"(<MODEL><WORKER_MODEL id="w" src="w.xml" imported_models="host"/></MODEL>)"));
    EXPECT_TRUE(Errors().empty());
    ISkinModel* worker = FindModel("w");
    ASSERT_NE(worker, nullptr);
    bool imported = false;
    Tests::RunOn(*worker->GetThreadInvoker(),
                 [&] { imported = FindParamById(worker->GetObjects(), "host.gain", false) != nullptr; });
    EXPECT_TRUE(imported);
    // Not passed on: a proxy of the worker's proxy would outlive an import taken back.
    EXPECT_EQ(FindParamById(model.GetObjects(), "w.host.gain", false), nullptr);

    log.Clear();
    EXPECT_FALSE(Parse(R"(<MODEL><WORKER_MODEL id="v" src="w.xml" imported_models="host;nobody"/></MODEL>)"));
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{"nobody: Unknown identifier (object does not exist).",
                                        ImportMissing("nobody"), "Fatal error: model parsing failed"}));
    EXPECT_EQ(FindModel("v"), nullptr);
    model.Clear();
    skinThread.Pump();
}

// A collection item's worker does not exist yet when the document's own workers are built: one
// importing it fails the load, saying why (the load of a skin gave no reason).
TEST_F(WorkerModels, AWorkerOfTheDocumentCannotImportAnItemsWorker)
{
    folder.MakeFile("w.xml", "<MODEL/>");
    EXPECT_FALSE(Parse(R"(<MODEL><COLLECTION id="col" count="1" max_count="1" exposed="true">)"
                       R"(<WORKER_MODEL id="solo" src="w.xml"/></COLLECTION>)"
                       R"(<WORKER_MODEL id="top" src="w.xml" imported_models="solo"/></MODEL>)"));
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{"solo: Unknown identifier (object does not exist).",
                                        ImportMissing("solo"), "Fatal error: model parsing failed"}));
    EXPECT_EQ(FindModel("top"), nullptr);
    skinThread.Pump();
}

// An item links its own worker's objects, before and after the worker's element: the collection's
// prototype, which starts no worker, loads without them, and every item links them.
TEST_F(WorkerModels, AnItemLinksItsOwnWorkersObjects)
{
    folder.MakeFile("w.xml", R"(<MODEL><PARAM id="level" max="1" default="0.5" exposed="true"/></MODEL>)");
    ASSERT_TRUE(Parse(R"(<MODEL><EXPOSED_OBJECTS object_ids="c[*].p;c[*].q;c[*].w.level"/>)"
                      R"(<COLLECTION id="c" count="2" max_count="2">)"
                      R"(<PARAM_LINK from="$item_id$.w.level" to="$item_id$.p"/>)"
                      R"(<WORKER_MODEL id="$item_id$.w" src="w.xml"/>)"
                      R"(<PARAM id="$item_id$.p" max="1"/><PARAM id="$item_id$.q" max="1"/>)"
                      R"(<PARAM_LINK from="$item_id$.w.level" to="$item_id$.q"/></COLLECTION></MODEL>)"))
        << testing::PrintToString(Errors());
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
    EXPECT_EQ(factory.GetWorkerContext().budget->workers, 2);
    const std::vector<std::pair<std::string, double>> items = {{"c[0]", 0.25}, {"c[1]", 0.75}};
    for (const auto& [item, value] : items) {
        ICaptureParam* level = FindParamById(model.GetObjects(), (item + ".w.level").c_str(), false);
        ASSERT_NE(level, nullptr) << item;
        level->SetValue(value);
    }
    skinThread.Pump();
    for (const auto& [item, value] : items)
        for (const char* end : {".p", ".q"}) {
            ICaptureParam* param = FindParamById(model.GetObjects(), (item + end).c_str(), false);
            ASSERT_NE(param, nullptr) << item << end;
            EXPECT_DOUBLE_EQ(param->GetValue(), value) << item << end;
        }
}

// A worker declared by a worker's document belongs to that worker's scope: its item's retire
// stops it and the revive starts it again, and the end of the skin's scope (the unload's first
// step) stops it for good while the enclosing worker's imports, which it may reach, still live.
TEST_F(WorkerModels, AWorkerDeclaredByAWorkersDocumentStopsWithTheScopesAbove)
{
    folder.MakeFile("inner.xml", "<MODEL/>");
    folder.MakeFile("outer.xml", R"(<MODEL><EXPOSED_OBJECTS object_ids="inner"/>)"
                                 R"(<WORKER_MODEL id="inner" src="inner.xml"/></MODEL>)");
    Core::CScope skin;
    {
        const Core::CBuildingScope building(&skin);
        ASSERT_TRUE(Parse(R"(<MODEL><COLLECTION id="c" count="1" max_count="1" exposed="true">)"
                          R"(<WORKER_MODEL id="$item_id$.w" src="outer.xml"/></COLLECTION></MODEL>)"))
            << testing::PrintToString(Errors());
    }
    ISkinModel* outer = FindModel("c[0].w");
    ASSERT_NE(outer, nullptr);
    ISkinModel* inner = nullptr;
    Tests::RunOn(*outer->GetThreadInvoker(),
                 [&] { inner = FindModelById(outer->GetObjects(), "inner", false); });
    ASSERT_NE(inner, nullptr);
    ICaptureParam* count = FindParamById(model.GetObjects(), "c.count", true);
    ASSERT_NE(count, nullptr);
    auto enabled = [&] {
        bool on = false;
        Tests::RunOn(*inner->GetThreadInvoker(), [&] { on = inner->IsEnabled(); });
        return on;
    };
    skinThread.Pump();
    EXPECT_TRUE(enabled());
    count->SetValue(0);
    EXPECT_FALSE(enabled());
    count->SetValue(1);
    EXPECT_TRUE(enabled());
    skin.End();
    EXPECT_FALSE(enabled());
    skinThread.Pump();
}

// A worker declared by an item of a collection inside a worker's document: the document is built
// in its worker's scope, so the item's scope stands below it. The enclosing item's retire stops
// the item's worker too (and its revive starts it), as the skin's end stops it for good; a
// lower count of the document's own collection stops it as before.
TEST_F(WorkerModels, AWorkerOfAWorkersCollectionItemStopsWithTheScopesAbove)
{
    folder.MakeFile("leaf.xml", "<MODEL/>");
    folder.MakeFile("outer.xml", R"(<MODEL><EXPOSED_OBJECTS object_ids="in[0].w;in.count"/>)"
                                 R"(<COLLECTION id="in" count="1" max_count="1">)"
                                 R"(<WORKER_MODEL id="$item_id$.w" src="leaf.xml"/></COLLECTION></MODEL>)");
    Core::CScope skin;
    {
        const Core::CBuildingScope building(&skin);
        ASSERT_TRUE(Parse(R"(<MODEL><COLLECTION id="c" count="1" max_count="1" exposed="true">)"
                          R"(<WORKER_MODEL id="$item_id$.w" src="outer.xml"/></COLLECTION></MODEL>)"))
            << testing::PrintToString(Errors());
    }
    ISkinModel* outer = FindModel("c[0].w");
    ASSERT_NE(outer, nullptr);
    ISkinModel* leaf = nullptr;
    ICaptureParam* innerCount = nullptr;
    Tests::RunOn(*outer->GetThreadInvoker(), [&] {
        leaf = FindModelById(outer->GetObjects(), "in[0].w", false);
        innerCount = FindParamById(outer->GetObjects(), "in.count", false);
    });
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(innerCount, nullptr);
    ICaptureParam* count = FindParamById(model.GetObjects(), "c.count", true);
    ASSERT_NE(count, nullptr);
    auto enabled = [&] {
        bool on = false;
        Tests::RunOn(*leaf->GetThreadInvoker(), [&] { on = leaf->IsEnabled(); });
        return on;
    };
    skinThread.Pump();
    EXPECT_TRUE(enabled());
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        count->SetValue(0);
        EXPECT_FALSE(enabled());
        count->SetValue(1);
        EXPECT_TRUE(enabled());
    }
    Tests::RunOn(*outer->GetThreadInvoker(), [&] { innerCount->SetValue(0); });
    EXPECT_FALSE(enabled());
    Tests::RunOn(*outer->GetThreadInvoker(), [&] { innerCount->SetValue(1); });
    EXPECT_TRUE(enabled());
    skin.End();
    EXPECT_FALSE(enabled());
    skinThread.Pump();
}

// A prototype's link to a missing object outside its skipped worker still fails the load.
TEST_F(WorkerModels, APrototypesOtherMissingLinksAreStillReported)
{
    folder.MakeFile("w.xml", R"(<MODEL><PARAM id="level" max="1" exposed="true"/></MODEL>)");
    EXPECT_FALSE(Parse(R"(<MODEL><COLLECTION id="c" count="1" max_count="2">)"
                       R"(<WORKER_MODEL id="$item_id$.w" src="w.xml"/><PARAM id="$item_id$.p" max="1"/>)"
                       R"(<PARAM_LINK from="$item_id$.wx.level" to="$item_id$.p"/></COLLECTION></MODEL>)"));
    EXPECT_NE(testing::PrintToString(Errors()).find("c[].wx.level: Unknown identifier"), std::string::npos)
        << testing::PrintToString(Errors());
    skinThread.Pump();
}

// A worker in one collection item importing the worker of another item lets go of the imported
// proxies on its own thread when a lower count deletes the exporter, and imports the new exporter
// once the count is back: its own links to them follow.
TEST_F(WorkerModels, AnImportFollowsAWorkerOfACollectionItem)
{
    folder.MakeFile("exp.xml", R"(<MODEL><PARAM id="level" max="1" exposed="true"/></MODEL>)");
    folder.MakeFile("imp.xml",
                    R"(<MODEL><EXPOSED_OBJECTS object_ids="col[0].w.level;copy"/>)"
                    R"(<PARAM id="copy" max="1"/><PARAM_LINK from="col[0].w.level" to="copy"/></MODEL>)");
    ASSERT_TRUE(Parse(R"(<MODEL><EXPOSED_OBJECTS object_ids="col.count;col[0].w.level;imp[0].w.copy"/>)"
                      R"(<COLLECTION id="col" count="1" max_count="1">)"
                      R"(<WORKER_MODEL id="$item_id$.w" src="exp.xml"/></COLLECTION>)"
                      R"(<COLLECTION id="imp" count="1" max_count="1">)"
                      R"(<WORKER_MODEL id="$item_id$.w" src="imp.xml" imported_models="col[0].w"/>)"
                      R"(</COLLECTION></MODEL>)"))
        << testing::PrintToString(Errors());
    ISkinModel* importer = FindModel("imp[0].w");
    ASSERT_NE(importer, nullptr);
    System::IThreadInvoker& importerThread = *importer->GetThreadInvoker();
    auto importedLevel = [&] {
        double level = -1.0;
        Tests::RunOn(importerThread, [&] {
            if (auto* proxy = FindConstParamById(importer->GetObjects(), "col[0].w.level", false))
                level = proxy->GetValue();
        });
        return level;
    };
    auto copied = [&] {
        double copy = -1.0;
        Tests::RunOn(importerThread,
                     [&] { copy = FindConstParamById(importer->GetObjects(), "copy", false)->GetValue(); });
        return copy;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        FindParamById(model.GetObjects(), "col.count", false)->SetValue(0);
        skinThread.Pump(); // the removed item and its worker are deleted
        EXPECT_EQ(importedLevel(), -1.0);
        FindParamById(model.GetObjects(), "col.count", false)->SetValue(1);
        skinThread.Pump();
        FindParamById(model.GetObjects(), "col[0].w.level", false)->SetValue(round == 0 ? 0.25 : 0.75);
        skinThread.Pump();
        EXPECT_EQ(importedLevel(), round == 0 ? 0.25 : 0.75);
        // The importer's own link follows on its thread, maybe a few turns later under load.
        for (int i = 0; i < 500 && copied() != (round == 0 ? 0.25 : 0.75); ++i) {
            skinThread.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(copied(), round == 0 ? 0.25 : 0.75);
    }
    FindParamById(model.GetObjects(), "col.count", false)->SetValue(0);
    skinThread.Pump();
}

// A worker's own collection item stays alive behind the skin's proxies and an importing worker's
// when the worker lowers its count: writes through them reach an object no longer in the model,
// on the worker's thread, and the skin unloads cleanly.
TEST_F(WorkerModels, AWorkersRetiredItemStaysBehindTheProxiesOfItsObjects)
{
    folder.MakeFile("w.xml", R"(<MODEL><EXPOSED_OBJECTS object_ids="c.count;c[0].p"/>)"
                             R"(<COLLECTION id="c" count="1" max_count="1">)"
                             R"(<PARAM id="$item_id$.p" max="1"/></COLLECTION></MODEL>)");
    folder.MakeFile("imp.xml",
                    R"(<MODEL><PARAM id="copy" max="1"/><PARAM_LINK from="w.c[0].p" to="copy"/></MODEL>)");
    ASSERT_TRUE(Parse(R"(<MODEL><WORKER_MODEL id="w" src="w.xml"/>)"
                      R"(<WORKER_MODEL id="imp" src="imp.xml" imported_models="w"/></MODEL>)"))
        << testing::PrintToString(Errors());
    ISkinModel* worker = FindModel("w");
    ISkinModel* importer = FindModel("imp");
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(importer, nullptr);
    ICaptureParam* count = FindParamById(model.GetObjects(), "w.c.count", true);
    ICaptureParam* item = FindParamById(model.GetObjects(), "w.c[0].p", true);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(item, nullptr);
    ICaptureParam* imported = nullptr;
    Tests::RunOn(*importer->GetThreadInvoker(),
                 [&] { imported = FindParamById(importer->GetObjects(), "w.c[0].p", true); });
    ASSERT_NE(imported, nullptr);

    count->SetValue(0);
    Tests::RunOn(*worker->GetThreadInvoker(), [] {}); // the worker's next turn
    skinThread.Pump();
    bool gone = false;
    Tests::RunOn(*worker->GetThreadInvoker(),
                 [&] { gone = FindParamById(worker->GetObjects(), "c[0].p", false) == nullptr; });
    EXPECT_TRUE(gone);
    item->SetValue(0.5);
    EXPECT_EQ(item->GetValue(), 0.5);
    Tests::RunOn(*importer->GetThreadInvoker(), [&] { imported->SetValue(0.25); });
    skinThread.Pump();
}

TEST_F(WorkerModels, RefusedWorkersReportWhy)
{
    folder.MakeFile("broken.xml", "<MODEL><unclosed></MODEL>");
    folder.MakeFile("self.xml", R"(<MODEL><WORKER_MODEL src="self.xml"/></MODEL>)");
    folder.MakeFile("a.xml", R"(<MODEL><WORKER_MODEL src="b.xml"/></MODEL>)");
    folder.MakeFile("b.xml", R"(<MODEL><WORKER_MODEL src="a.xml"/></MODEL>)");
    CTempFolder outside;
    outside.MakeFile("w.xml", "<MODEL/>");
    const std::string fatal = "Fatal error: model parsing failed";
    // The last errors of the log; each failed document ends with its own fatal error, the main
    // one's last.
    const struct
    {
        std::string element;
        std::vector<std::string> lastErrors;
    } cases[] = {
        {R"(<WORKER_MODEL id="x"/>)", {"cannot create worker model, src field is empty", fatal}},
        {R"(<WORKER_MODEL src="broken.xml"/>)", {fatal, fatal}},
        {R"(<WORKER_MODEL src="m.xml"/>)",
         {"cannot create worker model, '" + folder / "m.xml" + "' includes itself", fatal}},
        {R"(<WORKER_MODEL src="self.xml"/>)",
         {"cannot create worker model, '" + folder / "self.xml" + "' includes itself", fatal, fatal}},
        {R"(<WORKER_MODEL src="a.xml"/>)",
         {"cannot create worker model, '" + folder / "a.xml" + "' includes itself", fatal, fatal, fatal}},
        {"<WORKER_MODEL src=\"" + outside / "w.xml" + "\"/>",
         {"WORKER_MODEL: '" + outside / "w.xml" + "' lies outside the skin's folder; not read", fatal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        log.Clear();
        EXPECT_FALSE(Parse("<MODEL>" + c.element + "</MODEL>"));
        const std::vector<std::string> errors = Errors();
        ASSERT_GE(errors.size(), c.lastErrors.size());
        EXPECT_EQ(
            std::vector<std::string>(errors.end() - static_cast<long>(c.lastErrors.size()), errors.end()),
            c.lastErrors);
    }
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "x"), nullptr);
}

TEST_F(WorkerModels, NestingIsBoundedAndTheSkinsWorkersAreCapped)
{
    // w1 declares w2, ... w5 declares w6: the sixth level is too deep.
    for (int i = 1; i <= 6; ++i)
        folder.MakeFile("w" + std::to_string(i) + ".xml",
                        i < 6
                            ? R"(<MODEL><WORKER_MODEL src="w)" + std::to_string(i + 1) + R"(.xml"/></MODEL>)"
                            : std::string("<MODEL/>"));
    EXPECT_FALSE(Parse(R"(<MODEL><WORKER_MODEL src="w2.xml"/></MODEL>)"));
    const std::vector<std::string> errors = Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "cannot create worker model, worker models are nested deeper than 4 levels: '" +
                             std::string(folder / "w6.xml") + "'");
    model.Clear();

    // Four levels fit.
    log.Clear();
    EXPECT_TRUE(Parse(R"(<MODEL><WORKER_MODEL src="w3.xml"/></MODEL>)"));
    EXPECT_TRUE(Errors().empty());
    model.Clear();

    log.Clear();
    factory.GetWorkerContext().budget->maxWorkers = 2;
    EXPECT_FALSE(Parse(
        R"(<MODEL><WORKER_MODEL src="w6.xml"/><WORKER_MODEL src="w6.xml"/><WORKER_MODEL src="w6.xml"/></MODEL>)"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "cannot create worker model, the skin already runs 2 worker models (the limit)",
                            "Fatal error: model parsing failed"}));
    model.Clear();

    // A new document starts the count again.
    log.Clear();
    EXPECT_TRUE(Parse(R"(<MODEL><WORKER_MODEL src="w6.xml"/><WORKER_MODEL src="w6.xml"/></MODEL>)"));
    model.Clear();

    // Nested workers count from before their documents are read: a chain of four is past two.
    log.Clear();
    EXPECT_FALSE(Parse(R"(<MODEL><WORKER_MODEL src="w3.xml"/></MODEL>)"));
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors()[0], "cannot create worker model, the skin already runs 2 worker models (the limit)");
    EXPECT_EQ(factory.GetWorkerContext().budget->workers, 0);
}

// A list reset in one turn (count to 0, then back to 10) gives every new item its worker: the
// removed items give their places back when they go, though they are deleted at the next turn.
// Their threads still count until then, so resets repeated in one turn stop at twice the cap.
// A retired item's worker is stopped and keeps its place: a list reset in one turn, or many times,
// gives each item its worker back.
TEST_F(WorkerModels, AListResetGivesEachItemItsWorkerBack)
{
    folder.MakeFile("w.xml", "<MODEL/>");
    ASSERT_TRUE(Parse(R"(<MODEL><COLLECTION id="c" count="10" max_count="16" exposed="true">)"
                      R"(<WORKER_MODEL id="$item_id$.w" src="w.xml"/></COLLECTION></MODEL>)"))
        << testing::PrintToString(Errors());
    ICaptureParam* count = FindParamById(model.GetObjects(), "c.count", true);
    ASSERT_NE(count, nullptr);
    const CWorkerModelContext::CBudget& budget = *factory.GetWorkerContext().budget;
    ISkinModel* worker = FindModel("c[3].w");
    ASSERT_NE(worker, nullptr);
    auto enabled = [&] {
        bool on = false;
        Tests::RunOn(*worker->GetThreadInvoker(), [&] { on = worker->IsEnabled(); });
        return on;
    };
    skinThread.Pump();
    EXPECT_TRUE(enabled());
    count->SetValue(0);
    EXPECT_FALSE(enabled());
    EXPECT_EQ(FindModel("c[3].w"), nullptr);
    for (int reset = 0; reset < 3; ++reset) {
        count->SetValue(10);
        count->SetValue(0);
    }
    count->SetValue(10);
    EXPECT_EQ(FindModel("c[3].w"), worker);
    skinThread.Pump();
    EXPECT_TRUE(enabled());
    EXPECT_EQ(budget.workers, 10);
    EXPECT_EQ(budget.leaving, 0);
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

// Collection items build their workers within the skin's cap and nesting bound; a refusal inside
// an item (whose log is not passed on) is told once in the skin's log.
TEST_F(WorkerModels, CollectionItemsStartNoMoreWorkersThanTheSkinsCap)
{
    folder.MakeFile("w.xml", "<MODEL/>");
    ASSERT_TRUE(Parse(R"(<MODEL><COLLECTION id="c" count="40" exposed="true">)"
                      R"(<WORKER_MODEL src="w.xml"/></COLLECTION></MODEL>)"));
    const auto& budget = *factory.GetWorkerContext().budget;
    EXPECT_EQ(budget.workers, CWorkerModelContext::kDefaultMaxWorkers);
    const std::string refusal =
        "cannot create worker model, the skin already runs 16 worker models (the limit)";
    EXPECT_EQ(Errors(), std::vector<std::string>{refusal});

    // Retired items keep their workers' places for their return; the refusal is not told again.
    ICaptureParam* count = FindParamById(model.GetObjects(), "c.count", true);
    ASSERT_NE(count, nullptr);
    count->SetValue(10);
    skinThread.Pump();
    EXPECT_EQ(budget.workers, CWorkerModelContext::kDefaultMaxWorkers);
    count->SetValue(40);
    EXPECT_EQ(budget.workers, CWorkerModelContext::kDefaultMaxWorkers);
    EXPECT_EQ(Errors(), std::vector<std::string>{refusal});
    model.Clear();
    skinThread.Pump();
    EXPECT_EQ(budget.workers, 0);
}

TEST_F(WorkerModels, AChainOfItemWorkersStopsAtTheNestingBound)
{
    // d1 (the skin) has an item declaring d2's worker, whose item declares d3's, and so on to d10.
    constexpr int kDocuments = 10;
    auto document = [](int i) {
        return i < kDocuments ? R"(<MODEL><COLLECTION id="c" count="1"><WORKER_MODEL src="d)" +
                                    std::to_string(i + 1) + R"(.xml"/></COLLECTION></MODEL>)"
                              : std::string("<MODEL/>");
    };
    for (int i = 2; i <= kDocuments; ++i)
        folder.MakeFile("d" + std::to_string(i) + ".xml", document(i));
    // Each level builds its next level once: a prototype starting the next worker too doubled
    // the load's time at every level.
    ASSERT_TRUE(Parse(document(1)));
    EXPECT_EQ(factory.GetWorkerContext().budget->workers, CWorkerModelContext::kMaxNesting);
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "cannot create worker model, worker models are nested deeper than 4 levels: '" +
                            std::string(folder / "d6.xml") + "'"});
}

namespace {

class CCountingTimers final : public System::ITimerProvider
{
public:
    void AddTimer(int, Core::ICommand*) override { ++added; }
    void RemoveTimer(Core::ICommand*, bool) override {}
    int added = 0;
};

} // namespace

TEST_F(WorkerModels, ACollectionsPrototypeStartsNoWorkerAndNoTimer)
{
    folder.MakeFile("w.xml", "<MODEL/>");
    CCountingTimers timers;
    CSkinModel skin{&timers, &skinThread, nullptr, &log};
    CSkinModelFactory builder{&log, &parser, &skin, nullptr};
    folder.MakeFile("m.xml",
                    R"(<MODEL><COLLECTION id="c" count="0"><TIMER id="$item_id$.t" refresh_time_ms="50"/>)"
                    R"(<WORKER_MODEL src="w.xml"/></COLLECTION></MODEL>)");
    ASSERT_TRUE(builder.ParseModel((folder / "m.xml").c_str(), false));
    EXPECT_EQ(timers.added, 0);
    EXPECT_EQ(builder.GetWorkerContext().budget->workers, 0);
    skin.Clear();
}

TEST_F(ModelRoot, AliveIsMadeOnlyWhenUsedAndSwitchesTheModel)
{
    ASSERT_TRUE(Parse("<MODEL/>", true));
    EXPECT_EQ(FindParamById(model.GetObjects(), "alive", false), nullptr);

    ASSERT_TRUE(Parse(R"(<MODEL><EXPOSED_OBJECTS object_ids="alive"/></MODEL>)", true));
    ICaptureParam* alive = FindParamById(model.GetObjects(), "alive", false);
    ASSERT_NE(alive, nullptr);
    EXPECT_TRUE(model.IsEnabled());
    EXPECT_EQ(alive->GetValue(), 1.0);
    char* text = nullptr;
    alive->GetInfo().GetValueToText()->ValueToText(0.0, &text);
    EXPECT_STREQ(text, "asleep");
    delete[] text;
    alive->SetValue(0.0);
    EXPECT_FALSE(model.IsEnabled());
}

TEST(ScriptInACollectionItem, IsRefusedWithItsMessage)
{
    ScriptEngineDoubles::Journal journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory engines{journal};
    CTempFolder folder;
    CoreUtilities::CMemMessageLog log;
    CSkinParser parser{&log};
    CSkinModel skin{nullptr, nullptr, nullptr, &log};
    CSkinModel item{nullptr, nullptr, nullptr, &log};
    skin.SetScriptEngineFactory(&engines);
    CSkinModelFactory factory{&log, &parser, &item, &skin};
    folder.MakeFile("m.xml", R"(<MODEL><SCRIPT script="int a;"/></MODEL>)");
    EXPECT_FALSE(factory.ParseModel((folder / "m.xml").c_str(), false));
    std::vector<std::string> errors;
    for (const auto& entry : log.GetEntries())
        if (entry.kind == 0)
            errors.emplace_back(entry.text.GetString());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), "cannot use SCRIPT tag inside of a collection - tag is ignored.");
    EXPECT_TRUE(Starting(journal, "Add").empty());
}

// A worker's document exposing the worker of one of its collection items: the outer worker goes
// with its proxies of the inner one, whose thread still runs, and nothing waits for ever.
TEST_F(WorkerModels, AWorkerExposingItsItemsWorkerGoesWithTheModel)
{
    folder.MakeFile("leaf.xml", R"(<MODEL><PARAM id="level" max="1" exposed="true"/></MODEL>)");
    folder.MakeFile("doc.xml", R"(<MODEL><COLLECTION id="s" count="1" max_count="1">)"
                               R"(<WORKER_MODEL id="solo" src="leaf.xml"/></COLLECTION>)"
                               R"(<EXPOSED_OBJECTS object_ids="solo.level"/></MODEL>)");
    ASSERT_TRUE(Parse(R"(<MODEL><WORKER_MODEL id="a" src="doc.xml"/></MODEL>)")) << testing::PrintToString(Errors());
    skinThread.Pump();
    ASSERT_NE(FindModel("a"), nullptr);
    model.Clear();
}
