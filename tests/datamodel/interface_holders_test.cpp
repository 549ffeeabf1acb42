/*
 * Checks how AddInterface puts an interface pointer on a dynamic object under that interface's id,
 * and who deletes the pointer afterwards. Small implementations of three interfaces inherit an
 * instance counter, so the first test can compare addresses and the second can count survivors.
 * The last argument decides ownership: true hands the object over, false leaves it with the
 * caller.
 */
#include "datamodel/interface_holders.h"

#include <gtest/gtest.h>

#include "core/named_objects_factory.h"
#include "core/object_dictionary.h"
#include "core/thread_invoker.h"
#include "tests/support/object_lookups.h"

namespace Orlo::AppEngine {

// Stands in for the skin model, which lives in the skin subsystems.
class ISkinModel
{
public:
    virtual ~ISkinModel() = default;
};

} // namespace Orlo::AppEngine

namespace {

using Orlo::DataModel::AddInterface;
using Orlo::Runtime::CDynamicObject;

// Counts live instances so that tests see what the dynamic object deletes.
template <class Tag> struct TLiveCount
{
    // Being a static member of a template, this is separate for each Tag, so factories and refresh
    // times are counted apart.
    static inline int live = 0;
    TLiveCount() { ++live; }
    // A copy would bypass the counting constructor but still lower the count when destroyed.
    TLiveCount(const TLiveCount&) = delete;
    ~TLiveCount() { --live; }
};

class CRefreshTime final : public Orlo::Core::IRefreshTime, TLiveCount<CRefreshTime>
{
public:
    void SetRefreshTime(int ms) override { m_ms = ms; }
    int GetRefreshTime() override { return m_ms; }

private:
    int m_ms = 50;
};

class CFactory final : public virtual Orlo::Runtime::INamedObjectsFactory, TLiveCount<CFactory>
{
public:
    void* CreateObject(const char*, const char*, Orlo::System::IThreadInvoker*) const override
    {
        // The tests look at the factory's address and lifetime, so it does not have to make
        // anything.
        return nullptr;
    }
    bool DestroyObject(void*, const char*) const override { return false; }
    Orlo::Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        return nullptr;
    }
};

class CSkinModel final : public Orlo::AppEngine::ISkinModel, TLiveCount<CSkinModel>
{
};

} // namespace

TEST(InterfaceHolders, AnswerTheirIdsWithTheHeldPointer)
{
    CRefreshTime refreshTime;
    CFactory factory;
    CSkinModel model;
    // Declared after the three borrowed objects and therefore destroyed before them.
    CDynamicObject object;
    EXPECT_TRUE(AddInterface(object, static_cast<Orlo::Core::IRefreshTime*>(&refreshTime), false));
    EXPECT_TRUE(AddInterface(object, static_cast<Orlo::Runtime::INamedObjectsFactory*>(&factory), false));
    EXPECT_TRUE(AddInterface(object, static_cast<Orlo::AppEngine::ISkinModel*>(&model), false));
    EXPECT_EQ(object.GetInterface("{27D125AE-F5BF-49a3-BFC1-50C5E94910B9}"),
              static_cast<Orlo::Core::IRefreshTime*>(&refreshTime));
    // The factory's id is its holder's: read as the model's typed lookups read it.
    Orlo::Runtime::CDynamicObjectsDictionary dictionary;
    ASSERT_TRUE(dictionary.Add("global", &object, 0));
    // The factory id answers with a TOwnership holder, not the factory itself, so the pointer is
    // reached through Get.
    const auto* holder =
        Orlo::Runtime::GetTypedObject<Orlo::Core::TOwnership<Orlo::Runtime::INamedObjectsFactory>>(
            dictionary, "global", nullptr, "factory");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Get(), static_cast<Orlo::Runtime::INamedObjectsFactory*>(&factory));
    EXPECT_EQ(object.GetInterface("{B016A005-F4AF-4481-90F5-E26269045BAE}"),
              static_cast<Orlo::AppEngine::ISkinModel*>(&model));
    EXPECT_EQ(object.GetInterface("{27d125ae-f5bf-49a3-bfc1-50c5e94910b9}"), nullptr); // case counts
}

TEST(InterfaceHolders, OwnedObjectsDieWithTheDynamicObjectOrAtOnceWhenTheIdIsTaken)
{
    {
        CDynamicObject object;
        EXPECT_TRUE(
            AddInterface(object, static_cast<Orlo::Runtime::INamedObjectsFactory*>(new CFactory), true));
        // A refusal still consumes an owned object: it is deleted before the call returns, so the
        // caller must not delete it again.
        EXPECT_FALSE(
            AddInterface(object, static_cast<Orlo::Runtime::INamedObjectsFactory*>(new CFactory), true));
        EXPECT_EQ(TLiveCount<CFactory>::live, 1); // the second one is gone already
        EXPECT_TRUE(AddInterface(object, static_cast<Orlo::Core::IRefreshTime*>(new CRefreshTime), true));
        EXPECT_EQ(TLiveCount<CRefreshTime>::live, 1);
    }
    EXPECT_EQ(TLiveCount<CFactory>::live, 0);
    EXPECT_EQ(TLiveCount<CRefreshTime>::live, 0);

    CSkinModel model;
    {
        CDynamicObject object;
        EXPECT_TRUE(AddInterface(object, static_cast<Orlo::AppEngine::ISkinModel*>(&model), false));
        CSkinModel other;
        // With false a refused object is left alone, which matters here because other is on the
        // stack.
        EXPECT_FALSE(AddInterface(object, static_cast<Orlo::AppEngine::ISkinModel*>(&other), false));
    }
    EXPECT_EQ(TLiveCount<CSkinModel>::live, 1); // borrowed: still alive
}
