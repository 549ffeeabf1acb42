#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appengine/model/custom_action_wrapper.h"
#include "appengine/model/model_view_lookups.h"
#include "core/event_provider.h"
#include "datamodel/param_capture.h"
#include "tests/appengine/modelactions/model_actions_test_support.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// Ends its work when the test notifies its end event; looks up "p" as a writable parameter
// through the typed lookups of the model view.
class CEndingAction final : public CBaseCustomAction
{
public:
    bool Connect(IAppModelConnect& model) override
    {
        target = GetCaptureParam(model, "p", ContextLog(GetContext()), "writable param");
        return target != nullptr;
    }
    void Disconnect() override { target = nullptr; }
    void Execute() override { ++runs; }
    Core::IEventProvider* GetEndEvent() override { return &end; }

    Core::CEventProvider end;
    Runtime::ICaptureParamObject* target = nullptr;
    int runs = 0;
};

class CEndingFactory final : public CBaseCustomActionFactory
{
public:
    ICustomActionFactory* Clone() const override { return new CEndingFactory; }
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes&) override
    {
        last = new CEndingAction;
        return last;
    }
    CEndingAction* last = nullptr;
};

struct ActionContract : testing::Test, ModelActionsTest::SModelHarness
{
};

} // namespace

// Each run stays executing until its own end arrives; the executing-changed event fires once
// when the first run starts and once when the last end arrives.
TEST_F(ActionContract, EveryRunWaitsForItsOwnEnd)
{
    auto* factoryOfType = new CEndingFactory;
    factory.AddActionFactory("Ending", factoryOfType, 1);
    model.AddParam("p", new DataModel::Objects::CCaptureParam, nullptr, 1);
    ASSERT_TRUE(Parse("<ACTION type='Ending' id='e'/>"));
    CEndingAction& action = *factoryOfType->last;
    EXPECT_NE(action.target, nullptr);
    DataModel::Objects::IConstAction* e = Action("e");
    int changes = 0;
    auto counter = Core::MakeCommand([&] { ++changes; });
    e->GetExecutingChangedEvent()->Connect(counter.get());

    e->Execute();
    e->Execute();
    EXPECT_EQ(action.runs, 2);
    EXPECT_TRUE(e->IsExecuting());
    action.end.Notify();
    EXPECT_TRUE(e->IsExecuting());
    action.end.Notify();
    EXPECT_FALSE(e->IsExecuting());
    action.end.Notify(); // an end without a run changes nothing
    EXPECT_FALSE(e->IsExecuting());
    EXPECT_EQ(changes, 2);
    e->GetExecutingChangedEvent()->Disconnect(counter.get());
}

TEST_F(ActionContract, TypedLookupsReportMissingAndMistypedObjects)
{
    factory.AddActionFactory("Ending", new CEndingFactory, 1);
    model.AddString("p", new DataModel::Objects::CCaptureString("x"), nullptr, 1);
    EXPECT_FALSE(Parse("<ACTION type='Ending' id='e'/>"));
    EXPECT_EQ(Messages(0).front(), "p: Unknown writable param identifier (wrong object type).");
    model.Remove("p");
    log.Clear();
    EXPECT_FALSE(Parse("<ACTION type='Ending' id='e2'/>"));
    EXPECT_EQ(Messages(0).front(), "p: Unknown identifier (object does not exist).");
}
