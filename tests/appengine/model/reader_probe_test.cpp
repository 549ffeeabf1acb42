// Outside reader's probes of edge cases read in the descriptions (those marked fail today).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "appengine/model/model_state.h"
#include "appengine/model/skin_collections.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "tests/appengine/model/model_handler_test_support.h"
#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

struct ReaderProbe : testing::Test, HandlerTest::SHandlerHarness
{
};

// A group inside an item whose member's reset lowers the count takes the group itself away
// while its reset walks it.
TEST_F(ReaderProbe, AGroupInsideAnItemRemovedByItsOwnReset)
{
    ASSERT_TRUE(Parse("<COLLECTION id='list' count='2' max_count='8'><PARAM id='$item_id$.a' max='8'/>"
                      "<PARAM id='$item_id$.n' max='8'/><PARAM id='$item_id$.z' max='8'/>"
                      "<PARAM_LINK from='$item_id$.n' to='list.count' mode='diff'/>"
                      "<GROUP id='$item_id$.g' object_ids='$item_id$.a;$item_id$.n;$item_id$.z'/></COLLECTION>"))
        << testing::PrintToString(Messages(0));
    Param("list.count")->SetValue(4);
    invoker.Pump();
    Param("list[3].n")->SetValue(3);
    invoker.Pump();
    Param("list.count")->SetValue(4);
    invoker.Pump();
    Param("list[3].a")->SetValue(5);
    Param("list[3].z")->SetValue(5);
    ASSERT_EQ(Param("list.count")->GetValue(), 4);
    auto* reset =
        FindObjectOfKind<DataModel::Objects::IConstAction>(model.GetObjects(), "list[3].g.ResetValue", false);
    ASSERT_NE(reset, nullptr);
    reset->Execute();
    invoker.Pump();
    EXPECT_EQ(Param("list.count")->GetValue(), 1);
}

// Groups that hold each other, and a pattern group that matches itself: a member's change, the
// reset and the state walk each end.
TEST_F(ReaderProbe, GroupsInACycleAndAPatternMatchingItself)
{
    ASSERT_TRUE(Parse("<PARAM id='a' max='8'/><GROUP id='g1' object_ids='a;g2'/><GROUP id='g2' object_ids='g1'/>"
                      "<GROUP id='all' object_ids='*'/>"))
        << testing::PrintToString(Messages(0));
    Param("a")->SetValue(3);
    invoker.Pump();
    for (const char* id : {"g1.ResetValue", "g2.ResetValue", "all.ResetValue"}) {
        Param("a")->SetValue(3);
        auto* reset = FindObjectOfKind<DataModel::Objects::IConstAction>(model.GetObjects(), id, false);
        ASSERT_NE(reset, nullptr) << id;
        reset->Execute();
        EXPECT_EQ(Param("a")->GetValue(), 0) << id;
    }
    CModelState state;
    state.Capture(model.GetObjects(), nullptr, false);
    state.Apply(model.GetObjects());
    invoker.Pump();
}

// A model whose COLLECTION "list" holds one STRING "s" an item, under a share of the given size.
struct CListShareProbe : HandlerTest::SHandlerHarness
{
    static constexpr uint64_t kMiB = uint64_t(1) << 20;

    // Writes half a MiB into the strings of items 0 to 3; how many took it.
    int Fill()
    {
        const std::string text(kMiB / 2, 'x');
        int filled = 0;
        for (int i = 0; i < 4; ++i) {
            auto* s = FindObjectOfKind<DataModel::Objects::ICaptureString>(
                model.GetObjects(), ("list[" + std::to_string(i) + "].s").c_str(), false);
            if (s) {
                s->SetValue(text.c_str());
                filled += std::strlen(s->GetValue()) == text.size() ? 1 : 0;
            }
        }
        return filled;
    }
    void SetCount(int count) { Param("list.count")->SetValue(count); }
    ~CListShareProbe()
    {
        model.Clear();
        invoker.Pump();
    }
};

// A collection item's strings give their share back when the item goes (at the model's next
// pump): a count cycled many times stays within the skin's share.
TEST(ReaderProbeShare, ItemStringsGiveTheirShareBackAfterThePump)
{
    const HandlerTest::CShareLimit limit(4 * CListShareProbe::kMiB);
    CListShareProbe h;
    ASSERT_TRUE(h.Parse("<COLLECTION id='list' count='0' max_count='8'><STRING id='$item_id$.s'/></COLLECTION>"))
        << testing::PrintToString(h.Messages(0));
    for (int cycle = 0; cycle < 20; ++cycle) {
        h.SetCount(4);
        h.invoker.Pump();
        ASSERT_EQ(h.Fill(), 4) << "cycle " << cycle;
        h.SetCount(0);
        h.invoker.Pump();
    }
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
}

// Outside reader's probe (fails today): a list reset in one turn (count to 0 and back) leaves
// the share to the new items, although the items that went are deleted only at the next pump.
TEST(ReaderProbeShare, AListResetInOneTurnLeavesTheShareToTheNewItems)
{
    const HandlerTest::CShareLimit limit(3 * CListShareProbe::kMiB);
    CListShareProbe h;
    ASSERT_TRUE(h.Parse("<COLLECTION id='list' count='4' max_count='8'><STRING id='$item_id$.s'/></COLLECTION>"))
        << testing::PrintToString(h.Messages(0));
    h.invoker.Pump();
    ASSERT_EQ(h.Fill(), 4);
    h.SetCount(0);
    h.SetCount(4);
    EXPECT_EQ(h.Fill(), 4) << testing::PrintToString(h.Messages(0));
    h.invoker.Pump();
}

} // namespace
