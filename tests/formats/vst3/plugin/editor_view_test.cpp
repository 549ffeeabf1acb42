// The editor view of a wah instance in a test host, on the off-screen window backend: a made-up
// host window, the host's frame and run loop.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/load_report.h"
#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/host_objects.h"
#include "formats/vst3/memory_stream.h"
#include "formats/vst3/plugin/editor_view.h"
#include "tests/formats/vst3/plugin/wah_instance.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

namespace OrloExt::VST3Plugin::Testing {
namespace {

using namespace Orlo;
using namespace Orlo::VST3;
using Orlo::Audio::VST3Host::CHostPlugFrame;
using Orlo::Audio::VST3Host::CHostRunLoop;

// The id stands for a window of the host's that this process did not create. The fixture registers
// it with the off-screen backend before a test and takes it away afterwards, so the tests can
// share one number.
constexpr uint32_t kHostWindow = 0x7100001;

// A skin of nothing but its size.
constexpr const char* kSizedSkin = R"(<SKIN id="sized" width="300" height="200"></SKIN>)";

// Member order matters here. The destructor's body takes the host window away while the wah still
// lives, then the members go in reverse: frame, run loop, wah, folder, and the scale scope last.
// The tests keep their views as locals, which are released before any of these.
class EditorView : public ::testing::Test
{
protected:
    // The host's scale becomes the process's: put back for the next test.
    Win32::Testing::CProcessScaleScope scaleScope;
    EditorView()
    {
        // The file is written before its path is handed over. A test that needs another skin calls
        // SetPresetSkinFile again before its first getSize or attached, since those open the skin.
        folder.MakeFile("sized.xml", kSizedSkin);
        Win32::Testing::SetFakeForeignWindow(kHostWindow, {50, 50, 850, 650}, 0, true);
        GUI().SetPresetSkinFile((folder / "sized.xml").c_str());
    }
    ~EditorView() override { Win32::Testing::DestroyFakeForeignWindow(kHostWindow); }

    Audio::Plugin::CAudioPluginSkinGUI& GUI()
    {
        // The cast is to a reference, so a GUI of another type throws std::bad_cast and fails the
        // test instead of handing on a null pointer.
        return dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    }
    TPtr<IPlugView> CreateView()
    {
        // createView returns a reference that the caller owns. Adopt takes it over without adding
        // another, so the view is freed when the TPtr goes. For a name the controller refuses the
        // pointer is null and the TPtr tests false.
        return TPtr<IPlugView>::Adopt(wah.Controller().createView(kEditorViewName));
    }
    // For this platform type the parent argument is the window's id itself, widened to pointer
    // size. It is not an address and must not be dereferenced.
    static void* Parent() { return reinterpret_cast<void*>(uintptr_t(kHostWindow)); }
    // Runs the host's loop until done or a second of the loop's time has passed.
    template <class F> bool RunUntil(CHostRunLoop& loop, F done)
    {
        // 100 rounds of 10 ms make the second. The condition is tested before each round, so one
        // that already holds runs no round, and it is asked once more for the result: done must
        // give the same answer when called again.
        for (int i = 0; i < 100 && !done(); ++i)
            loop.RunOnce(10);
        return done();
    }

    CTempFolder folder;
    CWahInstance wah;
    TPtr<CHostRunLoop> runLoop = MakeObject<CHostRunLoop>();
    // Built from runLoop, so it has to stay declared below it: members are initialised in the
    // order of their declaration.
    TPtr<CHostPlugFrame> frame = MakeObject<CHostPlugFrame>(runLoop.Get());
};

TEST_F(EditorView, AcceptsOnlyTheX11EmbedPlatformType)
{
    TPtr<IPlugView> view = CreateView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultOk);
    // Near misses in both directions: one letter too many and a cut-off name would pass a
    // comparison by prefix. The other platforms' names, the empty string and null must be refused
    // as well.
    for (const char* type : std::initializer_list<const char*>{"X11EmbedWindowIDs", "X11EmbedWindow", "HWND",
                                                               "NSView", "", nullptr}) {
        SCOPED_TRACE(type ? type : "(null)");
        EXPECT_EQ(view->isPlatformTypeSupported(type), kInvalidArgument);
        // The parent given is a good one, so the type alone can be the reason for the refusal.
        EXPECT_EQ(view->attached(Parent(), type), kInvalidArgument);
    }
    EXPECT_EQ(view->canResize(), kNotImplemented);
    EXPECT_EQ(view->getSize(nullptr), kResultFalse);
    // Only the editor has a view; the scale interface is offered.
    EXPECT_FALSE(TPtr<IPlugView>::Adopt(wah.Controller().createView("other")));
    EXPECT_FALSE(TPtr<IPlugView>::Adopt(wah.Controller().createView(nullptr)));
    EXPECT_TRUE(TPtr<IPlugViewContentScaleSupport>::Query(view.Get()));
}

TEST_F(EditorView, AHostsSequenceEmbedsTheSkinAndLeavesNothingBehind)
{
    TPtr<IPlugView> view = CreateView();
    // The frame comes before attached because the view finds the host's run loop through it; with
    // neither a loop there nor one given at initialize, attached answers kResultFalse.
    ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
    ViewRect size{};
    // Asking for the size already loads the skin and makes its window, although the view has no
    // parent yet. That is why the window can be read just below and compared after attached.
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, 300);
    EXPECT_EQ(size.bottom - size.top, 200);
    auto* skinWindow = static_cast<Win32::HWND>(GUI().GetNativeWindow());
    ASSERT_NE(skinWindow, nullptr);
    EXPECT_EQ(runLoop->GetTimerCount(), 0u); // nothing shows yet

    ASSERT_EQ(view->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(GUI().GetNativeWindow(), skinWindow); // moved, not made again
    EXPECT_EQ(Win32::GetParent(skinWindow), Win32::WrapForeignWindow(kHostWindow));
    EXPECT_TRUE(GUI().IsVisible());
    EXPECT_EQ(runLoop->GetTimerCount(), 1u);
    // A lower bound, as the number of descriptors watched is the window backend's affair, while
    // the timer is exactly one.
    EXPECT_GE(runLoop->GetEventHandlerCount(), 1u);
    EXPECT_TRUE(CEditorRunLoop::Get().IsRegistered());

    // The host's scale replaces the layer's: one larger size is asked for.
    auto scale = TPtr<IPlugViewContentScaleSupport>::Query(view.Get());
    // The skin is 300 x 200, so a factor of 1.5 must ask the frame for 450 x 300. The loop is then
    // run until the request has arrived, so the test does not depend on whether it is made inside
    // this call.
    ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] { return !frame->GetResizeRequests().empty(); }));
    ASSERT_EQ(frame->GetResizeRequests().size(), 1u);
    const ViewRect resized = frame->GetResizeRequests()[0];
    EXPECT_EQ(resized.left, 0);
    EXPECT_EQ(resized.top, 0);
    EXPECT_EQ(resized.right, 450);
    EXPECT_EQ(resized.bottom, 300);
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, 450);

    EXPECT_EQ(view->removed(), kResultOk);
    // The window is gone as soon as removed returns, while the view itself is still referenced.
    // The host's loop must be free of the timer and the handlers at that same moment, before the
    // frame is taken away.
    EXPECT_FALSE(Win32::IsWindow(skinWindow));
    EXPECT_EQ(GUI().GetNativeWindow(), nullptr);
    EXPECT_EQ(runLoop->GetTimerCount(), 0u);
    EXPECT_EQ(runLoop->GetEventHandlerCount(), 0u);
    EXPECT_FALSE(CEditorRunLoop::Get().IsRegistered());
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
}

// Names the editor's objects the way skins do in their first pass.
constexpr const char* kNamingSkin = R"(<SKIN id="naming" width="300" height="200">
<EXPOSED_OBJECTS object_ids="OpenMenu;OpenMenu.enabled;LoadPreset;NextPreset;Undo;gui.Reload;gui.zoom;gui.skin_file;current_preset.name;dsp.sample_rate"/>
</SKIN>)";

TEST_F(EditorView, TheLoadedSkinSeesTheEditorsObjectsItNamesAndNoOthers)
{
    folder.MakeFile("naming.xml", kNamingSkin);
    // Replaces the fixture's skin before anything has opened it. The getSize below then loads this
    // one, and the model exists without the view ever being attached.
    GUI().SetPresetSkinFile((folder / "naming.xml").c_str());
    TPtr<IPlugView> view = CreateView();
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    AppEngine::ISkinModel* model = GUI().GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    AppEngine::IAppObjectsDictionary& objects = model->GetObjects();
    // The instance has presets and an undo history: every named action and value is there.
    for (const char* id : {"OpenMenu", "LoadPreset", "NextPreset", "Undo", "gui.Reload"})
        EXPECT_NE(AppEngine::FindActionById(objects, id, false), nullptr) << id;
    EXPECT_NE(AppEngine::FindConstParamById(objects, "OpenMenu.enabled", false), nullptr);
    EXPECT_NE(AppEngine::FindConstStringById(objects, "current_preset.name", false), nullptr);
    DataModel::Objects::ICaptureParam* zoom = AppEngine::FindParamById(objects, "gui.zoom", false);
    ASSERT_NE(zoom, nullptr);
    // The zoom is a percentage: with no scale set by a host it reads 100, not 1.
    EXPECT_EQ(zoom->GetValue(), 100.0);
    ASSERT_NE(AppEngine::FindStringById(objects, "gui.skin_file", false), nullptr);
    EXPECT_STREQ(AppEngine::FindStringById(objects, "gui.skin_file", false)->GetValue(),
                 (folder / "naming.xml").c_str());
    // The running plug-in's objects come too.
    EXPECT_NE(AppEngine::FindConstParamById(objects, "dsp.sample_rate", false), nullptr);
    // What the skin does not name is not made.
    EXPECT_EQ(AppEngine::FindActionById(objects, "PreviousPreset", false), nullptr);
    // The skin names LoadPreset but not its enabled value, and current_preset.name but not its
    // path. Naming one object must not bring in its relatives.
    EXPECT_EQ(AppEngine::FindConstParamById(objects, "LoadPreset.enabled", false), nullptr);
    EXPECT_EQ(AppEngine::FindStringById(objects, "current_preset.path", false), nullptr);
    // The view was never attached, but its getSize opened the GUI, so it still has to be closed
    // through removed.
    view->removed();
}

// The setup commands the menus code makes, asked for by identifier.
std::vector<std::string> g_setupAsked;

// Does nothing when executed: the test checks which commands are made and found, and runs none of
// them.
struct CSetupCommand final : Core::ICommand
{
    void Execute() override {}
};

// The makers hold a plain function pointer, which cannot carry captures, so the identifiers asked
// for go to a global list. They are copied there as strings and stay valid after the call.
Core::ICommand* MakeSetupCommand(Audio::Plugin::CAudioPluginSkinGUI&, const char* identifier)
{
    g_setupAsked.emplace_back(identifier);
    return new CSetupCommand;
}

TEST_F(EditorView, ControlSetupCommandsAreMadeForTheParametersTheSkinNames)
{
    // The makers are shared by the whole process. A copy of the current set gets this one entry
    // replaced, so the other makers keep working, and the saved set is put back at the end.
    const Audio::Plugin::CSkinGUICommandMakers saved = Audio::Plugin::GetSkinGUICommandMakers();
    Audio::Plugin::CSkinGUICommandMakers makers = saved;
    makers.makeControlSetupCommand = &MakeSetupCommand;
    Audio::Plugin::SetSkinGUICommandMakers(makers);
    g_setupAsked.clear();
    folder.MakeFile("setup.xml", R"(<SKIN width="30" height="20"><EXPOSED_OBJECTS object_ids=")"
                                 R"(Show_dsp.input3_ControlSetup;Show_dsp.input99_ControlSetup;)"
                                 R"(Show_NextPreset_ControlSetup"/></SKIN>)");
    GUI().SetPresetSkinFile((folder / "setup.xml").c_str());
    TPtr<IPlugView> view = CreateView();
    ViewRect size{};
    // Loading the skin is what asks for the commands, so the replaced maker must be set and the
    // list emptied before this call.
    ASSERT_EQ(view->getSize(&size), kResultOk);
    AppEngine::IAppObjectsDictionary& objects = GUI().GetSkinHost().GetSkinModel()->GetObjects();
    // Inputs are counted from 0, so input3 is the fourth of the 23 and the last valid one would be
    // input22. NextPreset is an action and not an input, yet it gets its setup command too.
    EXPECT_NE(AppEngine::FindActionById(objects, "Show_dsp.input3_ControlSetup", false), nullptr);
    EXPECT_NE(AppEngine::FindActionById(objects, "Show_NextPreset_ControlSetup", false), nullptr);
    // The wah has 23 inputs: no 100th.
    EXPECT_EQ(AppEngine::FindActionById(objects, "Show_dsp.input99_ControlSetup", false), nullptr);
    // Compares the whole list in order: the two valid names are asked for once each, in the skin's
    // order, and the input out of range is turned down before the maker is called.
    EXPECT_EQ(g_setupAsked,
              (std::vector<std::string>{"Show_dsp.input3_ControlSetup", "Show_NextPreset_ControlSetup"}));
    view->removed();
    Audio::Plugin::SetSkinGUICommandMakers(saved);
}

TEST_F(EditorView, OnlyTheViewThatOpenedTheGUILastClosesIt)
{
    TPtr<IPlugView> first = CreateView();
    first->setFrame(frame.Get());
    ASSERT_EQ(first->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    {
        // A second view of the same instance, with no frame and no parent. It finds the GUI
        // already open, so its getSize reports 300 without making that GUI its own, and its
        // removed succeeds but must leave the first view's window and timer alone.
        TPtr<IPlugView> second = CreateView();
        ViewRect size{};
        EXPECT_EQ(second->getSize(&size), kResultOk);
        EXPECT_EQ(size.right, 300);
        EXPECT_EQ(second->removed(), kResultOk);
    }
    EXPECT_NE(GUI().GetNativeWindow(), nullptr);
    EXPECT_EQ(runLoop->GetTimerCount(), 1u);
    first->removed();
    EXPECT_EQ(GUI().GetNativeWindow(), nullptr);
}

TEST_F(EditorView, TheRegistrationMovesToTheNextViewsRunLoopAndGoesBeforeItsFrame)
{
    auto otherLoop = MakeObject<CHostRunLoop>();
    auto otherFrame = MakeObject<CHostPlugFrame>(otherLoop.Get());
    CWahInstance otherWah;
    otherWah.Plug().GetInternals().GetGUI();
    // The other instance has a GUI of its own, so the skin set by the fixture does not reach it.
    dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*otherWah.Plug().GetInternals().GetGUI())
        .SetPresetSkinFile((folder / "sized.xml").c_str());
    TPtr<IPlugView> first = CreateView();
    TPtr<IPlugView> second = TPtr<IPlugView>::Adopt(otherWah.Controller().createView(kEditorViewName));
    first->setFrame(frame.Get());
    second->setFrame(otherFrame.Get());
    ASSERT_EQ(first->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(second->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    // Two views are attached but there is one registration for both, and it sits on the loop of
    // the view attached first. The second loop stays idle until it is needed.
    EXPECT_EQ(runLoop->GetTimerCount(), 1u);
    EXPECT_EQ(otherLoop->GetTimerCount(), 0u); // once per module

    // The first frame goes: the registration leaves it for the second view's loop.
    first->setFrame(nullptr);
    // Checked before removed is called: taking the frame away is enough to move the registration,
    // since the host may drop its loop together with the frame.
    EXPECT_EQ(runLoop->GetTimerCount(), 0u);
    EXPECT_EQ(otherLoop->GetTimerCount(), 1u);
    first->removed();
    second->removed();
    EXPECT_EQ(otherLoop->GetTimerCount(), 0u);
    EXPECT_EQ(otherLoop->GetEventHandlerCount(), 0u);
}

TEST_F(EditorView, WithoutARunLoopOrAParentAttachedAnswersFalse)
{
    TPtr<IPlugView> view = CreateView();
    // A frame that offers no run loop, which is different from having no frame at all.
    auto bareFrame = MakeObject<CHostPlugFrame>(nullptr);
    view->setFrame(bareFrame.Get());
    EXPECT_EQ(view->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultFalse);
    // The refused attach must not leave an open window behind.
    EXPECT_EQ(GUI().GetNativeWindow(), nullptr);
    view->setFrame(frame.Get());
    // Now the loop is there and the parent is missing, so the two causes are tested apart. This
    // refusal must not leave a registration on the host's loop either.
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_FALSE(CEditorRunLoop::Get().IsRegistered());

    // The run loop given to initialize serves when the frame has none.
    CWahInstance hosted(runLoop.Get());
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*hosted.Plug().GetInternals().GetGUI());
    gui.SetPresetSkinFile((folder / "sized.xml").c_str());
    auto hostedView = TPtr<IPlugView>::Adopt(hosted.Controller().createView(kEditorViewName));
    // The frame without a loop again, so the loop that lets attached succeed can come from
    // initialize alone.
    hostedView->setFrame(bareFrame.Get());
    EXPECT_EQ(hostedView->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    hostedView->removed();
    hostedView->setFrame(nullptr);
}

// The editor opened and closed as a host does it, each time with a new view. The boxes its loads
// would show are kept.
class ClosedEditor : public EditorView, private AppEngine::IMessageBoxSink
{
protected:
    // The sink is a raw pointer to this fixture, so the destructor withdraws it first, before the
    // object goes. The destructor then fails the test if any box was asked for, whether error,
    // warning or information.
    ClosedEditor() { AppEngine::SetMessageBoxSink(this); }
    ~ClosedEditor() override
    {
        AppEngine::SetMessageBoxSink(nullptr);
        EXPECT_EQ(m_boxes, "");
    }
    void ShowErrorMessage(void*, const char* text, const char*) override { m_boxes += std::string(text) + "\n"; }
    void ShowWarningMessage(void*, const char* text, const char*) override { m_boxes += std::string(text) + "\n"; }
    void ShowInfoMessage(void*, const char* text, const char*) override { m_boxes += std::string(text) + "\n"; }

    // An ASSERT leaves just the function it stands in. Callers therefore wrap this and the other
    // helpers that assert in ASSERT_NO_FATAL_FAILURE, to stop the test as well.
    void Attach()
    {
        m_view = CreateView();
        ASSERT_EQ(m_view->setFrame(frame.Get()), kResultOk);
        ASSERT_EQ(m_view->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    }
    void Remove()
    {
        ASSERT_TRUE(m_view);
        EXPECT_EQ(m_view->removed(), kResultOk);
        m_view->setFrame(nullptr);
        m_view = TPtr<IPlugView>();
        EXPECT_EQ(GUI().GetNativeWindow(), nullptr);
    }
    // Looked up afresh at each call and not kept, because a reopen may load another skin with
    // another model. Null when no model is loaded or the skin has no such parameter.
    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        AppEngine::ISkinModel* model = GUI().GetSkinHost().GetSkinModel();
        return model ? AppEngine::FindParamById(model->GetObjects(), id, false) : nullptr;
    }
    // A missing parameter is recorded as a failure and reads as -1, which lies outside the 0 to 1
    // range of the parameters used here, so no expected value can match it by chance.
    double Value(const char* id)
    {
        DataModel::Objects::ICaptureParam* param = Param(id);
        EXPECT_NE(param, nullptr) << id;
        return param ? param->GetValue() : -1;
    }
    void Set(const char* id, double value)
    {
        DataModel::Objects::ICaptureParam* param = Param(id);
        ASSERT_NE(param, nullptr) << id;
        param->SetValue(value);
    }
    std::vector<char> SaveState()
    {
        auto stream = MakeObject<CMemoryStream>();
        EXPECT_EQ(wah.Component().getState(stream.Get()), kResultOk);
        return stream->GetBytes();
    }
    void LoadState(std::vector<char> bytes)
    {
        auto stream = MakeObject<CMemoryStream>(std::move(bytes));
        EXPECT_EQ(wah.Component().setState(stream.Get()), kResultOk);
    }

    TPtr<IPlugView> m_view;
    std::string m_boxes;
};

// A worker whose timer moves its "n" every millisecond once "go" is 1.
constexpr const char* kGlidingWorker =
    "<MODEL><PARAM id='n' max='1' exposed='true'/><PARAM id='go' max='1' exposed='true'/>"
    "<PARAM_ANIMATOR id='glide' param_id='n' refresh_time_ms='1' duration_ms='500000'/>"
    "<PARAM_LINK from='go' to='glide'/></MODEL>";

// The closed editor's skin stays loaded and waits: its worker stops, also once the host loads a
// state naming another skin, which the next open shows in its place.
TEST_F(ClosedEditor, TheClosedEditorsWorkerWaitsAlsoWhenAStateNamesAnotherSkin)
{
    // The full glide takes 500 seconds, so "n" cannot reach its end and stand still for that
    // reason during the test. A tick moves it by roughly 1/500000.
    folder.MakeFile("w.xml", kGlidingWorker);
    folder.MakeFile("working.xml", "<SKIN width='300' height='200'><MODEL><WORKER_MODEL id='w' src='w.xml'/>"
                                   "<EXPOSED_OBJECTS object_ids='w.n;w.go'/></MODEL></SKIN>");
    // The state naming the other skin.
    const std::vector<char> sized = SaveState();
    // The state above was saved while the fixture's skin was set, so it names sized.xml. Saved
    // after this line it would name the working skin and the last part would test nothing.
    GUI().SetPresetSkinFile((folder / "working.xml").c_str());
    ASSERT_NO_FATAL_FAILURE(Attach());
    ASSERT_NO_FATAL_FAILURE(Set("w.go", 1));
    const auto moves = [&] {
        const double from = Value("w.n");
        // Waits up to 2500 times 2 ms, about five seconds, for a slow machine, and ends at the
        // first change. The value must then be larger: a fall back to the start is not taken for
        // movement.
        for (int i = 0; i < 2500 && Value("w.n") == from; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Value("w.n") > from;
    };
    // Tens of the worker's ticks.
    const auto stays = [&] {
        // The comparison is exact on purpose, as a single tick changes the value by very little.
        // The wait has to stay much longer than the 1 ms between ticks.
        const double before = Value("w.n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Value("w.n") == before;
    };
    ASSERT_TRUE(moves());

    ASSERT_NO_FATAL_FAILURE(Remove());
    EXPECT_TRUE(stays());
    ASSERT_NO_FATAL_FAILURE(Attach());
    // "go" is not set again after the reopen, so movement here shows that the worker kept its
    // values as well as its skin.
    EXPECT_TRUE(moves()) << "the reopen goes on with the same skin";

    ASSERT_NO_FATAL_FAILURE(Remove());
    LoadState(sized);
    EXPECT_TRUE(stays()) << "the skin the state replaces still waits";
    ASSERT_NO_FATAL_FAILURE(Attach());
    EXPECT_TRUE(GUI().GetSkinHost().IsSkinLoaded((folder / "sized.xml").c_str(), GUI().GetScaleFactor()));
    // The reopened editor has the state's skin, so the worker's parameter must be gone from the
    // model.
    EXPECT_EQ(Param("w.n"), nullptr);
    ASSERT_NO_FATAL_FAILURE(Remove());
}

// What the plug-in restores while its editor is closed (a host's state, a preset, an undo) is what
// a state saved while it stays closed holds, and what the skin shows once it opens again, its
// collection's items' values too; a state saved while closed holds what the skin held at the close.
TEST_F(ClosedEditor, WhatIsRestoredWhileClosedIsSavedMeanwhileAndShownAtTheReopen)
{
    folder.MakeFile("kept.xml", "<SKIN width='300' height='200'><MODEL><PARAM id='kept' max='1'/>"
                                "<COLLECTION id='list' count='1' max_count='1'><PARAM id='$item_id$.p' max='1'/>"
                                "<PERSISTENT_OBJECTS object_ids='$item_id$.p'/></COLLECTION>"
                                "<PERSISTENT_OBJECTS param_ids='kept'/></MODEL></SKIN>");
    GUI().SetPresetSkinFile((folder / "kept.xml").c_str());
    auto& internals = wah.Plug().GetInternals();
    const std::string preset = folder / "kept.preset";
    // Restoring takes two steps. keep runs while the editor shows the values to come back to and
    // returns a function, which the loop below calls once the editor is closed and the values have
    // changed.
    struct SRestore
    {
        const char* name;
        // Makes what restores the values shown now, and runs it later.
        std::function<std::function<void()>()> keep;
    };
    const SRestore restores[] = {
        {"state",
         [&] {
             // The returned function holds its own copy of the state, because this local is gone
             // by the time it runs. The functions of the other two entries refer to locals of the
             // test, which outlive them.
             const std::vector<char> state = SaveState();
             return std::function<void()>([this, state] { LoadState(state); });
         }},
        {"preset",
         [&] {
             // A preset file holds the text of a state.
             const std::vector<char> state = SaveState();
             // The text starts after the first four bytes and is read up to the first zero byte,
             // so the state must hold one.
             folder.MakeFile("kept.preset", std::string(state.data() + 4));
             return std::function<void()>([&] { EXPECT_TRUE(GUI().LoadPresetFile(preset.c_str(), nullptr)); });
         }},
        {"undo",
         [&] {
             // Records the values to return to as a step. The loop adds another after changing
             // them, so a single Undo leads back to this one.
             internals.GetUndoHistory().AddState();
             return std::function<void()>([&] { internals.GetUndoHistory().Undo(); });
         }},
    };
    for (const SRestore& restore : restores) {
        SCOPED_TRACE(restore.name);
        ASSERT_NO_FATAL_FAILURE(Attach());
        // All the values used are exact in binary (0.25, 0.5, 0.75, 0.125), so they can be
        // compared with EXPECT_EQ after passing through a state or a file.
        ASSERT_NO_FATAL_FAILURE(Set("kept", 0.25));
        ASSERT_NO_FATAL_FAILURE(Set("list[0].p", 0.5));
        const std::function<void()> run = restore.keep();
        ASSERT_NO_FATAL_FAILURE(Set("kept", 0.75));
        ASSERT_NO_FATAL_FAILURE(Set("list[0].p", 0.125));
        internals.GetUndoHistory().AddState();
        ASSERT_NO_FATAL_FAILURE(Remove());
        // Saved after the close and before the restore, so it must hold 0.75 and 0.125; the state
        // saved after run must hold 0.25 and 0.5.
        const std::vector<char> atClose = SaveState();

        run();
        const std::vector<char> restored = SaveState();
        ASSERT_NO_FATAL_FAILURE(Attach());
        EXPECT_EQ(Value("kept"), 0.25);
        EXPECT_EQ(Value("list[0].p"), 0.5);
        ASSERT_NO_FATAL_FAILURE(Remove());

        // Each state saved while closed comes back as it was.
        for (const auto& [saved, kept, item] : {std::tuple{&atClose, 0.75, 0.125}, std::tuple{&restored, 0.25, 0.5}}) {
            // The state from the close goes first, when the editor last showed 0.25 and 0.5. Each
            // load therefore has to change both values, and one that did nothing would be noticed.
            LoadState(*saved);
            ASSERT_NO_FATAL_FAILURE(Attach());
            EXPECT_EQ(Value("kept"), kept);
            EXPECT_EQ(Value("list[0].p"), item);
            ASSERT_NO_FATAL_FAILURE(Remove());
        }
    }
}

// A host that gives its run loop to initialize runs the window layer's watches (those of plug-ins
// the instance hosts) with no editor open, until terminate.
TEST(EditorRunLoop, AnInstanceGivenARunLoopServesTheWindowLayerWithNoEditorOpen)
{
    auto runLoop = MakeObject<CHostRunLoop>();
    auto host = MakeObject<CHostApplication>("tests");
    // The host application now answers for the run loop interface, which is how the instance finds
    // the loop at initialize without any view or frame.
    host->Offer(Linux::IRunLoop::iid, runLoop.Get());
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe), 0);
    {
        // The inner block ends the instance, and with it runs terminate, before the host's loop is
        // checked for leftovers.
        CWahInstance wah(static_cast<IHostApplication*>(host.Get()));
        EXPECT_TRUE(CEditorRunLoop::Get().IsRegistered());
        int reads = 0;
        int ticks = 0;
        const Win32::WatchId descriptor = Win32::WatchDescriptor(pipe[0], [&] {
            char byte = 0;
            // The byte has to be taken out of the pipe: left there, the descriptor would stay
            // readable. With one byte written, exactly one read may succeed.
            if (::read(pipe[0], &byte, 1) == 1)
                ++reads;
        });
        const Win32::WatchId timer = Win32::WatchTimer(5, [&] { ++ticks; });
        ASSERT_EQ(::write(pipe[1], "x", 1), 1);
        for (int i = 0; i < 100 && (reads == 0 || ticks == 0); ++i)
            runLoop->RunOnce(10);
        EXPECT_EQ(reads, 1);
        EXPECT_GT(ticks, 0);
        // Both callbacks refer to the counters of this block, so the watches have to end before it
        // does.
        Win32::Unwatch(descriptor);
        Win32::Unwatch(timer);
    }
    // Terminate let go of the host's loop.
    EXPECT_FALSE(CEditorRunLoop::Get().IsRegistered());
    EXPECT_EQ(runLoop->GetEventHandlerCount() + runLoop->GetTimerCount(), 0u);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

} // namespace
} // namespace OrloExt::VST3Plugin::Testing
