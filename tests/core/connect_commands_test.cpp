/*
 * Checks how an object is looked up by its identifier and asked for as a given type, and which
 * message a failed lookup leaves. The fixture fills a dictionary with one object that offers an
 * event and one that offers nothing extra. A lookup goes through the resolver, which writes to the
 * log only if asked to report.
 */
#include "core/connect_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "core/message_log.h"
#include "core/object_dictionary.h"
#include "tests/support/object_lookups.h"

namespace {

using namespace Orlo::AppEngine;
using Orlo::Core::CEventProvider;
using Orlo::Core::IEventProvider;
using Orlo::CoreUtilities::CMemMessageLog;
using Orlo::Runtime::CDynamicObject;
using Orlo::Runtime::IDynamicObject;

class ConnectCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        auto* clicked = new CDynamicObject;
        // Asking for this object as an event must give the fixture's own event, so the tests can
        // compare addresses.
        clicked->AddInterface<IEventProvider>(&event, 0);
        dictionary.Add("clicked", clicked, 1);
        dictionary.Add("plain", new CDynamicObject, 1);
    }
    template <class I> I* Find(const char* id, bool report)
    {
        return FindObjectById<I>(resolver, id, report, Orlo::TestLookups::STestLink::LinkKey());
    }

    // Declared before the dictionary and therefore destroyed after it, since an object in there
    // refers to this event.
    CEventProvider event;
    Orlo::Runtime::CDynamicObjectsDictionary dictionary;
    CMemMessageLog log;
    // Must stay last, because it is built from the dictionary and the log.
    CDictionaryObjectResolver resolver{dictionary, &log};
};

TEST_F(ConnectCommands, TheResolverFindsTheObjectAsTheTypeAsked)
{
    EXPECT_EQ(Find<IEventProvider>("clicked", true), &event);
    EXPECT_EQ(Find<IDynamicObject>("plain", true), Find<IDynamicObject>("plain", false));
    EXPECT_NE(Find<IDynamicObject>("plain", true), nullptr);
    EXPECT_EQ(log.GetTotalCount(), 0u);
}

TEST_F(ConnectCommands, TheResolverReportsAMissOnlyWhenAsked)
{
    // Two different misses: the first identifier is not in the dictionary, the second names an
    // object without an event interface.
    EXPECT_EQ(Find<IEventProvider>("unknown", false), nullptr);
    EXPECT_EQ(Find<IEventProvider>("plain", false), nullptr);
    EXPECT_EQ(log.GetTotalCount(), 0u);

    EXPECT_EQ(Find<IEventProvider>("unknown", true), nullptr);
    EXPECT_EQ(Find<IEventProvider>("plain", true), nullptr);
    // The silent lookups added nothing, so the two entries belong to the reporting ones, in call
    // order. Their texts tell the two misses apart.
    ASSERT_EQ(log.GetTotalCount(), 2u);
    EXPECT_STREQ(log.GetEntries()[0].text.GetString(),
                 "unknown: Unknown identifier (object does not exist).");
    EXPECT_STREQ(log.GetEntries()[1].text.GetString(),
                 "plain: Unknown event identifier (wrong object type).");
}

TEST(KindWord, NamesTheLookedUpType)
{
    using Orlo::Runtime::TTypeInfo;
    EXPECT_STREQ(GetKindWord(TTypeInfo<Orlo::Runtime::ICaptureParamObject>::GetInstance()), "parameter");
    EXPECT_STREQ(GetKindWord(TTypeInfo<Orlo::Runtime::IConstCaptureStringObject>::GetInstance()),
                 "read only string");
    EXPECT_STREQ(GetKindWord(TTypeInfo<Orlo::DataModel::Objects::IConstAction>::GetInstance()), "action");
    EXPECT_STREQ(GetKindWord(TTypeInfo<Orlo::AppEngine::ISkinModel>::GetInstance()), "model");
    // A type without a word of its own gets the general one.
    EXPECT_STREQ(GetKindWord(TTypeInfo<IDynamicObject>::GetInstance()), "object");
}

} // namespace
