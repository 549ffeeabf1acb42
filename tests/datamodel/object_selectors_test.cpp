/*
 * Checks selectors that stand in for one object out of a list: value, text, description, events
 * and gestures are those of the object at the selected index. SSelectorRig puts three parameters
 * behind one selector and records its events in a journal, which the tests empty with Take before
 * the step they examine. Selectors can list other selectors, and the last tests build such chains
 * up to and past kMaxChain. Where objects refer to each other, Disconnect is called before any of
 * them is destroyed.
 */
#include "datamodel/object_selectors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/datamodel/link_test_support.h"

using namespace Orlo;
using namespace Orlo::DataModel::Objects;
using Orlo::Tests::SetUpParam;

namespace {

// Three parameters with their own names and ranges, and a journal of the selector's events.
struct SSelectorRig
{
    SSelectorRig()
    {
        // Names, ranges and values all differ, so a test can tell from the selector which
        // parameter it stands for.
        SetUpParam(p[0], 0, 1, 0.25, "first");
        SetUpParam(p[1], 0, 10, 5, "second");
        SetUpParam(p[2], -1, 1, 0, "third");
        for (auto& param : p)
            selector.AddObject(&param);
        // Connected after the objects were added, so nothing from the set-up gets into the
        // journal.
        Listen(selector.GetValueChangedEvent(), "value");
        Listen(selector.GetBeginCaptureEvent(), "begin");
        Listen(selector.GetEndCaptureEvent(), "end");
    }
    ~SSelectorRig()
    {
        // Members are destroyed in reverse order, so the commands would go before the selector
        // that points to them. Everything is therefore taken apart by hand first.
        selector.Disconnect();
        for (auto& [event, command] : listeners)
            event->Disconnect(command.get());
    }
    void Listen(Core::IEventProvider* event, std::string name)
    {
        // The command captures this, so a rig must not be moved. Holding it by unique_ptr keeps
        // its address fixed when the vector grows.
        listeners.emplace_back(event, Core::MakeCommand([this, name] { journal.push_back(name); }));
        event->Connect(listeners.back().second.get());
    }
    // Empties the journal, so each check sees only what happened since the last call.
    std::vector<std::string> Take() { return std::exchange(journal, {}); }

    CCaptureParam p[3];
    CParamSelector selector;
    std::vector<std::string> journal;
    std::vector<std::pair<Core::IEventProvider*, std::unique_ptr<Core::ICommand>>> listeners;
};

using Journal = std::vector<std::string>;

TEST(ObjectSelector, IndicesClampAndOnlyAChangeNotifies)
{
    SSelectorRig rig;
    EXPECT_EQ(rig.selector.GetSelectedIndex(), -1);
    // Indices are limited to the range from -1 to the object count, so with three objects 7
    // becomes 3 and -5 becomes -1. Both ends select nothing.
    rig.selector.SetSelectedIndex(7);
    EXPECT_EQ(rig.selector.GetSelectedIndex(), 3); // count itself selects nothing
    EXPECT_FALSE(rig.selector.IsTargetValid());
    EXPECT_EQ(rig.selector.GetValue(), 0.0);
    EXPECT_EQ(rig.selector.GetValueText(), nullptr);
    rig.selector.SetSelectedIndex(-5);
    EXPECT_EQ(rig.selector.GetSelectedIndex(), -1);
    rig.Take();

    rig.selector.SetSelectedIndex(1);
    EXPECT_EQ(rig.Take(), (Journal{"value"}));
    EXPECT_STREQ(rig.selector.GetInfo().GetName(), "second");
    EXPECT_EQ(rig.selector.GetInfo().GetMax(), 10);
    EXPECT_EQ(rig.selector.GetValue(), 5.0);
    // Selecting the same index again is not a change and stays silent.
    rig.selector.SetSelectedIndex(1);
    EXPECT_TRUE(rig.Take().empty());
}

TEST(ObjectSelector, ListenersFollowTheSelectionAndItsDescription)
{
    SSelectorRig rig;
    rig.selector.SetSelectedIndex(0);
    rig.Take();
    rig.p[0].SetValue(0.5);
    // Not the selected parameter, so only the change of p[0] is reported.
    rig.p[1].SetValue(6);
    EXPECT_EQ(rig.Take(), (Journal{"value"}));
    rig.selector.SetSelectedIndex(1);
    rig.Take();
    rig.p[0].SetValue(0.75);
    EXPECT_TRUE(rig.Take().empty());
    // The selector's description follows later edits of the selected parameter, not just its state
    // at the time of selection.
    rig.p[1].GetEditableInfo().SetName("renamed");
    rig.p[1].GetEditableInfo().SetMax(20);
    EXPECT_STREQ(rig.selector.GetInfo().GetName(), "renamed");
    EXPECT_EQ(rig.selector.GetInfo().GetMax(), 20);
    rig.p[0].GetEditableInfo().SetName("not followed");
    EXPECT_STREQ(rig.selector.GetInfo().GetName(), "renamed");
}

TEST(ObjectSelector, SwitchingAcrossAGestureReportsItsBeginOrEnd)
{
    SSelectorRig rig;
    rig.selector.SetSelectedIndex(0);
    rig.p[0].BeginCapture();
    rig.Take();
    // The gesture stays open on p[0], but p[1] has none, so the selector's listeners must be told
    // of an end. The value is reported first, and on the way back the begin comes first, so the
    // jump in value always falls inside a gesture.
    rig.selector.SetSelectedIndex(1);
    EXPECT_EQ(rig.Take(), (Journal{"value", "end"}));
    rig.selector.SetSelectedIndex(0);
    EXPECT_EQ(rig.Take(), (Journal{"begin", "value"}));
    EXPECT_TRUE(rig.selector.IsCaptured());
    // Passed on to p[0], whose gesture was still open.
    rig.selector.EndCapture();
    EXPECT_EQ(rig.Take(), (Journal{"end"}));
}

TEST(ObjectSelector, WritesGoToTheSelectionOnly)
{
    SSelectorRig rig;
    // With nothing selected, writes and gestures are dropped. They do not fall back to the first
    // object, which keeps its 0.25.
    rig.selector.SetValue(0.9);
    rig.selector.BeginCapture();
    rig.selector.SetValueText("0.1");
    for (const auto& p : rig.p)
        EXPECT_FALSE(p.IsCaptured());
    EXPECT_EQ(rig.p[0].GetValue(), 0.25);
    rig.selector.SetSelectedIndex(2);
    // Only the third parameter's range reaches below zero.
    rig.selector.SetValue(-0.5);
    EXPECT_EQ(rig.p[2].GetValue(), -0.5);
}

TEST(ObjectSelector, AMissingObjectKeepsTheIndicesOfTheFollowingOnes)
{
    CCaptureParam a;
    CCaptureParam c;
    SetUpParam(a, 0, 1, 0.1, "a");
    SetUpParam(c, 0, 1, 0.3, "c");
    CConstParamSelector selector;
    selector.AddObject(&a);
    selector.AddObject(nullptr); // a weak link whose identifier was missing
    selector.AddObject(&c);
    selector.SetSelectedIndex(1);
    EXPECT_FALSE(selector.IsTargetValid());
    // The null entry took up index 1, so "c" is still found at 2, where stored indices expect it.
    selector.SetSelectedIndex(2);
    EXPECT_EQ(selector.GetValue(), 0.3);
    EXPECT_STREQ(selector.GetInfo().GetName(), "c");
}

TEST(ObjectSelector, DisconnectEmptiesSilentlyAndStringsSelectToo)
{
    SSelectorRig rig;
    rig.selector.SetSelectedIndex(0);
    rig.Take();
    // Clears the list and the selection without a "value" event, even though the selector no
    // longer shows the old value.
    rig.selector.Disconnect();
    EXPECT_EQ(rig.selector.GetSelectedIndex(), -1);
    EXPECT_EQ(rig.selector.GetObjectCount(), 0);
    EXPECT_EQ(rig.selector.GetInfo().GetMetadata(), nullptr); // nothing of the old selection
    EXPECT_TRUE(rig.Take().empty());
    rig.p[0].SetValue(0.6);
    EXPECT_TRUE(rig.Take().empty());

    CCaptureString text("hello");
    DataModel::Objects::CStringSelector strings;
    strings.AddObject(&text);
    // Without a selection a string selector gives an empty text, unlike GetValueText of the
    // parameter selector, which gives null.
    EXPECT_STREQ(strings.GetValue(), "");
    strings.SetSelectedIndex(0);
    strings.SetValueText("bye");
    EXPECT_STREQ(text.GetValue(), "bye");
    EXPECT_STREQ(strings.GetValue(), "bye");
    strings.Disconnect();
}

// Selectors each listing the next, down to a parameter, built from the top or the bottom.
// Returns whether every place holds its object (a refused one is kept as null).
bool BuildChain(int length, bool topDown)
{
    CCaptureParam end;
    SetUpParam(end, 0, 1, 0.5, "end");
    // Sized once and never grown, because the selectors are linked by address.
    std::vector<CParamSelector> chain(static_cast<size_t>(length));
    auto link = [&](int i) {
        chain[size_t(i)].AddObject(i + 1 < length ? static_cast<ICaptureParam*>(&chain[size_t(i) + 1]) : &end);
    };
    // For a length of 3 the links are made in the order 0, 1, 2 or 2, 1, 0.
    for (int i = 0; i < length; ++i)
        link(topDown ? i : length - 1 - i);
    bool whole = true;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Selecting index 0 of a selector whose object was refused finds a null there, so its
        // target is not valid.
        it->SetSelectedIndex(0);
        whole = whole && it->IsTargetValid();
    }
    // The selectors refer to each other and to the parameter, so all links are cut before the
    // vector is destroyed.
    for (auto& selector : chain)
        selector.Disconnect();
    return whole;
}

TEST(ObjectSelector, AChainLongerThanTheBoundIsRefusedWhicheverEndIsBuiltFirst)
{
    // Built top down, each selector being added is still alone, so the bound holds only if the
    // selectors above the new link are counted along with those below.
    constexpr int kMax = CParamSelector::kMaxChain;
    for (const bool topDown : {true, false}) {
        SCOPED_TRACE(topDown ? "top down" : "bottom up");
        EXPECT_TRUE(BuildChain(kMax, topDown));
        EXPECT_FALSE(BuildChain(kMax + 1, topDown));
    }
}

// A selector shared by a short and a long path is counted along the long one: selectors stacked
// above are refused once that path passes the bound.
TEST(ObjectSelector, AChainThroughASharedSelectorIsCountedAlongItsLongestPath)
{
    CCaptureParam end;
    SetUpParam(end, 0, 1, 0.5, "end");
    std::vector<CParamSelector> head(40), longPath(20), column(4);
    for (int i = 39; i >= 0; --i)
        head[size_t(i)].AddObject(i < 39 ? static_cast<ICaptureParam*>(&head[size_t(i) + 1]) : &end);
    for (int i = 19; i >= 0; --i)
        longPath[size_t(i)].AddObject(i < 19 ? &longPath[size_t(i) + 1] : &head[0]);
    CParamSelector shortPath, shared;
    // The short way from shared through shortPath and head counts 1 + 1 + 40 = 42 selectors, the
    // long way 1 + 20 + 40 = 61. Keeping the 42 from the first visit to head[0] would let all four
    // selectors of the column pass.
    shortPath.AddObject(&head[0]);
    shared.AddObject(&shortPath); // walked first, reaching head[0] from close by
    shared.AddObject(&longPath[0]);
    // shared, longPath and head make 61 selectors: three more fit within the bound.
    ICaptureParam* below = &shared;
    std::vector<bool> kept;
    for (auto& selector : column) {
        selector.AddObject(below);
        selector.SetSelectedIndex(0);
        kept.push_back(selector.IsTargetValid());
        // Each selector lists the one before it, so the longest path grows from 61 to 62, 63 and
        // 64, and the fourth would make 65.
        below = &selector;
    }
    EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false}));
    for (auto* group : {&column, &longPath, &head})
        for (auto& selector : *group)
            selector.Disconnect();
    shared.Disconnect();
    shortPath.Disconnect();
}

} // namespace
