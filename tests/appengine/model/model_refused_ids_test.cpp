// Documents whose objects reuse an identifier an earlier object already holds: the model refuses
// them, the load reports it, and clearing the model afterwards touches nothing already freed
// (the sanitizers watch the Clear). Also items of a collection that hold one another's objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;

namespace {

struct SRefusedCase
{
    const char* name;
    const char* body;
    const char* takenId;
};

const SRefusedCase kRefusedCases[] = {
    {"GroupOfEveryObject", "<PARAM id='g'/><GROUP id='g' object_ids='*'/>", "g"},
    {"PersistentGroupOfOneMember",
     "<PARAM id='a'/><PARAM id='g'/><GROUP id='g' object_ids='a' persistent='true'/>", "g"},
    {"GroupOfAPattern",
     "<PARAM id='fx.gain'/><STRING id='g'/><GROUP id='g' object_ids='fx.*' exposed='true'/>", "g"},
    {"CollectionWithItems",
     "<PARAM id='c'/><COLLECTION id='c' count='2'><PARAM id='x'/><PARAM_LINK from='late' "
     "to='x'/></COLLECTION>"
     "<PARAM id='late'/>",
     "c"},
    {"ForEachOverACollection",
     "<COLLECTION id='c' count='1'><PARAM id='x'/></COLLECTION><PARAM id='f'/>"
     "<FOREACH id='f' collection_id='c'><PARAM id='y'/></FOREACH>",
     "f"},
    {"ParamSelector", "<PARAM id='a'/><PARAM id='s'/><PARAM_SELECTOR id='s' param_ids='a'/>", "s"},
    {"RecorderWithPublishedRefreshTime",
     "<PARAM id='p'/><CURVE id='r'/>"
     "<CURVE_FROM_PARAM_OVER_TIME id='r' param_id='p' refresh_time_ms='10'/><PARAM_LINK "
     "from='r.refresh_time_ms' to='p'/>",
     "r"},
    {"FormulaParam", "<PARAM id='a'/><PARAM id='f'/><FORMULA_PARAM id='f' formula='a*2'/>", "f"},
    {"CurveValueParam",
     "<CURVE id='k'/><PARAM id='x'/><PARAM id='v'/><CURVE_VALUE_PARAM id='v' curve_id='k' x_param_id='x'/>",
     "v"},
    {"UrlAction",
     "<STRING id='u'/><PARAM id='act'/><FUNCTION_INVOKE_ACTION id='act' function='OpenUrl' arg_url='u'/>",
     "act"},
    {"ParamAnimator", "<PARAM id='p'/><PARAM id='an'/><PARAM_ANIMATOR id='an' param_id='p'/>", "an"},
};

class RefusedIds : public testing::TestWithParam<SRefusedCase>, public HandlerTest::SHandlerHarness
{
};

TEST_P(RefusedIds, TheDuplicateIsReportedAndClearTouchesNothingFreed)
{
    const SRefusedCase& refused = GetParam();
    EXPECT_FALSE(Parse(refused.body) && log.GetCount(0) == 0);
    const std::string duplicate = std::string("'") + refused.takenId +
                                  "' : this object identifier already exists, use another identifier.";
    const std::vector<std::string> errors = Messages(0);
    EXPECT_NE(std::find(errors.begin(), errors.end(), duplicate), errors.end());
    timers.Tick();
    invoker.Pump();
    model.Clear();
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), refused.takenId), nullptr);
    // The model can be filled again after the failed load.
    log.Clear();
    EXPECT_TRUE(Parse("<PARAM id='g'/>"));
}

INSTANTIATE_TEST_SUITE_P(Documents, RefusedIds, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<SRefusedCase>& info) { return info.param.name; });

// A bare id inside a collection's items finds the first item's object, so the second item's
// link holds the first item's parameter: clearing the model must not free it under the link.
struct CollectionItems : testing::Test, HandlerTest::SHandlerHarness
{
};

TEST_F(CollectionItems, ItemsHoldingOneAnothersObjectsLetGoBeforeAnyIsDestroyed)
{
    Parse("<PARAM id='source'/><COLLECTION id='c' count='3'><PARAM id='x'/><PARAM_LINK from='source' to='x'/>"
          "</COLLECTION>");
    Param("source")->SetValue(0.5);
    model.Clear();
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "source"), nullptr);
}

} // namespace
