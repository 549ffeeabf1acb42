/*
 * Checks how keys, mouse moves, buttons, the wheel and double clicks on a widget reach the objects
 * that a skin exposes. The key tests pass hand-made events straight to a filter or a wrapper. The
 * exposure tests load a skin, fire the widget's own events and read the results back from the
 * model by id. The double-click test clicks in a shown skin and moves a manual clock between
 * clicks. Ids have to be listed in REQUIRED_OBJECTS for the tests to find them; two lookups of
 * unlisted ids expect null.
 */
#include <gtest/gtest.h>

#include <string>

#include "appengine/model/model_lookup.h"
#include "appengine/ui/input_wrappers.h"
#include "core/named_attributes.h"
#include "gui/window_classes.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::AddTestElements;
using Orlo::AppEngine::TestSupport::CBoxRecorder;
using Orlo::AppEngine::TestSupport::SPlacedBox;

namespace {

// A key event with fixed answers. It keeps the text pointer without copying, so the text must
// outlive the event and must not be null; the tests pass string literals. GetCharacter gives only
// the first byte, which is a zero byte for an empty text and just part of a character such as "ä"
// in UTF-8.
class CKey final : public GUI::IKeyEvent
{
public:
    CKey(GUI::Keys::EVirtualKey code, const char* text, unsigned repeats = 1)
        : m_code(code), m_text(text), m_repeats(repeats)
    {
    }
    GUI::INativeEvent* GetNativeEvent() const override { return nullptr; }
    GUI::Keys::EVirtualKey GetKeyCode() const override { return m_code; }
    char GetCharacter() const override { return m_text[0]; }
    const char* GetText() const override { return m_text; }
    bool IsModifierDown(int) const override { return false; }
    unsigned GetRepeatCount() const override { return m_repeats; }

private:
    GUI::Keys::EVirtualKey m_code;
    const char* m_text;
    unsigned m_repeats;
};

// A mouse event whose mask holds one bit per button, with button n at bit n. Its position is
// always the default point, so it suits tests of buttons only.
class CButtons final : public GUI::IMouseEvent
{
public:
    explicit CButtons(int mask) : m_mask(mask) {}
    GUI::INativeEvent* GetNativeEvent() const override { return nullptr; }
    Core::C2DPoint GetPosition() const override { return {}; }
    bool IsModifierDown(int) const override { return false; }
    bool IsButtonDown(int button) const override { return (m_mask >> button) & 1; }
    bool IsAnyButtonDown() const override { return m_mask != 0; }

private:
    int m_mask;
};

class CWheel final : public GUI::IMouseWheelEvent
{
public:
    explicit CWheel(int steps) : m_steps(steps) {}
    GUI::INativeEvent* GetNativeEvent() const override { return nullptr; }
    int GetWheelSteps() const override { return m_steps; }
    bool IsModifierDown(int) const override { return false; }

private:
    int m_steps;
};

// Counts how often an event fires. Listeners are passed by pointer, so a counter has to stay alive
// while it is connected.
class CEventCounter final : public Core::ICommand
{
public:
    void Execute() override { ++count; }
    int count = 0;
};

// Fires an event from outside by casting its provider to the notifying side. A is spelled out by
// the caller, reference and const included, and must match the event's argument type exactly;
// otherwise the reference cast throws std::bad_cast.
template <class A, class P> void Notify(P& provider, A argument)
{
    dynamic_cast<Core::TIArgNotify<A>&>(provider).Notify(argument);
}

TEST(SkinKeys, HandledKeysAcceptByWholeNames)
{
    struct Case
    {
        const char* keys;
        GUI::Keys::EVirtualKey code;
        const char* text;
        bool accepted;
    };
    using namespace GUI::Keys;
    // Names are separated by semicolons and compared whole and case-sensitively, so "enter" does
    // not accept Enter. An empty or null list accepts nothing, and the empty names around a lone
    // ";" do not match a key without text. In UTF-8 "Ã" and "é" begin with the same byte, so that
    // row fails if only first bytes are compared.
    const Case cases[] = {
        {"all", kCharacter, "a", true},
        {"all", kOther, "", true},
        {"Enter;Esc", kEnter, "", true},
        {"Enter;Esc", kEscape, "", true},
        {"Enter;Esc", kCharacter, "a", false},
        {"enter;esc", kEnter, "", false},
        {"a;b", kCharacter, "a", true},
        {"a;b", kShift, "", false},
        {"a;Shift", kShift, "", true},
        {"", kEnter, "", false},
        {nullptr, kEnter, "", false},
        {"é;ü", kCharacter, "ü", true},
        {"Ã", kCharacter, "é", false},
        {";", kOther, "", false},
        {"F12", kF20, "", false},
    };
    for (const Case& c : cases) {
        // The null list is replaced for the trace, as std::string cannot be built from null.
        SCOPED_TRACE(std::string(c.keys ? c.keys : "(none)") + " " + c.text);
        EXPECT_EQ(CKeysFilter(c.keys).AcceptsKeyEvent(CKey(c.code, c.text)), c.accepted);
    }
}

TEST(SkinKeys, AKeyWrapperKeepsTheLastKeyAndCountsRepeats)
{
    GUI::CGenericWindow window;
    GUI::LightWidgets::CGraphicsLightWidget widget(new Graphics::CColorDrawer(Core::CColor(), true), 1);
    CWidgetKeyDownEventsWrapper wrapper(widget, "all");
    // With "all" the wrapper holds no filter object, so code that reads the filter has to expect
    // null.
    EXPECT_EQ(wrapper.GetFilter(), nullptr);
    // 38 is the value before any key has arrived; the model shows it as "unknown" in a later test.
    EXPECT_EQ(wrapper.GetKey(), 38);
    CEventCounter pressed, keyChanged, charactersChanged;
    wrapper.GetPressedEvent().AddListener(&pressed);
    wrapper.GetKeyChangedEvent().AddListener(&keyChanged);
    wrapper.GetCharactersChangedEvent().AddListener(&charactersChanged);
    // One event with a repeat count of 4 fires pressed four times, but the key and the characters
    // each change once.
    wrapper.OnKey(CKey(GUI::Keys::kCharacter, "ä", 4));
    EXPECT_EQ(pressed.count, 4);
    EXPECT_EQ(keyChanged.count, 1);
    EXPECT_EQ(charactersChanged.count, 1);
    EXPECT_STREQ(wrapper.GetCharacters(), "ä");
    // A repeat count of 0 with the same key fires neither pressed nor a change of characters.
    wrapper.OnKey(CKey(GUI::Keys::kCharacter, "ä", 0));
    EXPECT_EQ(pressed.count, 4);
    EXPECT_EQ(charactersChanged.count, 1);
    // Enter carries "\r" as its text, yet the characters become empty: a control character is not
    // kept.
    wrapper.OnKey(CKey(GUI::Keys::kEnter, "\r"));
    EXPECT_STREQ(wrapper.GetCharacters(), "");
    EXPECT_EQ(wrapper.GetKey(), 1);
    EXPECT_EQ(keyChanged.count, 2);
}

class InputExposures : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    // Runs after the test's local skin is destroyed, so messages still queued are handled before
    // the next test starts.
    void TearDown() override { GUI::TestHelpers::Pump(); }
};

TEST_F(InputExposures, InputAtScalingTwoReachesTheModel)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(
        skin.LoadSkin("<SKIN><REQUIRED_OBJECTS object_ids=\"b.mouse_position.x;b.mouse_position.y;"
                      "b.mouse_down;b.mouse_wheel_up;b.mouse_wheel_down;b.mouse_over;b.focus;b.opacity\"/>"
                      "<ROW scaling=\"2\"><BOX id=\"b\" opacity=\"50%\"/></ROW></SKIN>",
                      1.0, false))
        << boxes.All();
    // The recorder lists each box as it is built; the size is checked before the first entry is
    // used.
    ASSERT_EQ(placed.size(), 1u);
    GUI::ILightWidget& widget = *placed[0].widget;
    // A missing parameter is recorded as a failure and read as -1, so the test goes on without
    // using a null pointer.
    auto value = [&](const char* id) {
        auto* param = FindConstParamById(skin.GetObjects(), id, false);
        EXPECT_NE(param, nullptr) << id;
        return param ? param->GetValue() : -1.0;
    };
    // The row's scaling of 2 is divided out: the widget's point (100, 50) reaches the model as
    // (50, 25).
    Notify<const Core::C2DPoint&>(widget.GetMouseMoveEvent(), Core::C2DPoint(100, 50));
    EXPECT_EQ(value("b.mouse_position.x"), 50);
    EXPECT_EQ(value("b.mouse_position.y"), 25);
    EXPECT_EQ(FindConstParamById(skin.GetObjects(), "b.mouse_screen_position.x", false), nullptr); // unused
    // Bits 0 and 2 are set, so the value is 1 + 4 = 5.
    Notify<const GUI::IMouseEvent&>(widget.GetMouseButtonEvent(), CButtons(0b101));
    EXPECT_EQ(value("b.mouse_down"), 5); // above the range's 4: reported as it is
    auto* up = FindEventById(skin.GetObjects(), "b.mouse_wheel_up", false);
    auto* down = FindEventById(skin.GetObjects(), "b.mouse_wheel_down", false);
    ASSERT_TRUE(up && down);
    CEventCounter ups, downs;
    up->AddListener(&ups);
    down->AddListener(&downs);
    // The sign selects the event and the size gives the number of firings: -3 fires wheel down
    // three times and wheel up not at all.
    Notify<const GUI::IMouseWheelEvent&>(widget.GetMouseWheelEvent(), CWheel(-3));
    EXPECT_EQ(ups.count, 0);
    EXPECT_EQ(downs.count, 3);
    EXPECT_NEAR(value("b.opacity"), 0.5, 1e-6);
    // Exposure works both ways: a value written to the parameter changes the widget's opacity.
    FindParamById(skin.GetObjects(), "b.opacity", false)->SetValue(0.25);
    EXPECT_FLOAT_EQ(widget.GetOpacity(), 0.25f);
    // The counters are destroyed before the skin, being declared after it, so they are
    // disconnected first.
    up->Disconnect(&ups);
    down->Disconnect(&downs);
}

TEST_F(InputExposures, TheKeyObjectsStartWithoutAKey)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(
        skin.LoadSkin("<SKIN><REQUIRED_OBJECTS object_ids=\"b.key_pressed.key;b.key_pressed.characters\"/>"
                      "<BOX id=\"b\" handled_keys=\"a;Enter\"/></SKIN>",
                      1.0, false))
        << boxes.All();
    auto* key = FindConstParamById(skin.GetObjects(), "b.key_pressed.key", false);
    auto* characters = FindConstStringById(skin.GetObjects(), "b.key_pressed.characters", false);
    ASSERT_TRUE(key && characters);
    EXPECT_EQ(key->GetValue(), 38);
    // The caller owns the returned text and frees it with delete[], hence the array form of
    // unique_ptr.
    std::unique_ptr<char[]> text(key->GetValueText());
    EXPECT_STREQ(text.get(), "unknown");
    EXPECT_STREQ(characters->GetValue(), "");
    EXPECT_EQ(FindEventById(skin.GetObjects(), "b.key_released", false), nullptr); // unused
}

class DoubleClicks : public TestSupport::ShownSkinTest
{
};

// Two clicks of the left button in quick succession on a shown widget (a mouse-sensitive one: a
// box is not by default) fire its "<id>.mouse_double_clicked" once; a click after the
// double-click time starts afresh, and a double click elsewhere reaches only its own widget.
TEST_F(DoubleClicks, TwoQuickClicksFireTheEventOnce)
{
    std::vector<SPlacedBox> placed;
    AddTestElements(m_skin, &placed);
    ASSERT_TRUE(m_skin.LoadSkin(
        "<SKIN width=\"200\" height=\"150\"><REQUIRED_OBJECTS object_ids=\"a.mouse_double_clicked;"
        "b.mouse_double_clicked\"/><ROW><BOX id=\"a\" width=\"40\" height=\"40\" mouse_sensitive=\"true\"/>"
        "<BOX id=\"b\" width=\"40\" height=\"40\" mouse_sensitive=\"true\"/></ROW></SKIN>",
        1.0, false));
    ASSERT_EQ(placed.size(), 2u);
    Show();
    auto* a = FindEventById(m_skin.GetObjects(), "a.mouse_double_clicked", false);
    auto* b = FindEventById(m_skin.GetObjects(), "b.mouse_double_clicked", false);
    ASSERT_TRUE(a && b);
    CEventCounter onA, onB;
    a->AddListener(&onA);
    b->AddListener(&onB);
    ClickIn(*placed[0].widget);
    EXPECT_EQ(onA.count, 0);
    // An advance of 100 still counts as quick, while the 1000 used below is past the double-click
    // time.
    Win32::Testing::AdvanceClock(100);
    ClickIn(*placed[0].widget);
    EXPECT_EQ(onA.count, 1);
    Win32::Testing::AdvanceClock(1000);
    ClickIn(*placed[0].widget);
    EXPECT_EQ(onA.count, 1);
    // Separates the last click on a from the first on b, so the pair on b is judged by itself.
    Win32::Testing::AdvanceClock(1000);
    ClickIn(*placed[1].widget);
    Win32::Testing::AdvanceClock(100);
    ClickIn(*placed[1].widget);
    EXPECT_EQ(onA.count, 1);
    EXPECT_EQ(onB.count, 1);
    a->Disconnect(&onA);
    b->Disconnect(&onB);
}

} // namespace
