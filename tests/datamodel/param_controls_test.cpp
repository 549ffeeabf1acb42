/*
 * Checks the layer between a control on screen and the model: positions from 0 to 1 on one side,
 * parameter values, texts and actions on the other. A viewer configuration maps between position
 * and value using the description's range and steps plus zoom, offset, reverse and logarithmic
 * scale. A parameter control builds on that mapping, writes positions into its parameter, follows
 * the parameter's own changes and passes gestures on. The text viewer and the action control
 * follow what they are bound to in the same way. Rebinding and unbinding get special care, since
 * old sources must no longer be heard and open gestures must be closed.
 */
#include "datamodel/param_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/action_control.h"
#include "datamodel/action_wrapper.h"
#include "datamodel/text_controls.h"
#include "tests/datamodel/event_counter.h"

using namespace Orlo;
using namespace Orlo::DataModel;
using Orlo::Tests::CEventCounter;

namespace {

// The value is written last so that it is clipped to the new range. The default of 0 therefore
// starts a range of 2 to 4 at 2, and one of -100 to -1 at -1.
void Describe(Objects::CCaptureParam& param, int type, double minimum, double maximum, double value = 0)
{
    Objects::CParamInfo& info = param.GetEditableInfo();
    info.SetType(type);
    info.SetMin(minimum);
    info.SetMax(maximum);
    info.SetDefault(minimum);
    param.SetValue(value);
}

struct PositionCase
{
    const char* what;
    int type;
    double minimum, maximum;
    int positions; // 0: left as the description makes it
    double zoom, offset;
    bool reverse;
    double position, value;
};

// With n positions the nearest of n - 1 equal steps wins: for five, 0.3 * 4 = 1.2 goes to step 1,
// which is 0.25, and 0.4 * 4 = 1.6 goes to step 2, which is 0.5. A single position can only mean
// the minimum. Zoom and offset act as (position + offset) / zoom, so zoom 2 with offset 0.5 shows
// 0.25 to 0.75. Two-state types switch to the upper end at exactly one half.
constexpr PositionCase kPositionCases[] = {
    {"continuous", Objects::kParamTypeContinuous, 0, 1, 0, 1, 0, false, 0.3, 0.3},
    {"five positions snap down", Objects::kParamTypeContinuous, 0, 1, 5, 1, 0, false, 0.3, 0.25},
    {"five positions snap up", Objects::kParamTypeContinuous, 0, 1, 5, 1, 0, false, 0.4, 0.5},
    {"integer 0 to 10", Objects::kParamTypeDiscrete, 0, 10, 0, 1, 0, false, 0.33, 3},
    {"boolean below half", Objects::kParamTypeBoolean, 0, 1, 0, 1, 0, false, 0.49, 0},
    {"boolean at half", Objects::kParamTypeBoolean, 0, 1, 0, 1, 0, false, 0.5, 1},
    {"two-state 2 to 4", Objects::kParamTypeTwoState, 2, 4, 0, 1, 0, false, 0.5, 4},
    {"two-state below half", Objects::kParamTypeTwoState, 2, 4, 0, 1, 0, false, 0.4, 2},
    {"one position", Objects::kParamTypeContinuous, 0, 10, 1, 1, 0, false, 0.9, 0},
    {"zoomed start", Objects::kParamTypeContinuous, 0, 1, 0, 2, 0.5, false, 0, 0.25},
    {"zoomed end", Objects::kParamTypeContinuous, 0, 1, 0, 2, 0.5, false, 1, 0.75},
    {"reversed", Objects::kParamTypeContinuous, 0, 1, 0, 1, 0, true, 0.2, 0.8},
};

TEST(ParamViewerConfig, MapsPositionsToValuesAsTheSettingsSay)
{
    for (const auto& c : kPositionCases) {
        SCOPED_TRACE(c.what);
        Objects::CCaptureParam param;
        Describe(param, c.type, c.minimum, c.maximum);
        Controls::CParamViewerConfig config(&param.GetInfo());
        if (c.positions)
            config.SetPositionsCount(c.positions);
        config.SetZoom(c.zoom);
        config.SetOffset(c.offset);
        config.SetReverse(c.reverse);
        EXPECT_DOUBLE_EQ(config.PositionToValue(c.position), c.value);
    }
}

TEST(ParamViewerConfig, PositionsCountFollowsTheParametersOwnSteps)
{
    Objects::CCaptureParam param;
    Describe(param, Objects::kParamTypeDiscrete, 0, 10);
    Controls::CParamViewerConfig config(&param.GetInfo());
    CEventCounter changes(config.GetChangedEvent());
    // Whole numbers from 0 to 10 make 11 positions, both ends included.
    EXPECT_EQ(config.GetPositionsCount(), 11);
    config.SetPositionsCount(100); // no more than the parameter has
    EXPECT_EQ(config.GetPositionsCount(), 11);
    EXPECT_EQ(changes.Take(), 0);
    config.SetPositionsCount(5);
    EXPECT_EQ(config.GetPositionsCount(), 5);
    EXPECT_EQ(changes.Take(), 1);
    param.GetEditableInfo().SetName("steps"); // any change of the description restores them
    EXPECT_EQ(config.GetPositionsCount(), 11);

    // Without a description there is no upper limit from a parameter, but the count is still held
    // to at least 1.
    Controls::CParamViewerConfig free;
    free.SetPositionsCount(0);
    EXPECT_EQ(free.GetPositionsCount(), 1);
}

TEST(ParamViewerConfig, ZoomClampsAndNotifiesWritesOfAnotherValue)
{
    Objects::CCaptureParam param;
    Describe(param, Objects::kParamTypeContinuous, 0, 1);
    Controls::CParamViewerConfig config(&param.GetInfo());
    CEventCounter zoomChanges(config.GetZoomChangedEvent());
    // Compared as written, then held to 1: a zoom below 1 is a write of another value.
    config.SetZoom(0.5);
    EXPECT_EQ(config.GetZoom(), 1);
    EXPECT_EQ(zoomChanges.Take(), 1);
    // The stored zoom is 1 by now, so writing 1 is no change, and NaN is refused; neither may
    // notify.
    config.SetZoom(1);
    config.SetZoom(std::nan(""));
    EXPECT_EQ(zoomChanges.Take(), 0);
    config.SetZoom(2);
    config.SetZoom(2);
    EXPECT_EQ(zoomChanges.Take(), 1);
    config.SetOffset(0.5);
    // The position is value * zoom - offset, here 0 * 2 - 0.5. Passing true holds the result to
    // the range 0 to 1.
    EXPECT_DOUBLE_EQ(config.ValueToPosition(0, false), -0.5);
    EXPECT_DOUBLE_EQ(config.ValueToPosition(0, true), 0);

    config.SetZoom(1);
    config.SetReverse(true);
    EXPECT_DOUBLE_EQ(config.ValueToPosition(1, true), 0);
    EXPECT_DOUBLE_EQ(config.GetStartPosition(true), 0);
}

TEST(ParamViewerConfig, PositionsZoomMultipliesTheSteps)
{
    struct Case
    {
        int base, maximum, expected;
    };
    // 11 positions are 10 steps, and the factor multiplies the steps, not the positions. A zoom of
    // 3.7 with base 1 gives factor 3 and 10 * 3 + 1 = 31; base 2 gives factor 2 and 21. A maximum
    // of 2 holds factor 3 down to 2, while -1 sets no limit.
    for (const Case& c : {Case{1, -1, 31}, Case{2, -1, 21}, Case{1, 2, 21}}) {
        SCOPED_TRACE(testing::Message() << "base " << c.base << " max " << c.maximum);
        Controls::CParamViewerConfig config;
        config.SetPositionsCount(11);
        config.SetPositionsZoomEnabled(true);
        config.SetPositionsZoomBaseFactor(c.base);
        config.SetMaxPositionsZoom(c.maximum);
        config.SetZoom(3.7);
        EXPECT_EQ(config.GetZoomedPositionsCount(), c.expected);
    }
}

TEST(ParamViewerConfig, LogScaleNeedsEndsOfOneSign)
{
    struct Case
    {
        double minimum, maximum, position, value;
    };
    // -10 to 10 has no logarithmic scale: it maps as the linear one; two negative ends keep it;
    // a minimum of 0 maps everything to 0.
    for (const Case& c :
         {Case{-10, 10, 0.25, -5}, Case{-100, -1, 0.5, -10}, Case{10, 1000, 0.5, 100}, Case{0, 10, 0.7, 0}}) {
        SCOPED_TRACE(testing::Message() << c.minimum << " to " << c.maximum);
        Objects::CCaptureParam param;
        Describe(param, Objects::kParamTypeContinuous, c.minimum, c.maximum);
        Controls::CParamViewerConfig config(&param.GetInfo());
        config.SetLogScale(true);
        // Halfway on a logarithmic scale is the geometric mean of the ends: the root of 10 * 1000
        // is 100, and between -100 and -1 it is -10. The linear fallback gives -10 + 0.25 * 20 =
        // -5.
        EXPECT_NEAR(config.PositionToValue(c.position), c.value, 1e-9);
        // With a minimum of 0 each position gives 0, so no position can be recovered from the
        // value.
        if (c.minimum != 0) {
            EXPECT_NEAR(config.ValueToPosition(c.value, true), c.position, 1e-9);
        }
    }
}

TEST(ParamViewerConfig, NonFiniteZoomAndOffsetAreRefused)
{
    Objects::CCaptureParam param;
    Describe(param, Objects::kParamTypeContinuous, 0, 1);
    Controls::CParamViewerConfig config(&param.GetInfo());
    config.SetZoom(2);
    config.SetOffset(0.5);
    CEventCounter changes(config.GetChangedEvent());
    // Holding the zoom to at least 1 would not be enough here: positive infinity would pass, and
    // negative infinity would turn into 1 and count as a change.
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        config.SetZoom(bad);
        config.SetOffset(bad);
    }
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_EQ(config.GetZoom(), 2);
    EXPECT_EQ(config.GetOffset(), 0.5);
    // (0 + 0.5) / 2 = 0.25 shows that the mapping still uses the old zoom and offset.
    EXPECT_DOUBLE_EQ(config.PositionToValue(0), 0.25);
}

// Binds one control to one parameter and writes the gesture events of both into a single list, so
// that a test can check their order across the two objects. The parameter starts at 5 in 0 to 10,
// which is position 0.5.
class ParamControl : public testing::Test
{
protected:
    void SetUp() override
    {
        Describe(m_param, Objects::kParamTypeContinuous, 0, 10, 5);
        m_param.GetBeginCaptureEvent()->AddListener(&m_paramBegin);
        m_param.GetEndCaptureEvent()->AddListener(&m_paramEnd);
        m_control.GetBeginCaptureEvent()->AddListener(&m_controlBegin);
        m_control.GetEndCaptureEvent()->AddListener(&m_controlEnd);
    }
    void TearDown() override
    {
        // The commands are declared last and so are destroyed first. They have to leave the events
        // before that, or the control and the parameter would be left with listeners that no
        // longer exist.
        m_param.GetBeginCaptureEvent()->Disconnect(&m_paramBegin);
        m_param.GetEndCaptureEvent()->Disconnect(&m_paramEnd);
        m_control.GetBeginCaptureEvent()->Disconnect(&m_controlBegin);
        m_control.GetEndCaptureEvent()->Disconnect(&m_controlEnd);
    }
    void Log(const char* step) { m_steps.push_back(step); }
    void ParamBegin() { Log("param begin"); }
    void ParamEnd() { Log("param end"); }
    void ControlBegin() { Log("control begin"); }
    void ControlEnd() { Log("control end"); }

    // Declared before the control, which takes its address when constructed and must be destroyed
    // before it.
    Objects::CCaptureParam m_param;
    Controls::CParamControl m_control{&m_param};
    std::vector<std::string> m_steps;
    Core::TCommand<ParamControl> m_paramBegin{this, &ParamControl::ParamBegin};
    Core::TCommand<ParamControl> m_paramEnd{this, &ParamControl::ParamEnd};
    Core::TCommand<ParamControl> m_controlBegin{this, &ParamControl::ControlBegin};
    Core::TCommand<ParamControl> m_controlEnd{this, &ParamControl::ControlEnd};
};

TEST_F(ParamControl, SetPositionClampsAndWritesWhileEnabled)
{
    EXPECT_DOUBLE_EQ(m_control.GetPosition(), 0.5);
    m_control.SetPosition(1.7);
    EXPECT_DOUBLE_EQ(m_param.GetValue(), 10);
    m_control.SetPosition(-0.2);
    EXPECT_DOUBLE_EQ(m_param.GetValue(), 0);
    m_control.SetPosition(std::numeric_limits<double>::quiet_NaN()); // would clip to the maximum
    EXPECT_DOUBLE_EQ(m_param.GetValue(), 0);

    m_param.GetEditableInfo().SetDefault(3);
    m_control.SetEnabled(false);
    // While disabled, neither a position nor a reset may reach the parameter, which stays at 0 and
    // not at 10 or 3.
    m_control.SetPosition(1);
    m_control.ResetToDefault();
    EXPECT_DOUBLE_EQ(m_param.GetValue(), 0);
    m_control.BeginCapture(); // gestures still pass
    m_control.EndCapture();
    EXPECT_EQ(m_steps,
              (std::vector<std::string>{"control begin", "param begin", "param end", "control end"}));
    m_control.SetEnabled(true);
    m_control.ResetToDefault();
    EXPECT_DOUBLE_EQ(m_param.GetValue(), 3);
}

TEST_F(ParamControl, GesturesDoNotNestAndTheParameterSeesThemInside)
{
    // The second begin and the second end add nothing, so one end closes the gesture however often
    // it was begun. The control's events enclose the parameter's: it begins first and ends last.
    m_control.BeginCapture();
    m_control.BeginCapture();
    m_control.EndCapture();
    m_control.EndCapture();
    EXPECT_EQ(m_steps,
              (std::vector<std::string>{"control begin", "param begin", "param end", "control end"}));
    EXPECT_FALSE(m_param.IsCaptured());

    m_steps.clear(); // the parameter's own gesture shows in the mirror, not in the control's
    m_param.BeginCapture();
    EXPECT_TRUE(m_control.GetParamCapture().IsCaptured());
    EXPECT_FALSE(m_control.IsCaptured());
    m_param.EndCapture();
    EXPECT_FALSE(m_control.GetParamCapture().IsCaptured());

    Objects::CCaptureParam other; // a rebinding inside a gesture moves it to the new parameter
    m_control.BeginCapture();
    // The old parameter's gesture has to be ended during the switch, as the control's later end
    // reaches only the new one. Unbinding ends it at the parameter as well, while the control
    // itself stays captured until its own EndCapture.
    m_control.Connect(other);
    EXPECT_FALSE(m_param.IsCaptured());
    EXPECT_TRUE(other.IsCaptured());
    m_control.Disconnect();
    EXPECT_FALSE(other.IsCaptured());
    EXPECT_TRUE(m_control.IsCaptured());
    m_control.EndCapture();

    // A control destroyed in the middle of a gesture ends it at the parameter.
    auto doomed = std::make_unique<Controls::CParamControl>(&other);
    doomed->BeginCapture();
    EXPECT_TRUE(other.IsCaptured());
    doomed.reset();
    EXPECT_FALSE(other.IsCaptured());
}

TEST_F(ParamControl, FollowsTheValueAndItsBinding)
{
    CEventCounter moves(m_control.GetPositionChangedEvent());
    m_param.SetValue(7.5); // automation
    EXPECT_DOUBLE_EQ(m_control.GetPosition(), 0.75);
    // Writing the same value again moves nothing, so the two writes count as one move.
    m_param.SetValue(7.5);
    EXPECT_EQ(moves.Take(), 1);
    m_param.SetValue(12);
    EXPECT_DOUBLE_EQ(m_control.GetPosition(), 1); // clipped by the parameter
    m_control.SetPositionsCount(5);               // the configuration moves the position too
    // Drops whatever was counted so far, so that the rebinding below is measured alone.
    moves.Take();

    Objects::CCaptureParam other;
    Describe(other, Objects::kParamTypeContinuous, 0, 4, 1);
    CEventCounter rebinds(m_control.GetParamInfoChangedEvent());
    m_control.Connect(other);
    EXPECT_EQ(m_control.GetParam(), &other);
    EXPECT_EQ(m_control.GetParamInfo(), &other.GetInfo());
    // The new parameter holds 1 in 0 to 4, which is 0.25, and the switch reports one move.
    EXPECT_DOUBLE_EQ(m_control.GetPosition(), 0.25);
    EXPECT_EQ(moves.Take(), 1);
    m_control.Disconnect();
    EXPECT_EQ(m_control.GetParam(), nullptr);
    EXPECT_EQ(m_control.GetParamInfo(), nullptr);
    EXPECT_EQ(rebinds.Take(), 2); // taking a description notifies, and so does dropping it
    // After unbinding, neither side may reach the other: the control keeps its last position of
    // 0.25 and the parameter keeps 4.
    other.SetValue(4);
    m_control.SetPosition(1);
    EXPECT_DOUBLE_EQ(m_control.GetPosition(), 0.25);
    EXPECT_DOUBLE_EQ(other.GetValue(), 4);
    EXPECT_FALSE(m_control.IsInVisibleRange());
}

TEST_F(ParamControl, FineModeOnlyWhereTheParameterHasFinerSteps)
{
    m_control.SetPositionsCount(101);
    m_control.SetFineMode(true);
    EXPECT_TRUE(m_control.IsFineMode());
    // The default fine ratio splits each step into ten: 101 positions are 100 steps, and 100 * 10
    // + 1 = 1001. Leaving fine mode brings the 101 back, and a ratio below 1 is held to 1.
    EXPECT_EQ(m_control.GetPositionsCount(), 1001);
    m_control.SetFineMode(false);
    EXPECT_EQ(m_control.GetPositionsCount(), 101);
    m_control.SetFineRatio(0);
    EXPECT_EQ(m_control.GetFineRatio(), 1);

    Objects::CCaptureParam five;
    Describe(five, Objects::kParamTypeDiscrete, 0, 4);
    Controls::CParamControl discrete(&five);
    // Whole numbers from 0 to 4 have no values between their five positions, so the request has no
    // effect and the mode still reads as off.
    discrete.SetFineMode(true);
    EXPECT_FALSE(discrete.IsFineMode());
    EXPECT_EQ(discrete.GetPositionsCount(), 5);
}

TEST(ParamTextViewer, FormatsTheValueAndKeepsTheLastTextWhenUnbound)
{
    Objects::CCaptureParam integer;
    Describe(integer, Objects::kParamTypeDiscrete, 0, 10, 3);
    Controls::CParamTextViewer atConstruction(&integer);
    Controls::CParamTextViewer later;
    later.Connect(integer);
    CEventCounter changes(later.GetValueChangedEvent());
    // The two ways of binding differ in the number format. A viewer given the discrete parameter
    // in its constructor shows "3", while one connected afterwards keeps one decimal and shows
    // "3.0".
    atConstruction.GetTextBuilder().SetPattern("{value}");
    // A doubled brace stands for a plain one, so the first part stays as literal text and only the
    // second is filled in.
    later.GetTextBuilder().SetPattern("{{value} {value}");
    EXPECT_STREQ(atConstruction.GetValue(), "3");
    EXPECT_STREQ(later.GetValue(), "{value} 3.0");
    EXPECT_EQ(changes.Take(), 1);

    later.Disconnect();
    integer.SetValue(4);
    EXPECT_STREQ(later.GetValue(), "{value} 3.0");
    EXPECT_STREQ(atConstruction.GetValue(), "4");
    EXPECT_EQ(changes.Take(), 0);
}

// Counts its runs, so that a test can prove that a gesture on the control does not trigger the
// action.
struct CountingTarget
{
    void Run() { ++runs; }
    int runs = 0;
};

TEST(ActionControl, FollowsEnabledStateAndDescriptionOfTheBoundAction)
{
    CountingTarget target;
    Objects::TActionWrapper<CountingTarget> enabled(&target, &CountingTarget::Run);
    Objects::TActionWrapper<CountingTarget> disabled(&target, &CountingTarget::Run);
    disabled.SetEnabled(false);

    Controls::CActionControl control;
    CEventCounter actionChanges(&control.GetActionChangedEvent());
    CEventCounter enableChanges(control.GetEnableChangedEvent());
    CEventCounter descriptionChanges(&control.GetDescriptionChangedEvent());
    EXPECT_FALSE(control.IsEnabled());

    control.Connect(disabled);
    // An unbound control already reads as disabled, so binding a disabled action is no change of
    // that state and fires no enable event.
    EXPECT_FALSE(control.IsEnabled());
    EXPECT_EQ(enableChanges.Take(), 0);
    // From here on this action is enabled despite its name, which makes the next Connect a switch
    // between two enabled ones.
    disabled.SetEnabled(true);
    EXPECT_TRUE(control.IsEnabled());
    EXPECT_EQ(enableChanges.Take(), 1);

    control.Connect(enabled); // enabled to enabled
    // Two, because the counts from the first Connect were not taken yet. The enable event stays
    // silent, as the state is the same before and after.
    EXPECT_EQ(actionChanges.Take(), 2);
    EXPECT_EQ(descriptionChanges.Take(), 2);
    EXPECT_EQ(enableChanges.Take(), 0);
    enabled.GetEditableInfo().SetName("Reset");
    EXPECT_EQ(descriptionChanges.Take(), 1);
    disabled.SetEnabled(false); // no longer heard
    EXPECT_EQ(enableChanges.Take(), 0);

    control.BeginCapture(); // the control's own gesture; the action does not run
    EXPECT_TRUE(control.IsCaptured());
    control.EndCapture();
    EXPECT_EQ(target.runs, 0);

    control.Disconnect(); // notifies nothing, reads as disabled
    EXPECT_FALSE(control.IsEnabled());
    EXPECT_EQ(actionChanges.Take() + enableChanges.Take() + descriptionChanges.Take(), 0);
}

} // namespace
