/*
 * Drives the load-plug-in action's editor window through a fake model, fake plug-ins and a real
 * native window, and checks that menu, parameters and window stay in step. The fixture builds a
 * top window with a skin inside, a model holding the show, position, on-top and zoom parameters,
 * and a maker that records requests for generic editors. A test calls Make to connect an action,
 * then Load to put a plug-in into the model's property, and then acts through a parameter, the
 * menu or the window. Make has to come first, because Window, Menu and Choose go through the
 * action it creates. The checks read parameter values, editor call counts and collected messages.
 */
#include "audio/pluginhost/actions/editor_window_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/builtin_plugin_property_value.h"
#include "audio/pluginhost/gui/plugin_editor_window.h"
#include "core/object_registry.h"
#include "core/scope_tree.h"
#include "datamodel/custom_property_info.h"
#include "gui/gui_utilities.h"
#include "gui/widget.h"
#include "gui/window_classes.h"
#include "gui/window_layer.h"
#include "system/clipboard.h"
#include "system/folder_access.h"
#include "tests/audio/pluginhost/actions/action_test_support.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/system/temp_folder.h"
#include "win32/menu.h"
#include "win32/window.h"
#include "win32/window_driver.h"

namespace Orlo::Test {
namespace {

using Audio::PluginHost::CLoadAudioPluginAction;
using Audio::PluginHost::CPluginEditorWindow;
using Audio::PluginHost::EditorCoordinate;
using Audio::PluginHost::kNoEditorPosition;

// An editor that counts what the window asks of it.
class CFakeEditor final : public Audio::Plugin::IPluginEditor
{
public:
    Core::C2DSize GetSize() const override { return {320, 200}; }
    Core::IEventProvider* GetSizeChangedEvent() override { return &m_sizeChanged; }
    // Counts attempts, refused ones included, so a test that expects an exact number of opens also
    // catches a needless second try.
    bool Open(void*) override
    {
        ++opens;
        return !refuse;
    }
    // This text ends up in the message shown to the user, after the plug-in's name, when Open
    // returns false.
    const char* GetOpenError() const override { return refuse ? "attached answered kResultFalse" : ""; }
    void Close() override { ++closes; }
    bool SetScaleFactor(double) override { return false; }
    void Idle() override {}

    int opens = 0;
    int closes = 0;
    bool refuse = false;

private:
    System::CMTEventProvider m_sizeChanged;
};

// Made again by the registry (with an editor) when a copied value is pasted.
class CEditorPlugin final : public TTestPlugin<CParamsProcessor>
{
public:
    // Pass this id to the property value when a test copies and pastes: the paste has to find the
    // registered class again. Load uses "{1}" instead, which is enough while nothing is made from
    // the id.
    static constexpr const char* kClassId = "{6E2B9D41-7A3C-4F58-B0E1-3C5D7F9A2B46}";

    // The defaults allow making one without arguments, as the registry needs. An instance made
    // that way has an editor and is named "Pasted", so it differs from the one a test made by
    // hand.
    explicit CEditorPlugin(const char* name = "Pasted", bool withEditor = true)
        : TTestPlugin(name, 2), m_withEditor(withEditor)
    {
    }
    // Null stands for a plug-in that has no editor, the case that leads to the "has no editor"
    // message or to a generic editor.
    Audio::Plugin::IPluginEditor* GetEditor() override { return m_withEditor ? &editor : nullptr; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }

    CFakeEditor editor;

private:
    bool m_withEditor;
};

ORLO_REGISTER_FACTORY(CEditorPlugin, Audio::Plugin::IAudioPlugin);

// Connected to a parameter's events to count how often they fire. Tests compare with an earlier
// count, since setting up the fixture and loading may already have fired some.
struct CCounter final : Core::ICommand
{
    void Execute() override { ++count; }
    int count = 0;
};

// Generic editors as a skin would make them: the requests noted, the editors counted.
struct CGenericEditors
{
    struct CEditor final : Audio::PluginHost::IGenericPluginEditor
    {
        // Holds a reference to the fixture's counter, so the editor must be destroyed before the
        // fixture's m_generic. The count goes up here and down in the destructor, which shows
        // whether an old editor was let go.
        explicit CEditor(int& alive) : m_alive(alive) { ++m_alive; }
        ~CEditor() override { --m_alive; }
        Audio::Plugin::IPluginEditor* GetEditor() override { return &editor; }
        CFakeEditor editor;
        int& m_alive;
    };
    // One entry per request, as "name path scale", for example "Plain generic.xml 1.500000".
    std::vector<std::string> made;
    int alive = 0;
    // Not owned: it points at the newest editor made and dangles once the action lets that editor
    // go, so read it only while that editor is known to live.
    CEditor* last = nullptr;
};

// The members are destroyed in reverse order, so the action goes before the parameters, windows
// and model it is connected to. The counters also go before the parameters whose events hold
// pointers to them, which is why TearDown disconnects them by hand.
class EditorWindowControl : public testing::Test
{
protected:
    void SetUp() override
    {
        // Switched on before the first window exists and off again after the last one is gone, so
        // no window of a test sees the clock change.
        Win32::Testing::UseManualClock(true);
        m_top.SetSize({400, 300});
        ASSERT_TRUE(m_top.Create(nullptr));
        m_top.SetPosition({100, 100});
        m_skin.SetSize({400, 300});
        ASSERT_TRUE(m_skin.CreateIn(static_cast<GUI::IWindow&>(m_top)));
        // The action finds the skin's widget by asking the model for "orloUI.widget". Its window
        // is the one the editor is centred over.
        auto object = std::make_unique<Runtime::CDynamicObject>();
        object->AddChild(new Core::TOwnership<GUI::IWidget>(&m_skin, 0), GUI::kWidgetInterfaceId);
        m_model.objects["orloUI.widget"] = std::move(object);

        // Sets the range before the value, so that the initial value is judged against the new
        // limits and not the parameter's default ones.
        const auto range = [](CCaptureParam& param, double low, double high, double initial) {
            param.GetEditableInfo() =
                CParamInfo(DataModel::Objects::kParamTypeContinuous, low, high, initial, "p");
            param.SetValue(initial);
        };
        range(m_show, 0, 1, 0);
        range(m_onTop, 0, 1, 0);
        // The zoom is in percent: 150 here becomes the scale 1.5 that the generic editor maker
        // receives.
        range(m_zoom, 25, 400, 150);
        for (CCaptureParam* position : {&m_x, &m_y}) {
            // The range is just wide enough to contain kNoEditorPosition, 9999999, the value that
            // means no place has been saved.
            range(*position, -1e7, 1e7, kNoEditorPosition);
            // Without this, values such as 1e300 would be cut to the range before the action saw
            // them, and the tests of its own clamping would prove nothing.
            position->SetClipValue(false);
        }
        m_model.AddParam("show", m_show);
        m_model.AddParam("x", m_x);
        m_model.AddParam("y", m_y);
        m_model.AddParam("ontop", m_onTop);
        m_model.AddParam("gui.zoom", m_zoom);
        m_x.GetBeginCaptureEvent()->Connect(&m_xGestures);
        m_x.GetValueChangedEvent()->Connect(&m_xChanges);
        m_show.GetValueChangedEvent()->Connect(&m_showChanges);

        // The maker is global and captures this fixture, so TearDown has to clear it before the
        // fixture dies.
        Audio::PluginHost::SetGenericEditorMaker(
            [this](Audio::Plugin::IAudioPlugin& plugin, const char* path, double scale) {
                m_generic.made.push_back(std::string(plugin.GetProductInfo()->GetName()) + " " + path + " " +
                                         std::to_string(scale));
                auto editor = std::make_unique<CGenericEditors::CEditor>(m_generic.alive);
                m_generic.last = editor.get();
                // The action receives sole ownership of the editor. The raw pointer kept in
                // m_generic.last is for comparing only.
                return std::unique_ptr<Audio::PluginHost::IGenericPluginEditor>(std::move(editor));
            });
    }
    void TearDown() override
    {
        // The action goes first, while the parameters, the skin and the maker it may still use
        // exist. A test may already have reset it, hence the check.
        if (m_action)
            m_action->Disconnect();
        m_action.reset();
        // Runs what was queued on the model's invoker before the windows and the rest of the
        // fixture are taken down.
        m_model.invoker.RunPending();
        Audio::PluginHost::SetGenericEditorMaker(nullptr);
        m_x.GetBeginCaptureEvent()->Disconnect(&m_xGestures);
        m_x.GetValueChangedEvent()->Disconnect(&m_xChanges);
        m_show.GetValueChangedEvent()->Disconnect(&m_showChanges);
        m_skin.DestroyNativeWindow();
        m_top.DestroyNativeWindow();
        // Lets messages left over from destroying the windows be handled inside this test and not
        // in the next one.
        GUI::TestHelpers::Pump();
        Win32::Testing::UseManualClock(false);
    }

    // Builds and connects a new action. Calling it a second time replaces the old action, and the
    // new one is constructed before the old one is destroyed, so disconnect the old one first, as
    // the tests below do.
    void Make(std::initializer_list<std::pair<const char*, const char*>> extra = {})
    {
        Containers::CNamedAttributes attributes = Attributes({{"plugin_property_id", "dsp.input_property2"},
                                                              {"plugin_name_string_id", "name"},
                                                              {"plugin_custom_name_string_id", "custom"},
                                                              {"plugin_show_editor_param_id", "show"},
                                                              {"plugin_editor_h_position_param_id", "x"},
                                                              {"plugin_editor_v_position_param_id", "y"},
                                                              {"always_on_top_param_id", "ontop"},
                                                              {"display_prefix", "A: "}});
        // Applied after the defaults, so an extra pair may replace one of them as well as add a
        // new one.
        for (const auto& [name, value] : extra)
            attributes.SetValue(name, value);
        m_action = std::make_unique<CLoadAudioPluginAction>(nullptr, nullptr, attributes);
        // Set before Connect, so that a message raised while connecting would be collected too.
        // Each is kept as "caption|text", the form the tests compare with.
        m_action->SetMessageBoxRunner([this](const char* text, const char* caption) {
            m_messages.push_back(std::string(caption) + "|" + text);
        });
        ASSERT_TRUE(m_action->Connect(m_model));
    }
    // The plug-in belongs to the property value from here on. The returned pointer is good only
    // until the next Load or an empty value replaces it.
    CEditorPlugin* Load(const char* name, bool withEditor = true)
    {
        auto* plugin = new CEditorPlugin(name, withEditor);
        m_model.plugin.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue(plugin, "{1}", 0));
        return plugin;
    }
    // The list holds the indexes to pick: an empty one only returns the menu's lines, and {0}
    // picks the first item.
    std::vector<std::string> Menu(std::vector<int> choice) { return ShowMenu(*m_action, choice); }
    // Chooses the top-level item of that text.
    void Choose(const char* text)
    {
        // Builds the menu twice, once to find the text's index and once to pick it, so the menu
        // must not change in between. The assert ends only this helper on a missing text, and the
        // test goes on.
        const std::vector<std::string> lines = Menu({});
        const auto found = std::find(lines.begin(), lines.end(), text);
        ASSERT_NE(found, lines.end()) << text;
        Menu({int(found - lines.begin())});
    }
    CPluginEditorWindow* Window() const { return m_action->GetEditorWindow(); }
    // False also when there is no window object, or when its native window does not exist, so
    // tests can use it in any state.
    bool Shown() const { return Window() && Window()->IsCreated() && Window()->IsVisible(); }
    Core::C2DPoint Position() const { return Window()->GetPosition(); }
    // Two separate changes: the window may first go to the new x with the old y, and only after
    // the second one is it in its final place.
    void SetPosition(double x, double y)
    {
        m_x.SetValue(x);
        m_y.SetValue(y);
    }

    CModel m_model;
    GUI::CGenericWindow m_top;
    CSkinWidget m_skin;
    CCaptureParam m_show, m_x, m_y, m_onTop, m_zoom;
    CCounter m_xGestures, m_xChanges, m_showChanges;
    CGenericEditors m_generic;
    std::unique_ptr<CLoadAudioPluginAction> m_action;
    std::vector<std::string> m_messages;
};

TEST(EditorCoordinates, RoundHalfAwayAndRefuseWhatIsNotANumber)
{
    struct Case
    {
        // When ok is false, coordinate is the preset 7, which shows that a refused value leaves
        // the output untouched.
        double value;
        bool ok;
        int coordinate;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. Finite values too large for the
    // range are held at 1 << 30 either way, while infinities and NaN are refused. 9999999.0 has to
    // come through exactly, or a slot without a saved place would no longer be recognised.
    for (const Case& c : {Case{2.5, true, 3}, Case{-2.5, true, -3}, Case{2.49, true, 2}, Case{-0.4, true, 0},
                          Case{9999999.0, true, kNoEditorPosition}, Case{1e300, true, 1 << 30},
                          Case{-1e300, true, -(1 << 30)}, Case{inf, false, 7}, Case{-inf, false, 7},
                          Case{std::nan(""), false, 7}}) {
        int coordinate = 7;
        EXPECT_EQ(EditorCoordinate(c.value, coordinate), c.ok) << c.value;
        EXPECT_EQ(coordinate, c.coordinate) << c.value;
    }
}

TEST_F(EditorWindowControl, TheMenuAndTheShowParameterOpenAndCloseTheWindow)
{
    Make();
    CEditorPlugin* plugin = Load("Verb");
    EXPECT_EQ(Window(), nullptr); // not wanted: nothing opens with the plug-in
    const std::vector<std::string> items = Menu({});
    // Show or Hide stays the first item, and the picks of {0} below rely on that.
    EXPECT_EQ(items.front(), "Show Editor");
    EXPECT_NE(std::find(items.begin(), items.end(), "Center Editor"), items.end());

    Menu({0});
    ASSERT_TRUE(Shown());
    EXPECT_EQ(plugin->editor.opens, 1);
    EXPECT_EQ(m_show.GetValue(), 1.0);
    EXPECT_STREQ(Window()->GetTitle(), "A: Verb");
    m_model.custom.SetValue("Hall");
    // A custom name goes between the prefix and the plug-in's own name, and the title of the open
    // window follows it at once.
    EXPECT_STREQ(Window()->GetTitle(), "A: Hall / Verb");
    EXPECT_EQ(Menu({}).front(), "Hide Editor");
    Menu({0});
    // Hiding destroys the native window and closes the editor, but the window object stays, so
    // Window() can still be used here.
    EXPECT_FALSE(Window()->IsCreated());
    EXPECT_EQ(plugin->editor.closes, 1);
    EXPECT_EQ(m_show.GetValue(), 0.0);

    // The parameter drives the window.
    m_show.SetValue(1.0);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(plugin->editor.opens, 2);
    m_show.SetValue(0.0);
    EXPECT_FALSE(Window()->IsCreated());

    // The close box: the parameter goes to 0, and the window stays closed.
    m_show.SetValue(1.0);
    ASSERT_TRUE(Shown());
    const int changes = m_showChanges.count;
    // Sends the command that the close box sends. Pumping afterwards runs what was posted in
    // answer, so the checks see the finished state.
    Win32::SendMessageW(Window()->GetNativeHandle(), Win32::WM_SYSCOMMAND, Win32::SC_CLOSE, 0);
    GUI::TestHelpers::Pump();
    EXPECT_FALSE(Window()->IsCreated());
    EXPECT_EQ(m_show.GetValue(), 0.0);
    // Exactly one change: the window's closing writes the parameter once, and that write must not
    // start another round.
    EXPECT_EQ(m_showChanges.count, changes + 1);
    // One open from the menu, one from the parameter and one for this last showing. A fourth would
    // mean that closing had opened the editor again.
    EXPECT_EQ(plugin->editor.opens, 3);
}

// The slot's hosting belongs to the scope the action was made in: its suspend (an item's retire,
// a stopped skin) hides the hosted editor and stops the bypass poll, a show asked meanwhile
// waits, its resume gives both back, its end closes the editor and lets the plug-in go.
TEST_F(EditorWindowControl, TheSlotsScopeHidesGivesBackAndEndsItsHosting)
{
    Core::CScope scope;
    {
        // The scope is current only inside this block. The action keeps the one it was made in, so
        // loading and showing later still belong to it.
        const Core::CBuildingScope building(&scope);
        Make({{"plugin_bypass_param_id", "bypass"}});
    }
    ASSERT_EQ(m_action->GetHostingScope(), &scope);
    auto* plugin = new CEditorPlugin("Verb");
    // Cleared before the value is set, so the action takes up a plug-in without it, and the check
    // below expects the bypass to be polled. Load would hand the plug-in over too early for this.
    plugin->processor.bypassChanged = nullptr;
    m_model.plugin.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue(plugin, "{1}", 0));
    EXPECT_TRUE(m_action->IsBypassPolling());
    m_show.SetValue(1.0);
    ASSERT_TRUE(Shown()); // the control: it shows while its scope runs

    scope.Suspend();
    EXPECT_FALSE(Shown());
    // A suspend only hides: the native window remains and the editor is not closed, so a resume
    // can show it without opening it again.
    EXPECT_TRUE(Window()->IsCreated());
    EXPECT_FALSE(m_action->IsBypassPolling());
    EXPECT_EQ(plugin->editor.closes, 0);
    // Asked again while stopped, it waits; a hide asked meanwhile is kept.
    m_show.SetValue(0.0);
    m_show.SetValue(1.0);
    EXPECT_FALSE(Shown());

    scope.Resume();
    EXPECT_TRUE(Shown());
    EXPECT_TRUE(m_action->IsBypassPolling());

    scope.End();
    // Either outcome is accepted, the window object gone or just its native window.
    EXPECT_FALSE(Window() && Window()->IsCreated());
    EXPECT_EQ(m_action->GetPlugin(), nullptr);
    EXPECT_FALSE(m_action->IsBypassPolling());
    // A value set after the end is not taken up.
    Load("Other");
    EXPECT_EQ(m_action->GetPlugin(), nullptr);
}

// "Show Editor" of a plug-in without an editor, or whose editor fails, says so, naming the plug-in
// and the failing call, and the menu keeps offering "Show Editor".
TEST_F(EditorWindowControl, AnEditorThatCannotShowIsReported)
{
    Make();
    Load("Plain", false);
    Choose("Show Editor");
    EXPECT_EQ(m_messages, std::vector<std::string>{"Plain|The plug-in \"Plain\" has no editor."});
    // A failed show puts the parameter back to 0. Left at 1, it would claim a window that is not
    // there, and the menu would offer "Hide Editor".
    EXPECT_EQ(m_show.GetValue(), 0.0);
    EXPECT_EQ(Menu({}).front(), "Show Editor");

    m_messages.clear();
    CEditorPlugin* plugin = Load("Verb");
    // May be set after loading, because the editor is not opened until it is asked for.
    plugin->editor.refuse = true;
    Choose("Show Editor");
    EXPECT_EQ(m_messages,
              std::vector<std::string>{"Error Opening Verb|Could not open the editor of the plug-in "
                                       "\"Verb\": attached answered kResultFalse."});
    EXPECT_FALSE(Shown());
    EXPECT_EQ(m_show.GetValue(), 0.0);
    EXPECT_EQ(Menu({}).front(), "Show Editor");
    // Once it opens, nothing is said.
    m_messages.clear();
    plugin->editor.refuse = false;
    Choose("Show Editor");
    EXPECT_TRUE(Shown());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(EditorWindowControl, PositionsFollowTheParametersBothWays)
{
    Make();
    Load("Verb");
    // No position yet: centred over the skin, the parameters left as they are.
    m_show.SetValue(1.0);
    ASSERT_TRUE(Shown());
    // With both parameters at kNoEditorPosition the window is centred, but that place is not
    // written to them, so they still say that no place was chosen.
    EXPECT_EQ(Position(), GUI::GetCenteredPosition(Window()->GetParentWindow(), Window()->GetSize()));
    EXPECT_EQ(m_x.GetValue(), double(kNoEditorPosition));
    EXPECT_FALSE(m_action->GetEditorWindow() == nullptr);

    SetPosition(50, 60);
    EXPECT_EQ(Position(), Core::C2DPoint(50, 60));
    // Where the window already is: nothing moves, nothing is written back.
    const int changes = m_xChanges.count;
    // 50.2 rounds to 50, where the window already stands. Writing the rounded place back would
    // turn the parameter into 50 and count a second change.
    m_x.SetValue(50.2);
    EXPECT_EQ(Position(), Core::C2DPoint(50, 60));
    EXPECT_EQ(m_xChanges.count, changes + 1);
    EXPECT_EQ(m_x.GetValue(), 50.2);

    // A saved place outside the screen is pulled onto it.
    SetPosition(-5000, 100000);
    const Core::C2DSize size = Window()->GetSize();
    // The window is pulled onto the screen while the parameters keep the values they were given.
    // The next checks build on that: y is still 100000.
    EXPECT_EQ(Position(), GUI::ConstrainToScreen(Core::C2DRectangle(-5000, 100000, size.width, size.height)));
    // Values that are not numbers leave the window where it is; huge ones are clamped first.
    const Core::C2DPoint before = Position();
    m_x.SetValue(std::nan(""));
    EXPECT_EQ(Position(), before);
    m_x.SetValue(std::numeric_limits<double>::infinity());
    EXPECT_EQ(Position(), before);
    m_x.SetValue(1e300);
    // 1e300 is held at 1 << 30 first and then constrained, so the conversion to int cannot
    // overflow.
    EXPECT_EQ(Position(),
              GUI::ConstrainToScreen(Core::C2DRectangle(1 << 30, 100000, size.width, size.height)));

    // Moving the window writes both parameters, each as one gesture, and moves nothing more.
    const int gestures = m_xGestures.count;
    // Stands for the user dragging the window. The write to the parameters must not come back as
    // another move, which the unchanged position below confirms.
    Window()->SetPosition({120, 130});
    EXPECT_EQ(m_x.GetValue(), 120.0);
    EXPECT_EQ(m_y.GetValue(), 130.0);
    EXPECT_EQ(m_xGestures.count, gestures + 1);
    EXPECT_EQ(Position(), Core::C2DPoint(120, 130));

    // "Center Editor" centres it over the skin and keeps that place.
    Choose("Center Editor");
    const Core::C2DPoint centred = GUI::GetCenteredPosition(Window()->GetParentWindow(), Window()->GetSize());
    EXPECT_EQ(Position(), centred);
    EXPECT_EQ(m_x.GetValue(), double(centred.x));
    EXPECT_EQ(m_y.GetValue(), double(centred.y));
}

// A listener of the first position written disconnects the action as the window moves: the other
// position is not written, and the action no longer listens to either once it is gone.
TEST_F(EditorWindowControl, DisconnectedByAPositionsListenerAsTheWindowMoves)
{
    Make();
    Load("Verb");
    m_show.SetValue(1.0);
    ASSERT_TRUE(Shown());
    SetPosition(50, 60);
    // Runs inside the change event of x, while the action is still between its two writes. So x is
    // already 120, and y has to stay at 60.
    Core::TFunctorCommand disconnect([&] { m_action->Disconnect(); });
    m_x.GetValueChangedEvent()->Connect(&disconnect);
    Window()->SetPosition({120, 130});
    // Taken off again before the functor leaves its scope, since the event holds a pointer to it.
    m_x.GetValueChangedEvent()->Disconnect(&disconnect);
    EXPECT_EQ(m_x.GetValue(), 120.0);
    EXPECT_EQ(m_y.GetValue(), 60.0);
    m_action.reset();
    // Nothing is checked afterwards: the point is that these changes no longer reach the destroyed
    // action.
    SetPosition(70, 80);
}

TEST_F(EditorWindowControl, WhileNotAliveTheWindowOpensHiddenAndStaysInPlace)
{
    Make();
    Load("Verb");
    SetPosition(70, 80);
    // With alive at 0 the native window is created but not shown.
    m_model.alive.SetValue(0.0);
    m_show.SetValue(1.0);
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->IsCreated());
    EXPECT_FALSE(Window()->IsVisible());
    const Core::C2DPoint before = Position();
    // The new place is not applied while the window is hidden this way, yet it is not lost: once
    // alive returns to 1 the window appears at 90, 95.
    SetPosition(90, 95);
    EXPECT_EQ(Position(), before);
    m_model.alive.SetValue(1.0);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Position(), Core::C2DPoint(90, 95));
}

TEST_F(EditorWindowControl, AlwaysOnTopMakesTheWindowTopMost)
{
    Make();
    Load("Verb");
    const auto topMost = [this] {
        return (Win32::GetWindowLongW(Window()->GetNativeHandle(), Win32::GWL_EXSTYLE) &
                Win32::WS_EX_TOPMOST) != 0;
    };
    m_show.SetValue(1.0);
    ASSERT_TRUE(Shown());
    EXPECT_FALSE(topMost());
    // Closed before the on-top parameter changes, so this checks that the next opening takes it
    // up. The style is read from the new native window.
    m_show.SetValue(0.0);
    m_onTop.SetValue(1.0);
    m_show.SetValue(1.0);
    EXPECT_TRUE(topMost());
}

TEST_F(EditorWindowControl, AnotherPluginKeepsTheWindowAndNoPluginDestroysIt)
{
    Make();
    CEditorPlugin* first = Load("Verb");
    SetPosition(40, 50);
    m_show.SetValue(1.0);
    // Kept to compare with after the next Load: the same object has to stay, with only its editor
    // and title changed.
    CPluginEditorWindow* window = Window();
    ASSERT_TRUE(Shown());
    CEditorPlugin* second = Load("Delay");
    EXPECT_EQ(Window(), window);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(second->editor.opens, 1);
    EXPECT_STREQ(Window()->GetTitle(), "A: Delay");
    (void)first; // deleted with its value

    // An empty slot forgets its window settings: both positions return to kNoEditorPosition and
    // show to 0, so the next plug-in starts centred and closed.
    m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(m_x.GetValue(), double(kNoEditorPosition));
    EXPECT_EQ(m_y.GetValue(), double(kNoEditorPosition));
    EXPECT_EQ(m_show.GetValue(), 0.0);
}

TEST_F(EditorWindowControl, AMissingPluginIsReportedByMoreInfo)
{
    Make();
    // A value with an id but no plug-in stands for one that could not be loaded. It is not the
    // same as an empty value, for which there is nothing to report.
    m_model.plugin.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue(nullptr, "{gone}", 0));
    EXPECT_EQ(Menu({}).front(), "More Info");
    Menu({0});
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(m_show.GetValue(), 0.0);
    ASSERT_EQ(m_messages.size(), 1u);
    // Taken from an equal value, so the test does not fix how a missing plug-in is named, only
    // that the message uses that name.
    const std::string name =
        Audio::PluginHost::CBuiltInPluginPropertyValue(nullptr, "{gone}", 0).GetPluginName().GetString();
    EXPECT_EQ(m_messages[0], "Error Loading " + name + "|Could not load the following plug-in:\n" + name +
                                 "\n\nPlease check that your plug-in is properly installed and 64-bit x86-64 "
                                 "Linux compatible.\n");
}

// A paste finishes like a load: the editor shows, or a plug-in that did not come back is reported.
TEST_F(EditorWindowControl, APasteShowsTheEditorOrReportsThePluginMissing)
{
    // The clipboard outlives a test, so it is emptied at the start and again at the end.
    System::GetSystemClipboard().Empty();
    Make();
    m_model.plugin.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue(new CEditorPlugin("Verb"),
                                                                           CEditorPlugin::kClassId, 0));
    EXPECT_EQ(Window(), nullptr);
    m_action->CopyPlugin();
    // The slot is emptied first, so the plug-in found after the paste can only have been made from
    // the clipboard.
    m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    m_action->PastePlugin();
    auto* pasted = dynamic_cast<CEditorPlugin*>(m_action->GetPlugin());
    ASSERT_NE(pasted, nullptr);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Window()->GetEditor(), &pasted->editor);
    EXPECT_EQ(pasted->editor.opens, 1);
    EXPECT_EQ(m_show.GetValue(), 1.0);
    // Over a shown editor the window stays and the new editor opens in it once.
    CPluginEditorWindow* window = Window();
    m_action->PastePluginWithMap();
    // Fetched anew, because the paste replaced the plug-in and the old pointer no longer counts.
    pasted = dynamic_cast<CEditorPlugin*>(m_action->GetPlugin());
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(Window(), window);
    EXPECT_EQ(pasted->editor.opens, 1);
    EXPECT_EQ(m_show.GetValue(), 1.0);
    EXPECT_TRUE(m_messages.empty());

    // A copy whose plug-in class is gone: the slot shows no editor and says why.
    m_model.plugin.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue(nullptr, "{gone}", 0));
    m_action->CopyPlugin();
    m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    m_action->PastePlugin();
    EXPECT_EQ(m_action->GetPlugin(), nullptr);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(m_show.GetValue(), 0.0);
    const std::string name =
        Audio::PluginHost::CBuiltInPluginPropertyValue(nullptr, "{gone}", 0).GetPluginName().GetString();
    // Compares the whole list, so a second report of the same failure would fail the test too.
    EXPECT_EQ(m_messages, (std::vector<std::string>{
                              "Error Loading " + name + "|Could not load the following plug-in:\n" + name +
                              "\n\nPlease check that your plug-in is properly installed and 64-bit x86-64 "
                              "Linux compatible.\n"}));
    System::GetSystemClipboard().Empty();
}

TEST_F(EditorWindowControl, TheGenericEditorIsMadeOncePerPluginAtTheSkinsZoom)
{
    Make({{"generic_editor_skin_path", "generic.xml"}});
    Load("Plain", false);
    m_show.SetValue(1.0);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(m_generic.made, (std::vector<std::string>{"Plain generic.xml 1.500000"}));
    ASSERT_NE(m_generic.last, nullptr);
    EXPECT_EQ(Window()->GetEditor(), &m_generic.last->editor);
    // Hiding keeps the generic editor with its plug-in, so showing it again makes no new one.
    m_show.SetValue(0.0);
    m_show.SetValue(1.0);
    EXPECT_EQ(m_generic.made.size(), 1u);
    EXPECT_EQ(m_generic.alive, 1);
    Load("Other", false);
    EXPECT_EQ(m_generic.made.size(), 2u);
    // Two were made but one is alive: the first plug-in's editor went when the second plug-in took
    // the slot.
    EXPECT_EQ(m_generic.alive, 1);
    m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    EXPECT_EQ(m_generic.alive, 0);

    // Without a skin path a plug-in without editor gets no window of its own.
    m_action->Disconnect();
    Make();
    Load("Plain", false);
    m_show.SetValue(1.0);
    EXPECT_EQ(m_generic.made.size(), 2u);
    // A window object exists, but nothing was opened in it, and the maker was not asked again.
    EXPECT_FALSE(Window()->IsCreated());
}

// The generic editor's skin is a file the skin names: only one its gate lets it read is opened.
TEST_F(EditorWindowControl, TheGenericEditorOpensOnlyASkinItsGateLetsItRead)
{
    const CTempFolder skinFolder;
    skinFolder.MakeFile("generic.xml", "<SKIN/>");
    System::CFileGate gate;
    gate.SetSkinFolder(skinFolder.Path().c_str());
    // Set before Make, whose Connect is handed the model.
    m_model.gate = &gate;
    struct Case
    {
        std::string path;
        bool opened;
    };
    // The first path lies in the gate's skin folder. The second names a file outside it, so the
    // maker must not be called for it.
    for (const Case& c : {Case{skinFolder / "generic.xml", true}, Case{"/etc/hostname", false}}) {
        m_generic.made.clear();
        Make({{"generic_editor_skin_path", c.path.c_str()}});
        Load("Plain", false);
        testing::internal::CaptureStderr();
        m_show.SetValue(1.0);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m_generic.made.size(), c.opened ? 1u : 0u) << c.path;
        // A refusal is told on stderr under the action's name, and an allowed skin must leave no
        // such line.
        EXPECT_EQ(told.find("load_plugin_action") != std::string::npos, !c.opened) << told;
        m_action->Disconnect();
        m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
        // Back to 0, so that setting 1.0 in the next round is a real change and asks for the
        // editor again.
        m_show.SetValue(0.0);
    }
    // The gate is local to this test, and the model must not keep a pointer to it.
    m_model.gate = nullptr;
}

TEST_F(EditorWindowControl, TheSkinsWindowClosesAndReopensTheEditor)
{
    Make();
    CEditorPlugin* plugin = Load("Verb");
    m_show.SetValue(1.0);
    ASSERT_TRUE(Shown());
    // Only the skin's window goes, not the user's wish: the editor closes but show stays 1, and
    // that value makes it open again once the skin's window is back.
    m_skin.DestroyNativeWindow();
    EXPECT_FALSE(Window()->IsCreated());
    EXPECT_EQ(m_show.GetValue(), 1.0); // kept for the next opening
    ASSERT_TRUE(m_skin.CreateIn(static_cast<GUI::IWindow&>(m_top)));
    EXPECT_TRUE(Shown());
    EXPECT_EQ(plugin->editor.opens, 2);
}

} // namespace
} // namespace Orlo::Test
