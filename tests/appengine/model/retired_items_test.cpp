// Items a lower count takes out of the model: they leave every registry that names them, by
// identity, and stay alive until the skin goes.
#include <gtest/gtest.h>

#include <string>

#include "appengine/model/model_state.h"
#include "appengine/model/skin_model.h"
#include "datamodel/param_capture.h"
#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo::AppEngine;

namespace {

std::vector<std::pair<std::string, double>> SavedParams(CSkinModel& model)
{
    CModelState state;
    model.CaptureState(state, nullptr, false);
    std::vector<std::pair<std::string, double>> params;
    for (const auto& entry : state.params)
        params.emplace_back(entry.name.GetString(), entry.value);
    return params;
}

// An item's PARAM "foo" that the skin's own "foo" refused, named persistent by the item: it is
// never saved under the skin's name, neither while the item is there nor after a lower count.
TEST(RetiredItems, AnItemsRefusedPersistentNameIsNeverSaved)
{
    HandlerTest::SHandlerHarness h;
    // The item's "foo" is refused (an error of the load, which then leaves the count at 0).
    h.Parse("<PARAM id='foo' max='1' default='0.25'/><PARAM id='kept' max='1' default='0.5'/>"
                        "<PERSISTENT_OBJECTS param_ids='kept'/>"
                        "<COLLECTION id='list' max_count='2'>"
                        "<PARAM id='foo' max='1' default='0.75'/><PARAM id='$item_id$.p' max='1'/>"
                        "<PERSISTENT_OBJECTS object_ids='foo;$item_id$.p'/></COLLECTION>");
    h.Param("list.count")->SetValue(1);
    ASSERT_NE(h.Param("list[0].p"), nullptr);
    using Saved = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(SavedParams(h.model), (Saved{{"kept", 0.5}, {"list[0].p", 0.0}}));
    EXPECT_EQ(Orlo::TestLookups::GetObject(h.model.GetPersistentObjects(), "foo"), nullptr);
    h.Param("list.count")->SetValue(0);
    h.invoker.Pump();
    EXPECT_EQ(SavedParams(h.model), (Saved{{"kept", 0.5}}));
    h.Param("list.count")->SetValue(1);
    h.invoker.Pump();
    EXPECT_EQ(SavedParams(h.model), (Saved{{"kept", 0.5}, {"list[0].p", 0.0}}));
    h.model.Clear();
    h.invoker.Pump();
}

} // namespace
