/*
 * Checks how one model's objects are shown inside another, under ids made of the source model's
 * name, a dot and the object's id. When the two models sit on different threads the receiving one
 * gets proxies, so the tests change and destroy the worker through RunOn on the owner thread and
 * pump the client thread to deliver what was queued. Without separate threads the receiver holds
 * the very same object pointers. The models keep pointers to parameters that live on each test's
 * stack, so those are declared first and outlive the models.
 */
#include "appengine/model/model_exposure.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "appengine/model/skin_model.h"
#include "appengine/skin/skin_model_exposure.h"
#include "core/object_dictionary.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "tests/datamodel/proxies/proxy_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo::AppEngine;
using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::ICaptureParam;
using Orlo::Tests::RunOn;

namespace {

// An id that is not there gives null before any interface is asked for, so a test can compare the
// result with nullptr to prove an entry is absent.
template <class I> I* Find(ISkinModel& model, const char* id)
{
    auto* object = Orlo::TestLookups::GetObject(model.GetObjects(), id);
    return object ? Orlo::Runtime::GetInterface<I>(*object) : nullptr;
}

// Walks the names from First to IsDone, as the iterator is the source of the count; the tests
// compare the result with 0 to show that nothing came in or was left behind.
int Count(ISkinModel& model)
{
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> names(
        model.GetObjects().CreateNamesIterator());
    int count = 0;
    for (names->First(); !names->IsDone(); names->Next())
        ++count;
    return count;
}

// A model named "worker" on the owner thread that holds and exposes the parameters.
std::unique_ptr<CSkinModel> MakeWorker(Orlo::Tests::CProxyThreads& threads,
                                       std::initializer_list<std::pair<const char*, CCaptureParam*>> params)
{
    auto worker = std::make_unique<CSkinModel>(nullptr, &threads.owner, nullptr, nullptr);
    // The name becomes the prefix in the receiving model: "gain" here shows up there as
    // "worker.gain".
    worker->SetName("worker");
    for (const auto& [id, param] : params) {
        worker->AddParam(id, param, nullptr, 0);
        // Holding a parameter is not enough for it to be passed on by exposure; it must also be
        // listed as exposed.
        worker->AddExposedObject(id, nullptr);
    }
    return worker;
}

} // namespace

TEST(ModelExposure, ExposeModelReachesAWorkerThroughProxies)
{
    Orlo::Tests::CProxyThreads threads;
    CCaptureParam gain;
    gain.GetEditableInfo().SetMax(1.0);
    Orlo::DataModel::CObjectsGroup group; // a kind that is not exposed
    auto worker = MakeWorker(threads, {{"gain", &gain}});
    // The group is both held and exposed, so its absence from the skin below can only come from
    // its kind. Leaving it out is no failure either, as ExposeModel still returns true.
    worker->AddGroup("group", &group, nullptr, 0);
    worker->AddExposedObject("group", nullptr);

    CSkinModel skin(nullptr, &threads.client, nullptr, nullptr);
    EXPECT_TRUE(ExposeModel(skin, *worker, nullptr));
    EXPECT_NE(Find<ISkinModel>(skin, "worker"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(skin.GetObjects(), "worker.group"), nullptr);
    auto* proxy = Find<ICaptureParam>(skin, "worker.gain");
    ASSERT_NE(proxy, nullptr);

    proxy->SetValue(0.5);
    double seen = 0.0;
    // The parameter is read on its own thread, which shows that the value written to the proxy
    // crossed over. The result is used right after, so this relies on RunOn returning only once
    // the lambda has run.
    RunOn(threads.owner, [&] { seen = gain.GetValue(); });
    EXPECT_EQ(seen, 0.5);

    // Updates queued for the skin's thread while the worker goes away are dropped with the proxies.
    RunOn(threads.owner, [&] { gain.SetValue(0.25); });
    // Order matters: the skin drops its proxies first, then the worker behind them is cleared and
    // destroyed on the thread it belongs to.
    skin.Clear();
    RunOn(threads.owner, [&] {
        worker->Clear();
        worker.reset();
    });
    threads.client.Pump();
}

TEST(ModelExposure, SameThreadSharingFiltersAndRemoval)
{
    CCaptureParam a, b; // outlive every model that shows them
    CSkinModel parent(nullptr, nullptr, nullptr, nullptr);
    parent.SetName("parent");
    parent.AddParam("a", &a, nullptr, 0);
    parent.AddParam("b", &b, nullptr, 0);
    // Only "a" is exposed, so "b" must stay out of the child although the parent holds it.
    parent.AddExposedObject("a", nullptr);

    CSkinModel child(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(ExposeModelObjects(child, parent, nullptr));
    EXPECT_EQ(Orlo::TestLookups::GetObject(child.GetObjects(), "parent.a"),
              Orlo::TestLookups::GetObject(parent.GetObjects(), "a"));
    EXPECT_EQ(Orlo::TestLookups::GetObject(child.GetObjects(), "parent.b"), nullptr);

    // One filter is passed for both arguments and matches the ids of both parameters, so nothing
    // gets through. The call still returns true, because filtered objects do not count as
    // failures.
    CSkinModelExposure same(false);
    same.AddExposedIdWithPrefixes("parent.*");
    CSkinModel other(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(ExposeAllModelObjects(other, parent, &same, &same));
    EXPECT_EQ(Count(other), 0);

    // With an empty name the ids carry no prefix, hence "b.max" below. It also shows that
    // ExposeAllModelObjects takes "b", which was never exposed, along with its sub-objects.
    parent.SetName("");
    CSkinModel flat(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(ExposeAllModelObjects(flat, parent, nullptr, nullptr));
    EXPECT_NE(Orlo::TestLookups::GetObject(flat.GetObjects(), "b.max"), nullptr);
    RemoveModelObjects(flat, parent);
    EXPECT_EQ(Count(flat), 0);
}

// Taking other's objects back removes only the entries that are other's: an identifier model held
// already refused other's object, and model's own object under it stays.
TEST(ModelExposure, RemovalLeavesTheModelsOwnObjectUnderATakenId)
{
    CCaptureParam own, theirs, only; // outlive every model that shows them
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    model.AddParam("a", &own, nullptr, 0);
    // Neither model has a name, so ids are taken over without a prefix and the two "a" entries
    // collide.
    CSkinModel other(nullptr, nullptr, nullptr, nullptr);
    other.AddParam("a", &theirs, nullptr, 0);
    other.AddParam("b", &only, nullptr, 0);
    EXPECT_FALSE(ExposeAllModelObjects(model, other, nullptr, nullptr)); // "a" is taken
    // The refused "a" does not stop the rest: "b" is still added, as the same pointer.
    EXPECT_EQ(Find<ICaptureParam>(model, "b"), &only);
    RemoveModelObjects(model, other);
    EXPECT_EQ(Find<ICaptureParam>(model, "a"), &own);
    EXPECT_EQ(Find<ICaptureParam>(model, "b"), nullptr);
}

// A filter that leaves the model's own name out still lets its exposed objects through; an
// identifier this model already holds fails its add and turns the result false.
TEST(ModelExposure, ExposeModelHonoursTheFilterAndReportsADuplicate)
{
    Orlo::Tests::CProxyThreads threads;
    CCaptureParam gain, mix, taken;
    auto worker = MakeWorker(threads, {{"gain", &gain}, {"mix", &mix}});

    struct Case
    {
        std::vector<const char*> wanted; // empty: no filter
        bool duplicate;
        bool result;
        bool modelEntry;
    };
    // In the third row "worker.*" matches "worker.gain" and "worker.mix" but not the bare
    // "worker", so the model gets no entry of its own, and the "worker.mix" already held turns the
    // result false. The last row has no filter, so the model entry appears while the duplicate
    // still fails.
    const Case cases[] = {
        {{"worker.gain"}, false, true, false},
        {{"worker", "worker.gain"}, false, true, true},
        {{"worker.*"}, true, false, false},
        {{}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted.empty() ? "no filter" : c.wanted.back());
        CSkinModelExposure filter(false);
        for (const char* id : c.wanted)
            filter.AddExposedIdWithPrefixes(id);
        CSkinModel skin(nullptr, &threads.client, nullptr, nullptr);
        if (c.duplicate)
            skin.AddParam("worker.mix", &taken, nullptr, 0);
        EXPECT_EQ(ExposeModel(skin, *worker, c.wanted.empty() ? nullptr : &filter), c.result);
        EXPECT_EQ(Find<ISkinModel>(skin, "worker") != nullptr, c.modelEntry);
        // Expected in each case, the failing ones included: a duplicate "worker.mix" must not keep
        // "worker.gain" out.
        EXPECT_NE(Find<ICaptureParam>(skin, "worker.gain"), nullptr);
        // The cases share one worker, so each skin drops its proxies and the queued updates are
        // run before the next skin is made.
        skin.Clear();
        threads.client.Pump();
    }
    RunOn(threads.owner, [&] {
        worker->Clear();
        worker.reset();
    });
    threads.client.Pump();
}
