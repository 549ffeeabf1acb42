/*
 * Parses short element strings into a model that already holds three parameters and two strings,
 * then looks up the objects the parse registered and tries them out. A selector element yields an
 * object under its own id and an index parameter under that id plus ".selected_index". Tests write
 * the index to choose an item, then read or write through the selector. The texts from Messages(0)
 * are compared for wording and order, and a refused parse ends with a closing "Fatal error" line.
 * Objects made before an error may stay registered, and several tests depend on that.
 */
#include "appengine/model/model_selector_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;

namespace {

// Parameters "a", "b", "c" at 0.1, 0.2, 0.3 and strings "s1", "s2".
struct SelectorHandlers : testing::Test, HandlerTest::SHandlerHarness
{
    SelectorHandlers()
    {
        const char* ids[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            params[i] = new CCaptureParam;
            params[i]->GetEditableInfo().SetMax(1);
            // The name equals the id, so a selector's description shows which item it currently
            // points at.
            params[i]->GetEditableInfo().SetName(ids[i]);
            // Gives 0.1, 0.2 and 0.3 up to rounding: 0.1 * 3 is not exactly the literal 0.3, which
            // is why the tests compare with EXPECT_DOUBLE_EQ.
            params[i]->SetValue(0.1 * (i + 1));
            model.AddParam(ids[i], params[i], nullptr, 1);
        }
        model.AddString("s1", new DataModel::Objects::CCaptureString("one"), nullptr, 1);
        model.AddString("s2", new DataModel::Objects::CCaptureString("two"), nullptr, 1);
    }
    DataModel::Objects::IConstCaptureParam* ConstParam(const char* id) const
    {
        return FindConstParamById(model.GetObjects(), id, false);
    }

    // The same objects the model holds, in id order, so params[1] is "b". Reading them directly
    // shows whether a write through a selector reached its target.
    CCaptureParam* params[3];
};

TEST_F(SelectorHandlers, ParamSelectorFollowsItsPublishedIndex)
{
    ASSERT_TRUE(Parse("<PARAM_SELECTOR id='sel' param_ids='a;b;c' selected_index.name='Slot'/>"));
    auto* selector = Param("sel");
    auto* index = Param("sel.selected_index");
    ASSERT_NE(selector, nullptr);
    ASSERT_NE(index, nullptr);
    // Three items give the range -1 to 2, where -1 means no selection. The default is 0, yet the
    // starting value is -1, so the two must not be assumed equal.
    EXPECT_EQ(index->GetInfo().GetMin(), -1.0);
    EXPECT_EQ(index->GetInfo().GetMax(), 2.0);
    EXPECT_EQ(index->GetInfo().GetDefault(), 0.0);
    EXPECT_STREQ(index->GetInfo().GetName(), "Slot");
    EXPECT_EQ(index->GetValue(), -1.0); // nothing selected until something selects

    // Index 1 is "b", so the selector takes both its value 0.2 and its name from that parameter,
    // and a write to it lands there.
    index->SetValue(1);
    EXPECT_DOUBLE_EQ(selector->GetValue(), 0.2);
    EXPECT_STREQ(selector->GetInfo().GetName(), "b");
    selector->SetValue(0.7);
    EXPECT_DOUBLE_EQ(params[1]->GetValue(), 0.7);

    // Deselected: writes go nowhere and the description is blank.
    index->SetValue(-1);
    selector->SetValue(0.9);
    EXPECT_DOUBLE_EQ(params[1]->GetValue(), 0.7);
    EXPECT_STREQ(selector->GetInfo().GetName(), "");
}

TEST_F(SelectorHandlers, WeakLinksSkipAMissingIdentifier)
{
    // With weak_link set, the unknown "gone" is dropped without failing the parse or logging a
    // message.
    ASSERT_TRUE(Parse("<CONST_PARAM_SELECTOR id='w' param_ids='a;gone;c' weak_link='true'/>"));
    EXPECT_TRUE(Messages(0).empty());
    auto* selector = ConstParam("w");
    auto* index = Param("w.selected_index");
    auto* valid = ConstParam("w.is_target_valid");
    ASSERT_NE(valid, nullptr);
    int changes = 0;
    auto counter = Core::MakeCommand([&] { ++changes; });
    // Connected before the first move so that both transitions count: index 1 makes the target
    // valid, index 2 makes it invalid again, two changes in all.
    valid->GetValueChangedEvent()->Connect(counter.get());

    // "c" moves up to index 1; the range still runs to 2, where there is no item.
    EXPECT_EQ(index->GetInfo().GetMax(), 2.0);
    index->SetValue(1);
    EXPECT_DOUBLE_EQ(selector->GetValue(), 0.3);
    EXPECT_EQ(valid->GetValue(), 1.0);
    index->SetValue(2);
    EXPECT_EQ(valid->GetValue(), 0.0);
    EXPECT_EQ(changes, 2);
    // The command is local to this test while the parameter belongs to the fixture's model, so it
    // must be unhooked before it is destroyed.
    valid->GetValueChangedEvent()->Disconnect(counter.get());
}

TEST_F(SelectorHandlers, StrongLinksAndEmptyEntriesReportTheMissingIdentifier)
{
    // An error in the first element does not stop the second from being parsed. In 'a;;b' the gap
    // counts as an entry with an empty identifier, so its message starts with the colon.
    EXPECT_FALSE(Parse("<CONST_PARAM_SELECTOR id='s' param_ids='a;gone'/><PARAM_SELECTOR id='e' param_ids='a;;b'/>"));
    const std::vector<std::string> expected = {"gone: Unknown identifier (object does not exist).",
                                               ": Unknown identifier (object does not exist).",
                                               "Fatal error: model parsing failed"};
    EXPECT_EQ(Messages(0), expected);
    // The failed entry keeps its place: three entries were listed, so the maximum is still 3 - 1 =
    // 2.
    EXPECT_EQ(Param("e.selected_index")->GetInfo().GetMax(), 2.0);
}

TEST_F(SelectorHandlers, EveryKindRegistersItsSelectorAsAnObjectOfItsItems)
{
    ASSERT_TRUE(Parse("<STRING_SELECTOR id='ws' string_ids='s1;s2'/><CONST_STRING_SELECTOR id='rs' string_ids='s2'/>"));
    auto* strings = FindStringById(model.GetObjects(), "ws", false);
    ASSERT_NE(strings, nullptr);
    Param("ws.selected_index")->SetValue(1);
    EXPECT_STREQ(strings->GetValue(), "two");
    EXPECT_NE(FindConstStringById(model.GetObjects(), "rs", false), nullptr);
    // The read-only kind is found by the const lookup alone; the writable lookup must not hand it
    // out.
    EXPECT_EQ(FindStringById(model.GetObjects(), "rs", false), nullptr);

    // Custom properties: the strings are not properties, so the links fail, but both selectors exist.
    EXPECT_FALSE(Parse("<PROPERTY_SELECTOR id='wp' object_ids='s1'/><CONST_PROPERTY_SELECTOR id='rp' object_ids='s1'/>"));
    EXPECT_NE(FindCustomPropertyById(model.GetObjects(), "wp", false), nullptr);
    EXPECT_NE(FindConstCustomPropertyById(model.GetObjects(), "rp", false), nullptr);
}

TEST_F(SelectorHandlers, FailuresAndUnusedSelectors)
{
    struct Case
    {
        const char* element;
        const char* error;
        // Null where no registered object is expected. An element that has an id but lacks its
        // item list is still registered, empty.
        const char* survivor; // registered despite the error
    };
    const Case cases[] = {
        {"<PARAM_SELECTOR param_ids='a'/>", "Cannot create param selector, id field is empty.", nullptr},
        {"<CONST_PARAM_SELECTOR id='p1'/>", "Cannot create param selector, param_ids field is empty.", "p1"},
        {"<STRING_SELECTOR string_ids='s1'/>", "Cannot create string selector, id field is empty.", nullptr},
        {"<CONST_STRING_SELECTOR id='s1x' string_ids=''/>", "Cannot create string selector, string_ids field is empty.",
         "s1x"},
        {"<PROPERTY_SELECTOR object_ids='x'/>", "Cannot create property selector, id field is empty.", nullptr},
        {"<CONST_PROPERTY_SELECTOR id='p2'/>", "Cannot create property selector, object_ids field is empty.", "p2"},
        {"<PARAM_SELECTOR id='a' param_ids='b'/>", "'a' : this object identifier already exists, use another identifier.",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // The model is shared by all cases but the log is emptied for each, so front() is the
        // current case's own error and not the closing line. Survivors stay in the model, so their
        // ids must differ from one another.
        log.Clear();
        EXPECT_FALSE(Parse(c.element));
        EXPECT_EQ(Messages(0).front(), c.error);
        if (c.survivor) {
            EXPECT_NE(Orlo::TestLookups::GetObject(model.GetObjects(), c.survivor), nullptr);
        }
    }
}

TEST_F(SelectorHandlers, ASelectorThatWouldSelectItselfIsRefused)
{
    // Reading such a selection recursed until the stack ran out.
    EXPECT_FALSE(Parse("<PARAM_SELECTOR id='self' param_ids='a;self'/>"
                       "<CONST_PARAM_SELECTOR id='x' param_ids='b;y'/><CONST_PARAM_SELECTOR id='y' param_ids='x'/>"));
    const std::string tail =
        ": a selector cannot select itself, nor a chain of selectors that leads back to it or is too long.";
    const std::vector<std::string> expected = {"self" + tail, "x" + tail, "Fatal error: model parsing failed"};
    EXPECT_EQ(Messages(0), expected);
    auto* self = Param("self");
    ASSERT_NE(self, nullptr);
    Param("self.selected_index")->SetValue(1);
    EXPECT_EQ(self->GetValue(), 0.0); // the refused entry selects nothing
    // Refusing one entry leaves the others usable and in place: index 0 still reads "a", 0.1.
    Param("self.selected_index")->SetValue(0);
    EXPECT_DOUBLE_EQ(self->GetValue(), 0.1);

    // x lists y first; y's own entry x is the one that closes the loop.
    Param("x.selected_index")->SetValue(1);
    Param("y.selected_index")->SetValue(0);
    EXPECT_DOUBLE_EQ(ConstParam("x")->GetValue(), 0.0);
    // x now reads "b", but y still gives 0.0 and not 0.2, which shows that y's entry x was really
    // refused.
    Param("x.selected_index")->SetValue(0);
    EXPECT_DOUBLE_EQ(ConstParam("y")->GetValue(), 0.0);
}

// Selectors declared from the top down were each checked only below themselves: chains of 65
// and 4,990 loaded. Past 64 one place of the chain is refused, wherever the check sees it.
TEST_F(SelectorHandlers, AChainOfSixtyFiveSelectorsDeclaredTopDownIsRefused)
{
    constexpr int kChain = 65;
    std::string document;
    for (int i = 0; i < kChain; ++i) {
        // chain0 points to chain1 and so on; the last one, chain64, points to the real parameter
        // "a".
        const std::string next = i + 1 < kChain ? "chain" + std::to_string(i + 1) : std::string("a");
        document += "<PARAM_SELECTOR id='chain" + std::to_string(i) + "' param_ids='" + next + "'/>";
    }
    EXPECT_FALSE(Parse(document));
    const std::vector<std::string> messages = Messages(0);
    // One refusal plus the closing line: a single cut is enough, so the other 64 links raise no
    // error.
    ASSERT_EQ(messages.size(), 2u) << testing::PrintToString(messages);
    EXPECT_NE(messages[0].find(": a selector cannot select itself"), std::string::npos) << messages[0];
    // Indexes start at -1, so without this loop chain0 would read 0.0 even if the chain were
    // whole, and the last check would prove nothing.
    for (int i = kChain - 1; i >= 0; --i)
        Param(("chain" + std::to_string(i) + ".selected_index").c_str())->SetValue(0);
    EXPECT_EQ(Param("chain0")->GetValue(), 0.0); // the chain does not reach "a" (0.1)
}

TEST_F(SelectorHandlers, ASelectorTheDocumentDoesNotUseIsNotMade)
{
    // With true as second argument, an element that nothing refers to is skipped: the parse
    // succeeds, registers no object and logs no message here.
    EXPECT_TRUE(Parse("<PARAM_SELECTOR id='unused' param_ids='a;b'/>", true));
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "unused"), nullptr);
    EXPECT_TRUE(Messages(0).empty());
}

} // namespace
