#include "datamodel/text_controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/memory_share.h"
#include "tests/datamodel/event_counter.h"
#include "tests/support/allocation_guard.h"

using namespace Orlo::DataModel;
using Orlo::Tests::CEventCounter;

namespace {

std::string TextOf(const Objects::ICaptureParam& param)
{
    std::unique_ptr<char[]> text(param.GetValueText());
    return text ? text.get() : "";
}

} // namespace

TEST(ParamTextControl, TypedTextIsStoredAnnouncedWrittenAndReformatted)
{
    enum Binding { kBound, kDisconnected, kNone };
    struct Case
    {
        const char* name;
        Binding binding;
        const char* typed;
        double valueAfter;  // the parameter starts at 0.25 in 0..1
        bool textIsTyped;   // else the parameter's formatted value
        int notifications;
    };
    const Case cases[] = {
        {"refused text returns to the value", kBound, "abc", 0.25, false, 2},
        {"above the maximum stores the maximum", kBound, "7", 1.0, false, 2},
        {"parsed text is reformatted", kBound, "0.5", 0.5, false, 2},
        {"disconnected writes nothing", kDisconnected, "0.75", 0.25, true, 1},
        {"no parameter keeps the typed text", kNone, "abc", 0.25, true, 1},
        {"null is an empty text", kNone, nullptr, 0.25, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Objects::CCaptureParam param;
        param.GetEditableInfo().SetMax(1);
        param.SetValue(0.25);
        Controls::CParamTextControl control(c.binding == kNone ? nullptr : &param);
        if (c.binding == kDisconnected)
            control.Disconnect();
        CEventCounter changes(control.GetValueChangedEvent());
        control.SetValue(c.typed);
        EXPECT_DOUBLE_EQ(param.GetValue(), c.valueAfter);
        EXPECT_EQ(control.GetValue(), c.textIsTyped ? std::string(c.typed ? c.typed : "") : TextOf(param));
        EXPECT_EQ(changes.Take(), c.notifications);
    }
}

TEST(ParamTextControl, DisconnectLetsGoOfBothSides)
{
    Objects::CCaptureParam param, other;
    param.GetEditableInfo().SetMax(1);
    Controls::CParamTextControl control(&param);
    const Controls::IParamTextControl& asControl = control;
    Controls::IParamTextControl& writable = control;
    EXPECT_EQ(asControl.GetParam(), &param);
    EXPECT_EQ(writable.GetParam(), &param);

    const std::string shown = control.GetValue();
    CEventCounter changes(control.GetValueChangedEvent());
    control.Disconnect();
    EXPECT_EQ(asControl.GetParam(), nullptr);
    EXPECT_EQ(writable.GetParam(), nullptr); // the parameter may be deleted next
    EXPECT_EQ(control.GetValue(), shown);    // the last text stays
    param.SetValue(0.5);                     // no longer heard
    EXPECT_EQ(changes.Take(), 0);

    Orlo::Core::TIConnect<Objects::ICaptureParam>& connect = control;
    EXPECT_TRUE(connect.Connect(other));
    EXPECT_EQ(writable.GetParam(), &other);
    EXPECT_EQ(asControl.GetParam(), &other);
    EXPECT_EQ(control.GetValue(), TextOf(other));
}

TEST(ParamTextControl, GestureIsTheControlsOwn)
{
    Objects::CCaptureParam param;
    Controls::CParamTextControl control(&param);
    CEventCounter begins(control.GetBeginCaptureEvent());
    CEventCounter ends(control.GetEndCaptureEvent(), [&] { EXPECT_FALSE(param.IsCaptured()); });

    param.BeginCapture(); // another editor's gesture on the parameter
    EXPECT_FALSE(control.IsCaptured());
    param.EndCapture();
    EXPECT_EQ(begins.Take(), 0);
    EXPECT_EQ(ends.Take(), 0);

    control.BeginCapture();
    control.BeginCapture();
    EXPECT_TRUE(control.IsCaptured());
    EXPECT_TRUE(param.IsCaptured());
    EXPECT_EQ(begins.Take(), 1);
    control.EndCapture();
    control.EndCapture();
    EXPECT_FALSE(control.IsCaptured());
    EXPECT_EQ(ends.Take(), 1);

    Controls::CParamTextControl empty;
    empty.BeginCapture();
    EXPECT_TRUE(empty.IsCaptured());
    EXPECT_EQ(empty.GetValue(), std::string());
}

TEST(ParamTextControl, NumberFormatIsChosenAtConstructionOnly)
{
    Objects::CCaptureParam discrete, continuous;
    discrete.GetEditableInfo().SetType(Objects::kParamTypeDiscrete);
    continuous.GetEditableInfo().SetMax(10);
    continuous.SetValue(2.25);
    Controls::CParamTextControl control(&discrete);
    control.GetTextBuilder().SetPattern("{value}");
    control.Connect(&continuous);
    EXPECT_STREQ(control.GetValue(), "2"); // "%.0f" stays
}

// Each widget keeps its formatted text: kept, it holds its part of the skin's share, and past the
// share a widget goes on showing what it showed.
TEST(ParamTextViewer, AKeptTextHoldsItsShareAndPastItTheShownTextStays)
{
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20, nullptr);
    Objects::CCaptureParam param;
    param.GetEditableInfo().SetMax(10);
    param.GetEditableInfo().SetDescription(std::string(size_t(300) << 10, 'c').c_str());
    std::vector<std::unique_ptr<Controls::CParamTextViewer>> viewers;
    for (int i = 0; i < 4; ++i) {
        viewers.push_back(std::make_unique<Controls::CParamTextViewer>());
        viewers.back()->GetTextBuilder().SetMemoryShare(share, "the text");
        viewers.back()->GetTextBuilder().SetPattern("{comment}{value}");
        viewers.back()->ConnectParam(&param);
    }
    // Three fit; the fourth is refused and shows nothing, as before it was bound.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::strlen(viewers[size_t(i)]->GetValue()), (size_t(300) << 10) + 3) << i;
    EXPECT_STREQ(viewers[3]->GetValue(), "");
    EXPECT_GE(share->GetUsed(), uint64_t(900) << 10);
    // A shorter text gives back the difference, so the fourth fits at its next change.
    param.GetEditableInfo().SetDescription("short");
    EXPECT_STREQ(viewers[3]->GetValue(), "short0.0");
    EXPECT_LT(share->GetUsed(), 64u);
    viewers.clear();
    EXPECT_EQ(share->GetUsed(), 0u);
}

// A pattern of thirty long comments was filled again at every change of the value, though the
// text does not read it: a change now leaves such a text as it is, and a text that reads the
// value still follows it.
TEST(ParamTextViewer, AValueChangeFillsOnlyAPatternThatReadsTheValue)
{
    Objects::CCaptureParam param;
    param.GetEditableInfo().SetMax(1000);
    param.GetEditableInfo().SetDescription(std::string(size_t(256) << 10, 'c').c_str());
    std::string comments;
    for (int i = 0; i < 30; ++i)
        comments += "{comment}";
    Controls::CParamTextViewer fixed;
    fixed.GetTextBuilder().SetPattern(("{{" + comments + "}").c_str());
    fixed.ConnectParam(&param);
    CEventCounter changes(fixed.GetValueChangedEvent());
    int64_t changing = 0;
    {
        const Orlo::Test::CAllocationGuard guard;
        for (int i = 1; i <= 50; ++i)
            param.SetValue(i);
        changing = guard.GetAllocatedBytes();
    }
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_EQ(std::strlen(fixed.GetValue()), 30 * (size_t(256) << 10) + 2);
    const Orlo::Test::CAllocationGuard fill;
    fixed.UpdateText();
    // Fifty fills would allocate fifty times one.
    EXPECT_LT(changing, fill.GetAllocatedBytes());

    Controls::CParamTextViewer following;
    following.GetTextBuilder().SetPattern("{name}{{{text_value}}");
    following.ConnectParam(&param);
    param.SetValue(7);
    EXPECT_STREQ(following.GetValue(), "{7.00}");
    // The pattern and the description still rebuild it.
    following.GetTextBuilder().SetPattern("{value}{unit");
    EXPECT_STREQ(following.GetValue(), "7.0{unit");
    param.GetEditableInfo().SetDescription("short");
    EXPECT_STREQ(fixed.GetValue(),
                 "{shortshortshortshortshortshortshortshortshortshortshortshortshortshortshortshortshortshort"
                 "shortshortshortshortshortshortshortshortshortshortshortshort}");
}

TEST(StringControl, RelaysValueAndGesturesOfTheConnectedObjectOnly)
{
    Objects::CCaptureString first("one"), second("two");
    Controls::CStringControl control(&first);
    CEventCounter changes(control.GetValueChangedEvent());
    CEventCounter begins(control.GetBeginCaptureEvent());
    CEventCounter ends(control.GetEndCaptureEvent());

    control.BeginCapture();
    EXPECT_TRUE(first.IsCaptured());
    EXPECT_TRUE(control.IsCaptured());
    control.SetValue("uno");
    control.EndCapture();
    EXPECT_STREQ(first.GetValue(), "uno");
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_EQ(begins.Take(), 1);
    EXPECT_EQ(ends.Take(), 1);

    second.BeginCapture(); // another editor's gesture is not the control's
    EXPECT_FALSE(control.IsCaptured());
    second.EndCapture();
    EXPECT_EQ(begins.Take(), 0);
    EXPECT_EQ(ends.Take(), 0);

    control.Connect(&second);
    EXPECT_EQ(changes.Take(), 1); // the text shown is another one now
    EXPECT_STREQ(control.GetValue(), "two");
    EXPECT_EQ(&control.GetInfo(), &second.GetInfo());
    first.SetValue("ignored");
    first.BeginCapture();
    first.EndCapture();
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_EQ(begins.Take(), 0);

    Controls::CStringControl empty;
    empty.BeginCapture(); // the gesture is the control's, object or not
    EXPECT_TRUE(empty.IsCaptured());
}

// The control is a string object of its own: unbound it reads as none (a null text, an empty
// description) and drops writes; binding announces only a change of text.
TEST(StringControl, ReadsAndWritesAsAStringObject)
{
    Controls::CStringControl control;
    Objects::ICaptureString& object = control;
    EXPECT_EQ(object.GetValue(), nullptr);
    EXPECT_EQ(std::unique_ptr<char[]>(object.GetValueText()), nullptr);
    EXPECT_STREQ(object.GetInfo().GetName(), "");
    EXPECT_STREQ(object.GetInfo().GetDefault(), "");
    object.SetValue("dropped");
    object.SetValueText("dropped");
    EXPECT_EQ(object.GetValue(), nullptr);

    Objects::CCaptureString lead("Lead"), same("Lead"), other("Pad");
    lead.GetEditableInfo().SetDefault("Init");
    CEventCounter changes(object.GetValueChangedEvent());
    control.Connect(&lead);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_STREQ(object.GetInfo().GetDefault(), "Init");
    control.Connect(&same); // the same text: nothing to announce
    EXPECT_EQ(changes.Take(), 0);
    object.SetValueText("Bass");
    EXPECT_STREQ(same.GetValue(), "Bass");
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_STREQ(std::unique_ptr<char[]>(object.GetValueText()).get(), "Bass");

    Orlo::Core::TIConnect<Objects::ICaptureString>& connect = control;
    EXPECT_TRUE(connect.Connect(other));
    EXPECT_EQ(changes.Take(), 1);
    static_cast<Orlo::Core::IDisconnect&>(control).Disconnect(); // unbinding announces nothing
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_EQ(object.GetValue(), nullptr);
    object.SetValue("dropped");
    EXPECT_STREQ(other.GetValue(), "Pad");
}

TEST(TextControls, ReconnectingInsideAGestureMovesItToTheNewObject)
{
    Objects::CCaptureString first, second;
    Controls::CStringControl strings(&first);
    strings.BeginCapture();
    strings.Connect(&second);
    EXPECT_FALSE(first.IsCaptured());
    EXPECT_TRUE(second.IsCaptured());
    strings.EndCapture();
    EXPECT_FALSE(second.IsCaptured());

    Objects::CCaptureParam one, two;
    Controls::CParamTextControl params(&one);
    params.BeginCapture();
    params.Connect(&two);
    EXPECT_FALSE(one.IsCaptured());
    EXPECT_TRUE(two.IsCaptured());
    // A disconnect lets go of the writable parameter too, ending the gesture on it: a skin's link
    // disconnects just before the parameter is deleted.
    params.Disconnect();
    EXPECT_FALSE(two.IsCaptured());
    EXPECT_EQ(params.GetParam(), nullptr);
    EXPECT_TRUE(params.IsCaptured());
    params.SetValue("3"); // written nowhere
    EXPECT_EQ(two.GetValue(), 0.0);
    params.EndCapture();
}

TEST(StringViewer, FollowsTheViewedObjectAndNotifiesOnlyRealSwaps)
{
    Objects::CCaptureString lead, pad, same;
    lead.SetValue("Lead");
    pad.SetValue("Pad");
    same.SetValue("Pad");
    lead.GetEditableInfo().SetDefault("Init");
    Controls::CStringViewer viewer;
    EXPECT_EQ(viewer.GetValue(), nullptr);
    EXPECT_EQ(viewer.GetValueText(), nullptr);
    EXPECT_STREQ(viewer.GetInfo().GetDefault(), ""); // its own empty description
    CEventCounter changes(viewer.GetValueChangedEvent());
    CEventCounter begins(viewer.GetBeginCaptureEvent());

    viewer.Connect(lead);
    EXPECT_STREQ(viewer.GetValue(), "Lead");
    EXPECT_STREQ(viewer.GetInfo().GetDefault(), "Init");
    EXPECT_EQ(changes.Take(), 1);
    viewer.Connect(pad);
    EXPECT_EQ(changes.Take(), 1);
    viewer.Connect(same); // the same text: nothing to tell
    EXPECT_EQ(changes.Take(), 0);
    same.SetValue("Pad 2"); // changes of the viewed object are relayed at once
    EXPECT_EQ(changes.Take(), 1);
    lead.SetValue("Lead 2"); // no longer viewed
    EXPECT_EQ(changes.Take(), 0);
    same.BeginCapture(); // gestures of the viewed object are not relayed
    same.EndCapture();
    EXPECT_EQ(begins.Take(), 0);
    viewer.Disconnect(); // dropping never notifies
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_EQ(viewer.GetValue(), nullptr);
}
