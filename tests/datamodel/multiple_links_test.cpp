#include "datamodel/multiple_links.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/command.h"
#include "core/memory_share.h"
#include "core/message_log.h"
#include "link_test_support.h"
#include "math/function.h"

namespace {

using namespace Orlo::DataModel::Objects;
using Orlo::DataModel::CLinkRefreshHold;
using Orlo::Tests::Join;
using Orlo::Tests::NewParamLog;
using Orlo::Tests::SetUpParam;

struct MuxCase
{
    const char* name;
    std::vector<double> values;
    double expected;
};

const MuxCase kMuxCases[] = {
    {"max", {0.2, 0.7}, 0.7},
    {"min", {3, 1, 2}, 1},
    {"mean", {1, 2, 6}, 3},
    {"-max", {1, 2, 6}, -6},
    {"-min", {1, 2, 6}, -1},
    {"-mean", {1, 2, 6}, -3},
    {"<", {1, 2, 3}, 1},
    {"<", {1, 3, 2}, 0},
    {"<", {1, 1}, 0},
    {"<=", {1, 1, 2}, 1},
    {">", {3, 2, 1}, 1},
    {">=", {3, 3, 4}, 0},
    {"=", {5}, 1},
    {"=", {5, NAN, 7}, 1},
    {"=", {5, 6}, 0},
    {"unknown", {1, 2, 6}, 3},
    {"max", {}, 0},
    {"mean", {}, 0},
    {"-mean", {0.25, 0.75}, -0.5},
    {"MAX", {1, 2, 6}, 3}, // names are case-sensitive: the mean
    // No source passes no order test.
    {"<", {}, 0},
    {">=", {}, 0},
    {"=", {}, 0},
};

TEST(MuxFunctions, CombineValuesInListOrder)
{
    for (const auto& c : kMuxCases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(GetMuxFunction(c.name)(c.values), c.expected);
    }
}

// Three parameters in [0, 1] and one plain target.
struct MultiFixture
{
    CCaptureParam p[3];
    CCaptureParam target;
    CMultipleCaptureParamLink link;
    MultiFixture()
    {
        const double values[] = {0.2, 0.7, 0.1};
        for (int i = 0; i < 3; ++i)
            SetUpParam(p[i], 0, 1, values[i]);
        SetUpParam(target, 0, 1, 0);
    }
};

TEST(MultipleCaptureParamLink, TargetFollowsTheMaximumOfItsSources)
{
    MultiFixture f;
    f.link.AddConnectedObject(&f.p[0]);
    f.link.AddConnectedObject(&f.p[1]);
    f.link.AddObject(&f.target);
    f.link.SetEnabled(true);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 0.7);
    f.p[0].SetValue(0.9);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 0.9);
    f.p[0].SetValue(0.1);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 0.7);
    // A new target of an enabled link: every target is refreshed.
    CCaptureParam late;
    SetUpParam(late, 0, 1, 0);
    f.target.SetValue(0);
    f.link.AddObject(&late);
    EXPECT_DOUBLE_EQ(late.GetValue(), 0.7);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 0.7);
}

TEST(MultipleCaptureParamLink, GroupOfSourcesAndTargetsSettlesWithoutWritingTheChangedOne)
{
    MultiFixture f;
    for (auto& param : f.p) {
        f.link.AddConnectedObject(&param);
        f.link.AddObject(&param);
    }
    f.link.SetEnabled(true);
    for (auto& param : f.p)
        EXPECT_DOUBLE_EQ(param.GetValue(), 0.7);
    f.p[2].SetValue(0.8);
    EXPECT_DOUBLE_EQ(f.p[0].GetValue(), 0.8);
    EXPECT_DOUBLE_EQ(f.p[1].GetValue(), 0.8);
    f.p[2].SetValue(0.3); // the others still hold 0.8, the changed one keeps its own value
    EXPECT_DOUBLE_EQ(f.p[0].GetValue(), 0.8);
    EXPECT_DOUBLE_EQ(f.p[2].GetValue(), 0.3);
}

TEST(MultipleCaptureParamLink, TriggerMinimumGatesTheSourcesChanges)
{
    MultiFixture f;
    f.link.AddConnectedObject(&f.p[0]);
    f.link.AddObject(&f.target);
    f.link.SetTriggerMinEnabled(true);
    f.link.SetTriggerMin(0.5);
    f.link.SetEnabled(true);
    f.p[0].SetValue(0.3);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 0);
    f.p[0].SetValue(0.6);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 0.6);
}

TEST(MultipleCaptureParamLink, NormalizedReverseWritesEachTargetsOwnValue)
{
    MultiFixture f;
    CCaptureParam wide;
    SetUpParam(wide, 0, 100, 0);
    f.link.AddConnectedObject(&f.p[0]); // 0.2
    f.link.AddObject(&f.target);
    f.link.AddObject(&wide);
    f.link.SetNormalized(true);
    f.link.SetReverse(true);
    f.link.SetEnabled(true);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 0.8);
    EXPECT_DOUBLE_EQ(wide.GetValue(), 80);
}

// A target that leaves the link (a collection item's, about to be deleted) ends the gesture the
// link opened on it there and then.
TEST(MultipleCaptureParamLink, GesturesReachEveryTargetAndEndOnDisableDisconnectOrRemoval)
{
    for (const char* end : {"disable", "disconnect", "remove"}) {
        SCOPED_TRACE(end);
        const std::string how = end;
        MultiFixture f;
        std::vector<std::string> log;
        std::unique_ptr<Orlo::Tests::CParamLog> targetLog(NewParamLog(f.target, "t", log));
        std::unique_ptr<Orlo::Tests::CParamLog> p1Log(NewParamLog(f.p[1], "p1", log));
        f.link.AddConnectedObject(&f.p[0]);
        f.link.AddObject(&f.target);
        f.link.AddObject(&f.p[1]);
        f.link.SetEnabled(true);
        log.clear();
        f.p[0].BeginCapture();
        if (how == "disconnect")
            f.link.Disconnect();
        else if (how == "disable")
            f.link.SetEnabled(false);
        else
            f.link.RemoveObject(&f.target);
        EXPECT_FALSE(f.target.IsCaptured());
        f.p[0].EndCapture();
        EXPECT_EQ(Join(log), "t:b p1:b t:e p1:e");
        EXPECT_FALSE(f.target.IsCaptured());
    }
}

// A listener on a target may change the link's targets while the link writes them (a skin's
// script lowering a collection's count deletes the later targets): the removed ones are not
// reached, the others are written once.
TEST(MultipleCaptureParamLink, ATargetsListenerMayChangeTheTargetsWhileTheyAreWritten)
{
    for (bool disconnect : {true, false}) {
        SCOPED_TRACE(disconnect ? "disconnected and deleted" : "targets added");
        MultiFixture f;
        auto later = std::make_unique<CCaptureParam>();
        SetUpParam(*later, 0, 1, 0);
        std::vector<std::unique_ptr<CCaptureParam>> added;
        auto listener = Orlo::Core::MakeCommand([&] {
            if (disconnect) {
                f.link.Disconnect();
                later.reset();
                return;
            }
            while (added.size() < 16) {
                added.push_back(std::make_unique<CCaptureParam>());
                f.link.AddObject(added.back().get());
            }
        });
        f.link.AddConnectedObject(&f.p[0]);
        f.link.AddObject(&f.target);
        f.link.AddObject(later.get());
        f.link.SetEnabled(true);
        f.target.GetValueChangedEvent()->AddListener(listener.get());
        f.p[0].SetValue(0.9);
        EXPECT_DOUBLE_EQ(f.target.GetValue(), 0.9);
        if (!disconnect) {
            EXPECT_DOUBLE_EQ(later->GetValue(), 0.9);
        }
        f.target.GetValueChangedEvent()->Disconnect(listener.get());
    }
}

// How often the link below combined its sources, and over how many values the last time.
int g_muxRuns = 0;
size_t g_muxValues = 0;
double CountingMux(const std::vector<double>& values)
{
    ++g_muxRuns;
    g_muxValues = values.size();
    return MuxMean(values);
}

// A source listed many times counts in every entry but computes once per change: each entry
// listening on its own recomputed over all of them (64,000 entries held the GUI thread 30 s).
TEST(MultipleCaptureParamLink, ASourceListedManyTimesComputesOncePerChange)
{
    MultiFixture f;
    constexpr size_t kEntries = 1000;
    for (size_t i = 0; i < kEntries; ++i)
        f.link.AddConnectedObject(&f.p[0]);
    f.link.AddConnectedObject(&f.p[1]);
    f.link.AddObject(&f.target);
    f.link.SetMuxFunction(&CountingMux);
    f.link.SetEnabled(true);
    g_muxRuns = 0;
    f.p[0].SetValue(0.7);
    EXPECT_EQ(g_muxRuns, 1);
    EXPECT_EQ(g_muxValues, kEntries + 1);
    // A mean of a thousand sums: rounding of the order of 1e-14.
    EXPECT_NEAR(f.target.GetValue(), 0.7, 1e-9);

    // The entries go one by one; the source is heard until its last one goes.
    for (size_t i = 0; i + 1 < kEntries; ++i)
        f.link.RemoveConnectedObject(&f.p[0]);
    g_muxRuns = 0;
    f.p[0].SetValue(0.1);
    EXPECT_EQ(g_muxRuns, 1);
    EXPECT_NEAR(f.target.GetValue(), 0.4, 1e-9);
    f.link.RemoveConnectedObject(&f.p[0]);
    g_muxRuns = 0;
    f.p[0].SetValue(0.3);
    EXPECT_EQ(g_muxRuns, 0);
    EXPECT_NEAR(f.target.GetValue(), 0.7, 1e-9);
}

// Links in layers, each from every parameter of one layer to every one of the next: a change
// refreshes each link once, after the layer before has written all its values (each write
// refreshing the next link multiplied the work by the width at every layer). A loop of links
// ends where the link it started from is reached again.
TEST(MultipleCaptureParamLink, LinksInLayersRefreshOncePerChange)
{
    constexpr int kWidth = 16;
    constexpr int kLayers = 5;
    std::vector<std::unique_ptr<CCaptureParam>> params;
    const auto param = [&](int layer, int i) -> CCaptureParam& { return *params[size_t(layer * kWidth + i)]; };
    for (int i = 0; i < kWidth * kLayers; ++i) {
        params.push_back(std::make_unique<CCaptureParam>());
        SetUpParam(*params.back(), 0, 1, 0);
    }
    std::vector<std::unique_ptr<CMultipleCaptureParamLink>> links;
    for (int layer = 0; layer + 1 < kLayers; ++layer) {
        auto& link = *links.emplace_back(std::make_unique<CMultipleCaptureParamLink>());
        link.SetMuxFunction(&CountingMux);
        for (int i = 0; i < kWidth; ++i) {
            link.AddConnectedObject(&param(layer, i));
            link.AddObject(&param(layer + 1, i));
        }
        link.SetEnabled(true);
    }
    g_muxRuns = 0;
    param(0, 3).SetValue(0.8);
    EXPECT_EQ(g_muxRuns, kLayers - 1);
    for (int i = 0; i < kWidth; ++i)
        EXPECT_NEAR(param(kLayers - 1, i).GetValue(), 0.05, 1e-9) << i;

    // The last layer written back into the first: the loop stops at the link it came from.
    auto& back = *links.emplace_back(std::make_unique<CMultipleCaptureParamLink>());
    back.SetMuxFunction(&CountingMux);
    back.AddConnectedObject(&param(kLayers - 1, 0));
    back.AddObject(&param(0, 0));
    back.SetEnabled(true);
    g_muxRuns = 0;
    param(0, 5).SetValue(0.8);
    EXPECT_LE(g_muxRuns, 2 * kLayers);
    links.clear();
}

// A parameter link's reads and writes count in the turn's work like the other links' copies: past
// the share's limit in one turn its targets keep their values, and the next turn works again.
TEST(MultipleCaptureParamLink, OneTurnsRefreshesStopAtTheShare)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 10, &log); // 1 KiB
    std::vector<std::unique_ptr<CCaptureParam>> sources;
    CCaptureParam target;
    SetUpParam(target, 0, 1, 0);
    CMultipleCaptureParamLink link;
    link.SetMemoryShare(share, "the link");
    for (int i = 0; i < 64; ++i) { // 520 bytes of work a refresh
        sources.push_back(std::make_unique<CCaptureParam>());
        SetUpParam(*sources.back(), 0, 1, 0);
        link.AddConnectedObject(sources.back().get());
    }
    link.AddObject(&target);
    link.SetMuxFunction(&MuxMax);
    link.SetEnabled(true);
    {
        const Orlo::Core::CMemoryShareScope turn(share);
        sources[0]->SetValue(0.5);
        EXPECT_DOUBLE_EQ(target.GetValue(), 0.5);
        sources[1]->SetValue(0.75);
        EXPECT_DOUBLE_EQ(target.GetValue(), 0.5);
    }
    EXPECT_EQ(log.GetTotalCount(), 1u);
    {
        const Orlo::Core::CMemoryShareScope turn(share);
        sources[2]->SetValue(0.875);
    }
    EXPECT_DOUBLE_EQ(target.GetValue(), 0.875);
}

// A document's lists are added one end at a time, and an item's names leave one by one: under a
// hold the enabled link refreshes once for all of them, when the outermost hold ends.
TEST(MultipleCaptureParamLink, EndsChangedUnderAHoldRefreshOnceAtItsEnd)
{
    MultiFixture f;
    f.link.SetMuxFunction(&CountingMux);
    f.link.SetEnabled(true);
    g_muxRuns = 0;
    {
        const CLinkRefreshHold outer;
        {
            const CLinkRefreshHold inner;
            for (int i = 0; i < 100; ++i)
                f.link.AddConnectedObject(&f.p[i % 2]);
            f.link.AddObject(&f.target);
        }
        EXPECT_EQ(g_muxRuns, 0);
    }
    const int atEnd = g_muxRuns;
    EXPECT_NEAR(f.target.GetValue(), (f.p[0].GetValue() + f.p[1].GetValue()) / 2, 1e-9);
    // What one whole refresh computes.
    g_muxRuns = 0;
    f.link.SetEnabled(false);
    f.link.SetEnabled(true);
    EXPECT_GT(g_muxRuns, 0);
    EXPECT_EQ(atEnd, g_muxRuns);
    g_muxRuns = 0;
    {
        const CLinkRefreshHold hold;
        for (int i = 0; i < 99; ++i)
            f.link.RemoveConnectedObject(&f.p[i % 2]);
    }
    EXPECT_EQ(g_muxRuns, atEnd);
    // A link that goes while its refresh waits is forgotten.
    {
        const CLinkRefreshHold hold;
        auto gone = std::make_unique<CMultipleCaptureParamLink>();
        gone->SetEnabled(true);
        gone->AddConnectedObject(&f.p[2]);
    }
}

TEST(MultipleCaptureStringLink, JoinsTheSourcesTexts)
{
    CCaptureString a("a"), b("b"), c("c"), target;
    CMultipleCaptureStringLink link;
    link.AddObject(&target);
    link.SetSeparator("-");
    link.SetEnabled(true);
    EXPECT_STREQ(target.GetValue(), "");
    link.AddConnectedObject(&a);
    EXPECT_STREQ(target.GetValue(), "a");
    link.AddConnectedObject(&b);
    link.AddConnectedObject(&c);
    EXPECT_STREQ(target.GetValue(), "a-b-c");
    b.SetValue("x");
    EXPECT_STREQ(target.GetValue(), "a-x-c");
}

// One string of 32 MiB named 64 times joins to 2^31 bytes, one more than a string holds: the
// join is measured first and refused, and nothing of it is made.
TEST(MultipleCaptureStringLink, AJoinPastWhatAStringHoldsIsRefused)
{
    CCaptureString big(std::string(size_t(32) << 20, 'x').c_str());
    CCaptureString target("kept");
    CMultipleCaptureStringLink link;
    link.AddObject(&target);
    for (int i = 0; i < 64; ++i)
        link.AddConnectedObject(&big);
    link.SetEnabled(true);
    EXPECT_STREQ(target.GetValue(), "kept");
}

TEST(MultipleCaptureStringLink, AJoinPastTheMemoryShareIsRefusedAndToldOnce)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20, &log);
    CCaptureString source(std::string(size_t(64) << 10, 'x').c_str());
    CCaptureString target("kept");
    CMultipleCaptureStringLink link;
    link.SetMemoryShare(share, "the join");
    link.AddObject(&target);
    for (int i = 0; i < 20; ++i) // 1.25 MiB
        link.AddConnectedObject(&source);
    link.SetEnabled(true);
    EXPECT_STREQ(target.GetValue(), "kept");
    source.SetValue(std::string(size_t(65) << 10, 'y').c_str());
    EXPECT_STREQ(target.GetValue(), "kept");
    ASSERT_EQ(log.GetTotalCount(), 1u);
    EXPECT_NE(std::string(log.GetEntries()[0].text.GetString()).find("the join"), std::string::npos);

    source.SetValue("ab"); // within the share: joined, and the share holds nothing afterwards
    EXPECT_EQ(std::string(target.GetValue()).size(), 20u * 2);
    EXPECT_EQ(share->GetUsed(), 0u);
}

TEST(MultipleCaptureCurveLink, TargetsReceiveTheSumOfTheSources)
{
    CCaptureCurve f(new Orlo::Math::CConstantFunction(2), true),
        g(new Orlo::Math::CConstantFunction(3), true);
    CCaptureCurve target;
    CMultipleCaptureCurveLink link;
    link.AddConnectedObject(&f);
    link.AddConnectedObject(&g);
    link.AddObject(&target);
    link.SetEnabled(true);
    EXPECT_DOUBLE_EQ(target.GetValue().Evaluate(0), 5);
    f.SetValue(Orlo::Math::CConstantFunction(10));
    EXPECT_DOUBLE_EQ(target.GetValue().Evaluate(0), 13);
    link.SetOperation(Orlo::Math::CFunctionsProduct());
    EXPECT_DOUBLE_EQ(target.GetValue().Evaluate(0), 30);
}

// 500 links each naming one 64 KiB string 1,024 times held the host for a minute at one write:
// a turn's joins copy at most what the share holds, and the next turn joins again.
TEST(MultipleCaptureStringLink, OneTurnsJoinsStopAtTheShareAndTheNextTurnJoinsAgain)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20, &log);
    CCaptureString source("");
    std::vector<std::unique_ptr<CCaptureString>> targets;
    std::vector<std::unique_ptr<CMultipleCaptureStringLink>> links;
    for (int i = 0; i < 16; ++i) {
        targets.push_back(std::make_unique<CCaptureString>("kept"));
        links.push_back(std::make_unique<CMultipleCaptureStringLink>());
        links.back()->SetMemoryShare(share, "the join");
        links.back()->AddObject(targets.back().get());
        for (int entry = 0; entry < 4; ++entry) // 256 KiB a join
            links.back()->AddConnectedObject(&source);
        links.back()->SetEnabled(true);
    }
    const auto joined = [&](char c) {
        int count = 0;
        for (const auto& target : targets)
            count += target->GetValue()[0] == c ? 1 : 0;
        return count;
    };
    {
        const Orlo::Core::CMemoryShareScope turn(share);
        source.SetValue(std::string(size_t(64) << 10, 'x').c_str());
    }
    EXPECT_EQ(joined('x'), 4);
    ASSERT_EQ(log.GetTotalCount(), 1u);
    EXPECT_NE(std::string(log.GetEntries()[0].text.GetString()).find("one turn"), std::string::npos);
    {
        const Orlo::Core::CMemoryShareScope turn(share);
        source.SetValue(std::string(size_t(64) << 10, 'y').c_str());
    }
    EXPECT_EQ(joined('y'), 4);
    EXPECT_EQ(share->GetUsed(), 0u);
    links.clear();
}

// A curve listed among its own sources had its tree multiplied at every refresh (a preset load
// disables and enables the model): it is left as it is, the other targets follow.
TEST(MultipleCaptureCurveLink, ATargetAmongItsSourcesIsLeftAsItIsAtEveryRefresh)
{
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20);
    CCaptureCurve self(new Orlo::Math::CConstantFunction(2), true), f(new Orlo::Math::CConstantFunction(3), true);
    CCaptureCurve other;
    const uint64_t selfBytes = Orlo::Core::CountStoredBytes(self.GetValue());
    CMultipleCaptureCurveLink link;
    link.SetMemoryShare(share, "the curves");
    for (int i = 0; i < 64; ++i)
        link.AddConnectedObject(&self);
    link.AddConnectedObject(&f);
    link.AddObject(&self);
    link.AddObject(&other);
    for (int refresh = 0; refresh < 3; ++refresh) {
        link.SetEnabled(false);
        link.SetEnabled(true);
    }
    EXPECT_DOUBLE_EQ(self.GetValue().Evaluate(0), 2);
    EXPECT_EQ(Orlo::Core::CountStoredBytes(self.GetValue()), selfBytes);
    EXPECT_DOUBLE_EQ(other.GetValue().Evaluate(0), 64 * 2 + 3);
    EXPECT_GE(share->GetUsed(), 65 * selfBytes); // the copy the other target keeps
    EXPECT_LT(share->GetUsed(), share->GetLimit());
}

// Chained links multiplied the trees they copy (2 GB at a load): a combination past the share
// is refused, told once, and its targets keep their functions.
TEST(MultipleCaptureCurveLink, ACombinationPastTheShareIsRefused)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20, &log);
    CCaptureCurve x(new Orlo::Math::CConstantFunction(1), true), y, z;
    CMultipleCaptureCurveLink first, second;
    for (auto* link : {&first, &second})
        link->SetMemoryShare(share, "the curves");
    for (int i = 0; i < 256; ++i) {
        first.AddConnectedObject(&x);
        second.AddConnectedObject(&y);
    }
    first.AddObject(&y);
    second.AddObject(&z);
    first.SetEnabled(true);
    EXPECT_DOUBLE_EQ(y.GetValue().Evaluate(0), 256);
    second.SetEnabled(true);
    EXPECT_DOUBLE_EQ(z.GetValue().Evaluate(0.5), 0.5); // still the identity
    EXPECT_EQ(log.GetTotalCount(), 1u);
    EXPECT_LT(share->GetUsed(), share->GetLimit());
}

// As for parameters: the string and curve links stop at targets a listener removed.
TEST(MultipleCaptureStringLink, StringAndCurveLinksSkipTargetsRemovedWhileTheyAreWritten)
{
    CCaptureString source("a"), first;
    auto later = std::make_unique<CCaptureString>();
    CMultipleCaptureStringLink strings;
    auto dropStrings = Orlo::Core::MakeCommand([&] {
        strings.Disconnect();
        later.reset();
    });
    strings.AddConnectedObject(&source);
    strings.AddObject(&first);
    strings.AddObject(later.get());
    strings.SetEnabled(true);
    first.GetValueChangedEvent()->AddListener(dropStrings.get());
    source.SetValue("b");
    EXPECT_STREQ(first.GetValue(), "b");
    first.GetValueChangedEvent()->Disconnect(dropStrings.get());

    CCaptureCurve curve(new Orlo::Math::CConstantFunction(2), true), firstCurve;
    auto laterCurve = std::make_unique<CCaptureCurve>();
    CMultipleCaptureCurveLink curves;
    auto dropCurves = Orlo::Core::MakeCommand([&] {
        curves.Disconnect();
        laterCurve.reset();
    });
    curves.AddConnectedObject(&curve);
    curves.AddObject(&firstCurve);
    curves.AddObject(laterCurve.get());
    curves.SetEnabled(true);
    firstCurve.GetValueChangedEvent()->AddListener(dropCurves.get());
    curve.SetValue(Orlo::Math::CConstantFunction(4));
    EXPECT_DOUBLE_EQ(firstCurve.GetValue().Evaluate(0), 4);
    firstCurve.GetValueChangedEvent()->Disconnect(dropCurves.get());
}

} // namespace
