#include "core/connect_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "core/message_log.h"
#include "core/object_dictionary.h"

namespace {

using namespace Orlo::AppEngine;
using Orlo::Core::CEventProvider;
using Orlo::Core::IEventProvider;
using Orlo::CoreUtilities::CMemMessageLog;
using Orlo::Runtime::CDynamicObject;
using Orlo::Runtime::IDynamicObject;

struct CTarget
{
    int calls = 0;
    IEventProvider* event = nullptr;
    std::string name;

    void SetEvent(IEventProvider* provider)
    {
        ++calls;
        event = provider;
    }
    bool ConnectEvent(IEventProvider& provider)
    {
        ++calls;
        event = &provider;
        return false; // ignored by the command
    }
    void AddMember(const char* memberName, IDynamicObject&)
    {
        ++calls;
        name = memberName;
    }
};

class ConnectCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        auto* clicked = new CDynamicObject;
        clicked->AddInterface<IEventProvider>(&event, 0);
        dictionary.Add("clicked", clicked, 1);
        dictionary.Add("plain", new CDynamicObject, 1);
    }

    CEventProvider event;
    Orlo::Runtime::CDynamicObjectsDictionary dictionary;
    CMemMessageLog log;
    CDictionaryObjectResolver resolver{dictionary, &log};
    CTarget target;
};

TEST_F(ConnectCommands, OptionalConnectionToAnUnknownIdSucceedsSilently)
{
    TConnectCommand<CTarget, IEventProvider> command(&resolver, &target, &CTarget::SetEvent, "unknown",
                                                     false);
    EXPECT_TRUE(command.Execute());
    EXPECT_EQ(target.calls, 0);
    EXPECT_EQ(log.GetTotalCount(), 0u);
}

TEST_F(ConnectCommands, ReportedConnectionToAnUnknownIdFailsAndLogsOnce)
{
    TConnectCommand<CTarget, IEventProvider> command(&resolver, &target, &CTarget::SetEvent, "unknown", true);
    EXPECT_FALSE(command.Execute());
    EXPECT_EQ(target.calls, 0);
    ASSERT_EQ(log.GetTotalCount(), 1u);
    EXPECT_STREQ(log.GetEntries()[0].text.GetString(),
                 "unknown: Unknown identifier (object does not exist).");
}

TEST_F(ConnectCommands, FoundObjectIsHandedToTheMember)
{
    TConnectCommand<CTarget, IEventProvider> command(&resolver, &target, &CTarget::SetEvent, "clicked", true);
    EXPECT_TRUE(command.Execute());
    EXPECT_EQ(target.event, &event);

    TConnectByRefCommand<CTarget, IEventProvider, bool> byRef(&resolver, &target, &CTarget::ConnectEvent,
                                                              "clicked");
    EXPECT_TRUE(byRef.Execute()); // whatever the member returned
    EXPECT_EQ(target.calls, 2);
}

TEST_F(ConnectCommands, ByRefToAnObjectOfAnotherTypeFailsWithTheKindWord)
{
    TConnectByRefCommand<CTarget, IEventProvider, bool> command(&resolver, &target, &CTarget::ConnectEvent,
                                                                "plain");
    EXPECT_FALSE(command.Execute());
    EXPECT_EQ(target.calls, 0);
    ASSERT_EQ(log.GetTotalCount(), 1u);
    EXPECT_STREQ(log.GetEntries()[0].text.GetString(),
                 "plain: Unknown event identifier (wrong object type).");
}

TEST_F(ConnectCommands, WithIdPassesTheNameOrElseTheId)
{
    TConnectByRefWithIdCommand<CTarget, IDynamicObject> unnamed(&resolver, &target, &CTarget::AddMember,
                                                                "plain");
    EXPECT_TRUE(unnamed.Execute());
    EXPECT_EQ(target.name, "plain");

    std::string name = "alias";
    TConnectByRefWithIdCommand<CTarget, IDynamicObject> named(&resolver, &target, &CTarget::AddMember,
                                                              "plain", name.c_str());
    name = "changed"; // the command keeps its own copy
    EXPECT_TRUE(named.Execute());
    EXPECT_EQ(target.name, "alias");
}

TEST_F(ConnectCommands, DestroyingAnUnexecutedCommandTouchesNothing)
{
    {
        auto* command = new TConnectByRefWithIdCommand<CTarget, IDynamicObject>(
            &resolver, &target, &CTarget::AddMember, "x", "y");
        delete static_cast<Orlo::Core::TIReturnCommand<bool>*>(command);
    }
    EXPECT_EQ(target.calls, 0);
    EXPECT_EQ(dictionary.GetCount(), 2);
}

TEST(KindWord, NamesTheLookedUpType)
{
    using Orlo::Runtime::TTypeInfo;
    EXPECT_STREQ(GetKindWord(TTypeInfo<Orlo::Runtime::ICaptureParamObject>::GetInstance()), "parameter");
    EXPECT_STREQ(GetKindWord(TTypeInfo<Orlo::Runtime::IConstCaptureStringObject>::GetInstance()),
                 "read only string");
    EXPECT_STREQ(GetKindWord(TTypeInfo<Orlo::DataModel::Objects::IConstAction>::GetInstance()), "action");
    EXPECT_STREQ(GetKindWord(TTypeInfo<Orlo::AppEngine::ISkinModel>::GetInstance()), "model");
    EXPECT_STREQ(GetKindWord(TTypeInfo<IDynamicObject>::GetInstance()), "object");
}

} // namespace
