/*
 * Tests a factory that looks up an object by name in a dictionary and makes a thread proxy for the
 * interface id requested. A proxy is handed out as a void pointer, so the caller must cast it to
 * the type of that id and give it back to DestroyObject with the same id. An unknown name, a
 * missing id or an interface the object does not offer gives null. The tests cover which pairs of
 * name and id work, how values and events pass between the threads, and factories created at the
 * same moment.
 */
#include "datamodel/proxies/mt_proxy_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/object_dictionary.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/proxies/capture_mt_proxies.h"
#include "tests/datamodel/proxies/proxy_test_support.h"

namespace {

using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::CCaptureString;
using Orlo::DataModel::Objects::CNamedObjectsMTProxyFactory;
using Orlo::DataModel::Objects::ICaptureParam;
using Orlo::DataModel::Objects::IConstCaptureParam;
using Orlo::Runtime::TInterfaceTraits;
using Orlo::Tests::CProxyThreads;

// Keeps the id tied to the interface type, so the type in a cast and the id in a request are easy
// to match.
template <class I> const char* Id()
{
    return TInterfaceTraits<I>::kInterfaceId;
}

using IConstParamProxy = Orlo::DataModel::TIConstCaptureObjectProxy<IConstCaptureParam>;
using IParamProxy = Orlo::DataModel::TICaptureObjectProxy<IConstCaptureParam, ICaptureParam>;

// An owner-thread model: a writable parameter "gain", a read-only view "meter" of another one.
struct CModel
{
    // The dictionary entries refer to the parameters beside them. It is declared last, so it is
    // destroyed first, while those parameters still exist.
    CModel()
    {
        Orlo::DataModel::CDynamicObjectBuilder builder;
        gain.GetEditableInfo().SetMax(1);
        gain.SetValue(0.5);
        objects.Add("gain", builder.BuildCaptureParam(&gain, 0), 1);
        // Built through the const variant, so the entry offers no writable interface although the
        // parameter behind it has one.
        objects.Add("meter", builder.BuildConstCaptureParam(&meter, 0), 1);
        objects.Add("name", builder.BuildCaptureString(&name, 0), 1);
    }
    CCaptureParam gain;
    CCaptureParam meter;
    CCaptureString name;
    Orlo::Runtime::CDynamicObjectsDictionary objects;
};

TEST(NamedObjectsMTProxyFactory, MakesTheProxyOfTheRequestedInterface)
{
    CProxyThreads threads;
    CModel model;
    CNamedObjectsMTProxyFactory factory(&model.objects, &threads.owner);
    // A fixed total: adding an interface to the factory or removing one means changing this number
    // as well.
    EXPECT_EQ(CNamedObjectsMTProxyFactory::GetInterfaceCount(), 26);

    struct Case
    {
        const char* name;
        const char* id;
        bool made;
    };
    const Case cases[] = {
        {"gain", Id<ICaptureParam>(), true},
        {"gain", Id<IParamProxy>(), true},
        {"gain", Id<IConstParamProxy>(), true},
        {"meter", Id<IConstCaptureParam>(), true},
        {"meter", Id<IConstParamProxy>(), true}, // the proxy id of an object with the plain one only
        {"meter", Id<ICaptureParam>(), false},   // read-only objects give no writable proxy
        {"gain", Id<Orlo::Runtime::IDynamicObject>(), false},
        {"gain", Id<Orlo::DataModel::Objects::IConstAction>(), false}, // the object does not answer it
        {"gain", Id<Orlo::DataModel::IConstObjectInfo>(), true},
        {"name", Id<Orlo::Core::IValueChangedEventProvider>(), true},
        {"nobody", Id<ICaptureParam>(), false},
        {"gain", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << (c.id ? c.id : "(null)"));
        // The same client invoker is passed for all rows, so only the name and the id decide the
        // result.
        void* proxy = factory.CreateObject(c.name, c.id, &threads.client);
        EXPECT_EQ(proxy != nullptr, c.made);
        if (proxy) {
            // The pointer carries no type, so the id has to tell the factory what to delete.
            EXPECT_TRUE(factory.DestroyObject(proxy, c.id));
        }
    }
}

TEST(NamedObjectsMTProxyFactory, ProxiesSeeTheOwnersValue)
{
    CProxyThreads threads;
    CModel model;
    CNamedObjectsMTProxyFactory factory(&model.objects, &threads.owner);
    auto* proxy = static_cast<IParamProxy*>(factory.CreateObject("gain", Id<IParamProxy>(), &threads.client));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->GetValue(), 0.5);
    // The write reaches the owner's parameter before the call returns, with no pump. 0.25 lies
    // within the range that ends at 1, so it is not clipped.
    proxy->SetValue(0.25);
    EXPECT_EQ(model.gain.GetValue(), 0.25);
    EXPECT_TRUE(factory.DestroyObject(proxy, Id<IParamProxy>()));
}

// A listener that needs only the event can ask for it alone, without knowing that the object
// behind it is a string.
TEST(NamedObjectsMTProxyFactory, AValueChangedEventProxyReportsOnTheClient)
{
    CProxyThreads threads;
    CModel model;
    CNamedObjectsMTProxyFactory factory(&model.objects, &threads.owner);
    const char* id = Id<Orlo::Core::IValueChangedEventProvider>();
    auto* events = static_cast<Orlo::Core::IValueChangedEventProvider*>(
        factory.CreateObject("name", id, &threads.client));
    ASSERT_NE(events, nullptr);
    int seen = 0;
    auto listener = Orlo::Core::MakeCommand([&] { ++seen; });
    events->GetValueChangedEvent()->AddListener(listener.get());
    // The change is made on the owner thread and waits in the client's queue, so the count stays 0
    // until the pump.
    Orlo::Tests::RunOn(threads.owner, [&] { model.name.SetValue("changed"); });
    EXPECT_EQ(seen, 0);
    threads.client.Pump();
    EXPECT_EQ(seen, 1);
    // The listener leaves the event before the proxy that provides it is destroyed.
    events->GetValueChangedEvent()->Disconnect(listener.get());
    EXPECT_TRUE(factory.DestroyObject(events, id));
}

TEST(NamedObjectsMTProxyFactory, DestroyObjectAnswersOnlyItsOwnIds)
{
    CProxyThreads threads;
    CModel model;
    CNamedObjectsMTProxyFactory factory(&model.objects, &threads.owner);
    // The answer depends on the id even when there is nothing to delete: an id the factory makes
    // proxies for gives true, another id or a null one gives false.
    EXPECT_TRUE(factory.DestroyObject(nullptr, Id<IConstCaptureParam>()));
    EXPECT_FALSE(factory.DestroyObject(nullptr, Id<Orlo::Runtime::IDynamicObject>()));
    EXPECT_FALSE(factory.DestroyObject(nullptr, nullptr));
}

TEST(NamedObjectsMTProxyFactory, FactoriesMadeOnSeveralThreadsAtOnceAllWork)
{
    CProxyThreads threads;
    CModel model;
    std::vector<std::thread> clients;
    std::atomic<int> made{0};
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            // Each thread has its own factory, and all of them share one dictionary and one owner.
            // Any setup the factories have in common is therefore reached from several threads at
            // once.
            CNamedObjectsMTProxyFactory factory(&model.objects, &threads.owner);
            void* proxy = factory.CreateObject("meter", Id<IConstCaptureParam>(), nullptr);
            if (proxy && factory.DestroyObject(proxy, Id<IConstCaptureParam>()))
                made.fetch_add(1);
        });
    }
    // Joining comes before the count is read and before the model and invokers, which the threads
    // hold by reference, go out of scope.
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(made.load(), 4);
}

} // namespace
