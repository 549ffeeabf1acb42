#include "appengine/model/model_exposure.h"

#include <gtest/gtest.h>

#include <memory>

#include "appengine/model/skin_model.h"
#include "core/object_dictionary.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "tests/datamodel/proxies/proxy_test_support.h"

using namespace Orlo::AppEngine;
using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::ICaptureParam;
using Orlo::Tests::RunOn;

namespace {

template <class I> I* Find(ISkinModel& model, const char* id)
{
    auto* object = model.GetObjects().GetObject(id);
    return object ? Orlo::Runtime::GetInterface<I>(*object) : nullptr;
}

int Count(ISkinModel& model)
{
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> names(
        model.GetObjects().CreateNamesIterator());
    int count = 0;
    for (names->First(); !names->IsDone(); names->Next())
        ++count;
    return count;
}

} // namespace

TEST(ModelExposure, ExposeModelReachesAWorkerThroughProxies)
{
    Orlo::Tests::CProxyThreads threads;
    CCaptureParam gain;
    gain.GetEditableInfo().SetMax(1.0);
    Orlo::DataModel::CObjectsGroup group; // a kind that is not exposed
    auto worker = std::make_unique<CSkinModel>(nullptr, &threads.owner, nullptr, nullptr);
    worker->SetName("worker");
    worker->AddParam("gain", &gain, nullptr, 0);
    worker->AddGroup("group", &group, nullptr, 0);
    worker->AddExposedObject("gain", nullptr);
    worker->AddExposedObject("group", nullptr);

    CSkinModel skin(nullptr, &threads.client, nullptr, nullptr);
    EXPECT_TRUE(ExposeModel(skin, *worker, nullptr));
    EXPECT_NE(Find<ISkinModel>(skin, "worker"), nullptr);
    EXPECT_EQ(skin.GetObjects().GetObject("worker.group"), nullptr);
    auto* proxy = Find<ICaptureParam>(skin, "worker.gain");
    ASSERT_NE(proxy, nullptr);

    proxy->SetValue(0.5);
    double seen = 0.0;
    RunOn(threads.owner, [&] { seen = gain.GetValue(); });
    EXPECT_EQ(seen, 0.5);

    // Updates queued for the skin's thread while the worker goes away are dropped with the proxies.
    RunOn(threads.owner, [&] { gain.SetValue(0.25); });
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
    parent.AddExposedObject("a", nullptr);

    CSkinModel child(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(ExposeModelObjects(child, parent, nullptr));
    EXPECT_EQ(child.GetObjects().GetObject("parent.a"), parent.GetObjects().GetObject("a"));
    EXPECT_EQ(child.GetObjects().GetObject("parent.b"), nullptr);

    CSkinModelExposure same(false);
    same.AddExposedIdWithPrefixes("parent.*");
    CSkinModel other(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(ExposeAllModelObjects(other, parent, &same, &same));
    EXPECT_EQ(Count(other), 0);

    parent.SetName("");
    CSkinModel flat(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(ExposeAllModelObjects(flat, parent, nullptr, nullptr));
    EXPECT_NE(flat.GetObjects().GetObject("b.max"), nullptr);
    RemoveModelObjects(flat, parent);
    EXPECT_EQ(Count(flat), 0);
}
