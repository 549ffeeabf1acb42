/*
 * Drives the camera widget with injected pointer, wheel and key input and checks the resulting
 * translation and rotation, together with the order of the events it publishes. The fixture
 * records event names in one log; a test empties it after its own preparations, so that what it
 * compares comes from the gesture alone. Injected input takes effect when the message queue is
 * pumped. The last two tests need no window and check the matrix arithmetic by going there and
 * back.
 */
#include "gui/opengl/opengl_widget.h"

#include <GL/gl.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/command.h"
#include "gui/opengl/gl_matrices.h"
#include "tests/gui/opengl/opengl_test_helpers.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::GUI::OpenGL;
using namespace Orlo::GUI::OpenGL::TestHelpers;
namespace Testing = Orlo::Win32::Testing;

namespace {

constexpr uint32_t kShift = 0xFFE1, kControl = 0xFFE3;

// A 300 x 200 camera widget at (0, 0) of its window, with a log of the view capture and the six
// transform events.
class OpenGLWidget : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveOpenGL())
            GTEST_SKIP() << "no OpenGL through EGL on this machine";
        m_top = std::make_unique<CTopWindow>(300, 200);
        m_widget = std::make_unique<COpenGLWidget>();
        m_widget->SetSize({300, 200});
        m_widget->SetVisible(true);
        ASSERT_TRUE(m_widget->CreateIn(*m_top->host));
        // The default takes effect through ResetView. Both calls come before the listeners are
        // connected, so their events stay out of the log.
        m_widget->SetDefaultTranslationZ(-2);
        m_widget->ResetView();
        Pump();
        Listen(m_widget->GetBeginCaptureEvent(), "begin");
        Listen(m_widget->GetEndCaptureEvent(), "end");
        Listen(m_widget->GetTranslationXChangedEvent(), "tx");
        Listen(m_widget->GetTranslationYChangedEvent(), "ty");
        Listen(m_widget->GetTranslationZChangedEvent(), "tz");
        Listen(m_widget->GetRotationXChangedEvent(), "rx");
        Listen(m_widget->GetRotationYChangedEvent(), "ry");
        Listen(m_widget->GetRotationZChangedEvent(), "rz");
    }
    // Also runs when SetUp skipped, with both pointers still null. The widget goes before its
    // parent window, and while the commands connected to its events are still alive in
    // m_listeners.
    void TearDown() override
    {
        Testing::InjectKey(kShift, false);
        Testing::InjectKey(kControl, false);
        m_widget.reset();
        m_top.reset();
        EXPECT_TRUE(NothingCurrent());
    }
    // The event is given a raw pointer and m_listeners keeps the ownership, so the command must
    // stay in the list for as long as the widget can publish.
    void Listen(Core::IEventProvider* event, const char* name)
    {
        m_listeners.push_back(Core::MakeCommand([this, name] { m_log.push_back(name); }));
        event->Connect(m_listeners.back().get());
    }
    // Empties the log as it returns it, so the next call sees just what came in between.
    std::vector<std::string> TakeLog() { return std::exchange(m_log, {}); }
    // Moves in four steps and pumps after each one, so the widget handles them one by one. From x
    // = 150 to 190 the pointer stops at 160, 170, 180 and 190. Multiplying before dividing makes
    // the last step land exactly on the end point.
    static void Drag(int x0, int y0, int x1, int y1)
    {
        Testing::InjectPointerMove(x0, y0);
        Testing::InjectButton(0, true);
        Pump();
        for (int step = 1; step <= 4; ++step) {
            Testing::InjectPointerMove(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
            Pump();
        }
        Testing::InjectButton(0, false);
        Pump();
    }
    static void Wheel(int steps)
    {
        // The middle of the 300 x 200 view, so that the wheel goes to the widget.
        Testing::InjectPointerMove(150, 100);
        Testing::InjectWheel(steps);
        Pump();
    }

    std::unique_ptr<CTopWindow> m_top;
    std::unique_ptr<COpenGLWidget> m_widget;
    std::vector<std::unique_ptr<Core::ICommand>> m_listeners;
    std::vector<std::string> m_log;
};

using Log = std::vector<std::string>;

TEST_F(OpenGLWidget, TheWheelMovesInDepthWithinItsLimits)
{
    struct Case
    {
        float start;
        int steps;
        bool shift;
        float expected;
        bool changes;
    };
    // A wheel step changes the depth by 0.3, or by 0.03 with Shift, and the result is held between
    // -10 and 0. From -9.9 one step would give -10.2 and stops at -10; from -10 it changes
    // nothing.
    const Case cases[] = {
        {-2.0f, 1, false, -2.3f, true},  {-2.0f, -1, false, -1.7f, true},   {-2.0f, 1, true, -2.03f, true},
        {-9.9f, 1, false, -10.0f, true}, {-10.0f, 1, false, -10.0f, false}, {-9.9f, 1, true, -9.93f, true},
        {-0.1f, -1, false, 0.0f, true},  {0.0f, -1, true, 0.0f, false},     {-0.1f, -1, true, -0.07f, true},
    };
    for (const Case& c : cases) {
        m_widget->SetTranslationZ(c.start);
        // Drops the event sent by the setter above.
        TakeLog();
        if (c.shift)
            Testing::InjectKey(kShift, true);
        Wheel(c.steps);
        if (c.shift)
            Testing::InjectKey(kShift, false);
        EXPECT_NEAR(m_widget->GetTranslationZ(), c.expected, 1e-5) << c.start << " " << c.steps;
        // A step that runs into a limit still begins and ends a capture, but publishes no change
        // between them.
        const Log expected = c.changes ? Log{"begin", "tz", "end"} : Log{"begin", "end"};
        EXPECT_EQ(TakeLog(), expected) << c.start << " " << c.steps << " " << c.shift;
    }
}

TEST_F(OpenGLWidget, ARightClickResetsTheViewAndNotifiesAllSix)
{
    m_widget->SetDefaultRotationY(30);
    m_widget->SetTranslationX(1.5f);
    m_widget->SetRotationX(45);
    TakeLog();
    Testing::InjectPointerMove(100, 100);
    Testing::InjectButton(1, true);
    Testing::InjectButton(1, false);
    Pump();
    // All six are announced in this fixed order, even those such as ty whose value was already the
    // default.
    EXPECT_EQ(TakeLog(), (Log{"begin", "tx", "ty", "tz", "rx", "ry", "rz", "end"}));
    EXPECT_EQ(m_widget->GetTranslationX(), 0);
    EXPECT_EQ(m_widget->GetTranslationZ(), -2);
    EXPECT_EQ(m_widget->GetRotationX(), 0);
    EXPECT_NEAR(m_widget->GetRotationY(), 30, 1e-4);
    // Nothing changed, still all six.
    m_widget->ResetView();
    EXPECT_EQ(TakeLog(), (Log{"tx", "ty", "tz", "rx", "ry", "rz"}));
}

// Pressing the right button during a left drag resets the view (and then pans with both held),
// but the gesture is the left drag's: it ends when the left button goes up.
TEST_F(OpenGLWidget, ARightClickDuringALeftDragKeepsTheDragsGesture)
{
    TakeLog();
    Testing::InjectPointerMove(150, 100);
    Testing::InjectButton(0, true);
    Pump();
    Testing::InjectButton(1, true);
    Pump();
    Testing::InjectPointerMove(170, 100);
    Pump();
    // By the pan scale worked out in the next test, 20 pixels at depth 2 come to about 0.17, so
    // the bound leaves plenty of room.
    EXPECT_GT(m_widget->GetTranslationX(), 0.05f); // both buttons pan
    Testing::InjectButton(1, false);
    Pump();
    // The left button is still down, so letting go of the right one must not end the capture.
    EXPECT_TRUE(m_widget->IsCaptured());
    Testing::InjectPointerMove(190, 100);
    Pump();
    Testing::InjectButton(0, false);
    Pump();
    EXPECT_FALSE(m_widget->IsCaptured());
    const Log log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "begin");
    EXPECT_EQ(log.back(), "end");
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "end"), 1);
}

TEST_F(OpenGLWidget, ALeftDragTurnsTheContentAndACtrlDragPansIt)
{
    // GL applies the rotation array transposed, so the stored angles are the turn's opposites.
    Drag(150, 100, 190, 100); // to the right: the front turns right, about y
    EXPECT_LT(m_widget->GetRotationY(), -5);
    EXPECT_NEAR(m_widget->GetRotationX(), 0, 1e-3);
    EXPECT_NEAR(m_widget->GetRotationZ(), 0, 1e-3);
    Log log = TakeLog();
    // Begin, end and one notification for each of the three angles make five.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log.front(), "begin");
    EXPECT_EQ(log.back(), "end");
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "end"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "tx"), 0);
    // The angles are published together, even though this drag turns the content about y alone.
    EXPECT_EQ(std::count(log.begin(), log.end(), "ry"), std::count(log.begin(), log.end(), "rx"));

    m_widget->ResetView();
    Drag(150, 100, 150, 60); // upwards: the front turns up, about x
    EXPECT_GT(m_widget->GetRotationX(), 5);
    EXPECT_NEAR(m_widget->GetRotationY(), 0, 1e-3);
    TakeLog();

    m_widget->ResetView();
    TakeLog();
    // Held from before the press until after the release, so that the whole gesture pans.
    Testing::InjectKey(kControl, true);
    Drag(150, 100, 210, 140); // right and down
    Testing::InjectKey(kControl, false);
    EXPECT_GT(m_widget->GetTranslationX(), 0.1f);
    // Window y grows downwards and GL's y upwards, so dragging down gives a negative translation.
    EXPECT_LT(m_widget->GetTranslationY(), -0.1f);
    EXPECT_EQ(m_widget->GetRotationY(), 0);
    log = TakeLog();
    EXPECT_EQ(log.front(), "begin");
    EXPECT_EQ(log.back(), "end");
    EXPECT_EQ(std::count(log.begin(), log.end(), "ry"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin"), 1);
    // The pan follows the pointer on the content's plane: 60 pixels of 300 at depth 2 with a
    // 45-degree field across 200 pixels.
    const double perPixel = 2 * 2 * std::tan(std::numbers::pi / 8) / 200;
    EXPECT_NEAR(m_widget->GetTranslationX(), 60 * perPixel, 1e-3);
    EXPECT_NEAR(m_widget->GetTranslationY(), -40 * perPixel, 1e-3);
}

// The arcball divides by the widget's size less one: a one-pixel view must not publish NaN.
TEST_F(OpenGLWidget, ADragInAOnePixelViewChangesNothing)
{
    m_widget->SetSize({1, 200});
    Pump();
    TakeLog();
    Drag(0, 50, 0, 150);
    // The gesture is still bracketed, but no angle is published.
    EXPECT_EQ(TakeLog(), (Log{"begin", "end"}));
    EXPECT_EQ(m_widget->GetRotationX(), 0);
    EXPECT_EQ(m_widget->GetRotationY(), 0);
}

TEST_F(OpenGLWidget, SettersIgnoreValuesThatAreNotFiniteAndRotationsReadBackInDegrees)
{
    TakeLog();
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        m_widget->SetTranslationX(bad);
        m_widget->SetRotationY(bad);
        m_widget->SetScaleZ(bad);
        m_widget->SetDefaultTranslationZ(bad);
        m_widget->SetDefaultRotationX(bad);
    }
    EXPECT_TRUE(TakeLog().empty());
    // A bad default would not show until a reset applies it, so the values are read after one.
    m_widget->ResetView();
    EXPECT_EQ(m_widget->GetTranslationZ(), -2);
    EXPECT_EQ(m_widget->GetRotationX(), 0);
    EXPECT_EQ(m_widget->GetScaleZ(), 1);
    TakeLog();
    for (float degrees : {-180.0f, -90.0f, 12.5f, 179.0f}) {
        m_widget->SetRotationZ(degrees);
        // The tolerance grows with the angle, because a float's precision is relative: 1.8e-4 at
        // 180 degrees and 1.25e-5 at 12.5.
        EXPECT_NEAR(m_widget->GetRotationZ(), degrees, std::fabs(degrees) * 1e-6f);
    }
    m_widget->SetRotationZ(179.0f); // unchanged: no event
    // One event for each of the four values in the loop; the repeated 179 adds none.
    EXPECT_EQ(TakeLog().size(), 4u);
}

TEST_F(OpenGLWidget, AViewOfHeightZeroKeepsFiniteMatrices)
{
    m_widget->SetSize({300, 0});
    Pump();
    // Must be paired with ReleaseCurrent, or TearDown would find a context still current.
    ASSERT_TRUE(m_widget->MakeCurrent());
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    m_widget->ReleaseCurrent();
    for (GLfloat value : projection)
        EXPECT_TRUE(std::isfinite(value));
    // Dividing by an infinite aspect ratio would leave a 0 here, which is finite and would pass
    // the loop above.
    EXPECT_NE(projection[0], 0.0f);
}

// Compares matrices and not angles, because several triples describe the same turn. With y at 90
// or -90 degrees the x and z turns share one axis and cannot be told apart, and a y of 100 has an
// equal turn with y inside the range.
TEST(RotationAngles, DecomposeToAnglesThatComposeToTheSameMatrix)
{
    const float d = float(std::numbers::pi / 180);
    const float triples[][3] = {{0, 0, 0},      {30, 0, 0},      {0, 45, 0},       {0, 0, 60},
                                {10, 20, 30},   {-120, 60, 170}, {179, -89, -179}, {25, 90, 0},
                                {25, 90, 40},   {-70, -90, 15},  {0, 90, 0},       {0, -90, 0},
                                {200, 100, -30}};
    for (const auto& t : triples) {
        float m[16], back[16];
        ComposeRotation(t[0] * d, t[1] * d, t[2] * d, m);
        float x = 0, y = 0, z = 0;
        DecomposeRotation(m, x, y, z);
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(z));
        ComposeRotation(x, y, z, back);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(back[i], m[i], 2e-5) << t[0] << " " << t[1] << " " << t[2] << " [" << i << "]";
    }
    // Inside the range the angles come back as they were.
    float m[16];
    ComposeRotation(0.3f, -0.4f, 1.2f, m);
    float x = 0, y = 0, z = 0;
    DecomposeRotation(m, x, y, z);
    EXPECT_NEAR(x, 0.3f, 1e-5);
    EXPECT_NEAR(y, -0.4f, 1e-5);
    EXPECT_NEAR(z, 1.2f, 1e-5);
}

TEST(GlMatrices, UnprojectInvertsProject)
{
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // gluPerspective(45, 1.5, 0.1, 100) as GL keeps it.
    const double f = 1 / std::tan(std::numbers::pi / 8);
    // Stored column by column: the -1 at index 11 makes w equal to -z, which is 2 for the point
    // below.
    const double projection[16] = {f / 1.5,       0,  0, 0, 0,          f, 0, 0, 0, 0,
                                   -100.1 / 99.9, -1, 0, 0, -20 / 99.9, 0};
    const int viewport[4] = {0, 0, 300, 200};
    const double object[3] = {0.4, -0.3, -2};
    double window[3], back[3];
    ASSERT_TRUE(ProjectPoint(object, identity, projection, viewport, window));
    // x / w = 0.2, times f / 1.5 = 1.609 gives 0.322 of the half width of 150, so the point lands
    // at about 198.28.
    EXPECT_NEAR(window[0], 150 + 0.4 / 2 * f / 1.5 * 150, 1e-9);
    ASSERT_TRUE(UnProjectPoint(window, identity, projection, viewport, back));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], object[i], 1e-9);
    const double singular[16] = {};
    // A matrix of zeros has no inverse, and the function must report that by returning false.
    EXPECT_FALSE(UnProjectPoint(window, identity, singular, viewport, back));
}

} // namespace
