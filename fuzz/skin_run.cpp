// A skin file loaded by the skin host widget, with the script engine, drawing libraries and model
// actions the editor gives skins, on the off-screen window backend and a manual clock, and then
// used as a user would: its timers and triggers fire, every action of its model runs by id and
// every group is reset, each collection's count goes down and back up, the host saves and restores
// the state, and between those steps the user clicks, right-clicks and double-clicks every widget,
// types into what opens (edit boxes, fine-edit and value dialogs, message boxes), picks in every
// menu or cancels it with Escape or leaves it open, drags from every drag source onto every drop
// target and drops a file from the sandbox on them; the skin is reloaded, and unloaded with its
// dialogs open.
// Everything runs as a host's run loop drives the editor (fuzz/skin_user.h), so no modal loop
// waits for a user. Files stay in the sandbox (fuzz/skin_sandbox.h) that the skin's file gate
// confines it to; nothing opens an address or starts a program: the openers open nothing, file
// choosers name a program that does not exist (their failure box is answered like any other),
// and "LoadURL" starts no request.
#include "fuzz/skin_run.h"

#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appengine/actions/shell_actions.h"
#include "appengine/model/collection_interfaces.h"
#include "appengine/model/dictionary_walk.h"
#include "appengine/model/model_action_handlers.h"
#include "appengine/model/model_lookup.h"
#include "appengine/modelactions/load_url_action.h"
#include "appengine/ui/skin_widget.h"
#include "core/memory_share.h"
#include "datamodel/actions.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/skin_sandbox.h"
#include "fuzz/skin_user.h"
#include "fuzz/skin_window_fuzz_support.h"
#include "gui/file_dialogs.h"
#include "gui/light_widget_adapter.h"
#include "gui/window_classes.h"
#include "win32/wgl.h"

namespace Orlo::Fuzz {

using namespace AppEngine;

namespace {

// The most actions and collections one input works through, the widgets the user goes over in each
// round of input, the drags and the file drops of a round.
constexpr size_t kMaxActions = 64;
constexpr size_t kMaxCollections = 8;
constexpr size_t kMaxSpots = 12;
constexpr size_t kMaxDragSources = 3;
constexpr size_t kMaxDropTargets = 3;
constexpr int kTickMs = 10;
// The editor's window: the generated seeds' skins fit in it.
constexpr int kWindowWidth = 240, kWindowHeight = 200;
constexpr int kMemoryShareMb = 64;

bool SetUpOnce()
{
    UseOffscreenSkinWindows();
    SetOpenUrlOpener([](const char*, const char*) { return true; });
    GUIActions::SetShellOpener([](const char*, const char*) { return true; });
    // The desktop's file chooser is another program: none is asked, and the one named does not
    // exist, so a chooser fails with a box that the user answers.
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    GUI::Dialogs::SetFileDialogProgram("/nonexistent/orlo-fuzz-file-chooser");
    ModelActions::CLoadURLAction::SetRequestThreadsRefused(true);
    ModelActions::CLoadURLAction::SetNameLookup(
        [](const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
    // A skin's whole share of memory fits in an input's own limit, with the sanitizer's.
    Core::CMemoryShare::SetDefaultLimit(uint64_t(kMemoryShareMb) << 20);
    return true;
}

// The ids of the dictionary's objects of one kind, copied: running one may change the dictionary.
template <class I> std::vector<std::string> IdsOf(const IConstAppObjectsDictionary& objects, size_t most)
{
    std::vector<std::string> ids;
    ForEachDictionaryEntryInAddOrder(objects, [&](const char* id, Runtime::IDynamicObject&) {
        if (ids.size() < most && WithObjectById<I>(objects, id, false, [](I&) {}))
            ids.emplace_back(id);
    });
    return ids;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the jobs of one input share. It lives on the heap: a job runs on the dispatch's stack, and
// what the caller's stack holds is not for it.
struct SSession
{
    std::string path;
    std::unique_ptr<CGUISkinWidget> skin;
    std::unique_ptr<GUI::CGenericWindow> window;
    std::map<std::string, int> counts; // each collection's count before it was lowered
    bool opened = false;
};

// One input's run: the user, the session, the choices the input made and the caller's options.
struct SRun
{
    CSkinUser& user;
    SSession& session;
    uint8_t flags;
    const SSkinRunOptions& options;
    int step = 0;

    CGUISkinWidget& Skin() { return *session.skin; }
    // Bits 5-6: every box confirmed, cancelled or left open, or each step another of the three.
    EAnswer NextAnswer()
    {
        const int policy = (flags >> 5) & 3;
        return EAnswer(policy < 3 ? policy : step++ % 3);
    }
    void Begin(const char* name)
    {
        if (options.onStep)
            options.onStep(name, session.skin.get());
    }
};

// Each action by id, looked up again when its turn comes, run as a click's handling runs it.
void RunActions(SRun& run, bool groupResetsOnly)
{
    for (const std::string& id :
         IdsOf<DataModel::Objects::IConstAction>(run.Skin().GetObjects(), kMaxActions)) {
        if (groupResetsOnly && !EndsWith(id, ".ResetValue"))
            continue;
        run.user.Run(
            [session = &run.session, id] {
                WithObjectById<DataModel::Objects::IConstAction>(
                    session->skin->GetObjects(), id.c_str(), false,
                    [](DataModel::Objects::IConstAction& action) { action.Execute(); });
            },
            run.NextAnswer());
    }
}

// Every collection's count lowered to half of what it is, or set back to what it was.
void ChangeCounts(SRun& run, bool lower)
{
    for (const std::string& id :
         IdsOf<DataModel::IConstCollection>(run.Skin().GetObjects(), kMaxCollections)) {
        run.user.Run(
            [session = &run.session, id, lower] {
                WithObjectById<DataModel::IConstCollection>(
                    session->skin->GetObjects(), id.c_str(), false, [&](DataModel::IConstCollection& found) {
                        auto* collection = dynamic_cast<DataModel::ICollection*>(&found);
                        if (!collection)
                            return;
                        if (lower) {
                            session->counts[id] = collection->GetCount();
                            collection->SetCount(collection->GetCount() / 2);
                        } else if (session->counts.count(id)) {
                            collection->SetCount(session->counts[id]);
                        }
                    });
            },
            run.NextAnswer());
        run.user.Tick(1, kTickMs);
    }
}

// The host saves the plug-in's state and sets it again (its getState and setState).
void SaveAndRestore(SRun& run)
{
    run.user.Run(
        [session = &run.session] {
            const std::string saved = WriteDocument(*session->skin, "Skin");
            ReadDocument(saved, "Skin", *session->skin);
        },
        run.NextAnswer());
}

void Paint(SRun& run)
{
    if (Win32::HWND handle = run.Skin().GetNativeHandle())
        Win32::InvalidateRect(handle, nullptr, 0);
    run.user.Pump();
}

// The user goes over the widgets of the editor and of the skin's own windows: clicks, types,
// right-clicks and double-clicks each, then drags and drops.
void UseWidgets(SRun& run, int round)
{
    std::vector<SWidgetSpot> spots;
    CSkinUser::FindSpots(*run.Skin().GetRootLightWidget(), kMaxSpots, spots);
    for (const std::unique_ptr<GUI::IWidget>& window : run.Skin().GetSkinData().GetNativeWidgets())
        if (auto* adapter = dynamic_cast<GUI::CLightWidgetAdapter*>(window.get()))
            if (GUI::ILightWidget* root = adapter->GetRootLightWidget())
                CSkinUser::FindSpots(*root, kMaxSpots * 2, spots);
    std::vector<Core::C2DPoint> sources, targets;
    for (const SWidgetSpot& spot : spots) {
        run.user.Click(spot.center, 0, run.NextAnswer());
        run.user.Type("7.5");
        run.user.Click(spot.center, 1, run.NextAnswer());
        run.user.DoubleClick(spot.center, run.NextAnswer());
        if (spot.dragSource && sources.size() < kMaxDragSources)
            sources.push_back(spot.center);
        if (spot.dropTarget && targets.size() < kMaxDropTargets)
            targets.push_back(spot.center);
    }
    for (const Core::C2DPoint& from : sources)
        for (const Core::C2DPoint& to : targets)
            run.user.Drag(from, to, run.NextAnswer());
    for (size_t i = 0; i < targets.size(); ++i)
        run.user.DropFile(targets[i], CSkinSandbox::Get().GetDropFile(unsigned(round + i)),
                          run.NextAnswer());
}

void UseSkin(SRun& run, int ticks)
{
    const bool input = (run.flags & 8) != 0;
    run.Begin("tick");
    run.user.Tick(ticks, kTickMs);
    run.Begin("actions");
    RunActions(run, false);
    run.Begin("paint");
    Paint(run);
    if (input) {
        run.Begin("input");
        UseWidgets(run, 0);
    }
    run.Begin("counts");
    ChangeCounts(run, true);
    if (run.options.brief) {
        ChangeCounts(run, false);
        run.Begin("state");
        SaveAndRestore(run);
        run.Begin("paint");
        Paint(run);
        return;
    }
    run.Begin("actions");
    RunActions(run, false);
    run.Begin("state");
    SaveAndRestore(run);
    run.Begin("paint");
    Paint(run);
    if (input) {
        run.Begin("input");
        UseWidgets(run, 1);
    }
    run.Begin("actions");
    RunActions(run, true);
    run.Begin("counts");
    ChangeCounts(run, false);
    run.Begin("actions");
    RunActions(run, false);
    run.Begin("paint");
    Paint(run);
    if (input) {
        run.Begin("input");
        UseWidgets(run, 2);
    }
    run.Begin("tick");
    run.user.Tick(ticks, kTickMs);
    run.Begin("state");
    SaveAndRestore(run);
    run.Begin("paint");
    Paint(run);
    if (run.flags & 16) {
        // A state that changes the skin, with its dialogs open.
        run.Begin("reload");
        run.user.Run([session = &run.session] { session->skin->LoadFile(session->path.c_str(), 1.0); },
                     EAnswer::kCancel, true);
        run.user.Tick(2, kTickMs);
        run.Begin("actions");
        RunActions(run, false);
        run.Begin("paint");
        Paint(run);
    }
}

} // namespace

void SetUpSkinRunProcess()
{
    static const bool ready = SetUpOnce();
    (void)ready;
}

// Without bit 7 of the choice byte the 3D views find no OpenGL driver: each context of Mesa's
// software driver takes about 80 MB of the input's 256 under the sanitizers.
void RunSkin(const uint8_t* data, size_t size, const SSkinRunOptions& options)
{
    SetUpSkinRunProcess();
    // One user for the process: its job window outlives every input.
    static CSkinUser& user = *new CSkinUser;
    CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const std::string text = input.TakeRest();
    auto session = std::make_unique<SSession>();
    session->path = CSkinSandbox::Get().PrepareSkin(text);
    const int ticks = 4 + 8 * (flags & 7);
    Win32::Testing::SetOpenGLUnavailable((flags & 128) == 0);
    if (options.onStep)
        options.onStep("load", nullptr);

    // The skin and its window are made, shown, closed and deleted as the host's calls do it, inside
    // the dispatch, once no modal loop is left open.
    user.Run(
        [session = session.get()] {
            session->skin = std::make_unique<CGUISkinWidget>();
            CGUISkinWidget& skin = *session->skin;
            skin.SetShowMessages(false);
            skin.SetUserDataFolder(CSkinSandbox::Get().GetUserFolder().c_str());
            if (!skin.LoadFile(session->path.c_str(), 1.0))
                return;
            session->window = std::make_unique<GUI::CGenericWindow>();
            GUI::CGenericWindow& window = *session->window;
            window.flags = GUI::CGenericWindow::kEnableClose | GUI::CGenericWindow::kEnableResize;
            window.SetSize({kWindowWidth, kWindowHeight});
            if (!window.Create(nullptr))
                std::abort();
            session->opened = skin.CreateIn(static_cast<GUI::IWindow&>(window));
            if (session->opened)
                window.SetVisible(true);
        },
        EAnswer::kCancel, true);
    user.Finish();
    if (session->opened) {
        SRun run{user, *session, flags, options};
        UseSkin(run, ticks);
    }
    if (options.onStep)
        options.onStep("unload", session->skin.get());
    user.Run(
        [session = session.get()] {
            if (session->skin)
                session->skin->DestroyNativeWindow();
            if (session->window) {
                session->window->SetContent(nullptr, 0);
                session->window->DestroyNativeWindow();
            }
        },
        EAnswer::kCancel, true);
    user.Run(
        [session = session.get()] {
            if (session->skin)
                session->skin->UnloadSkin();
        },
        EAnswer::kCancel, true);
    user.Run(
        [session = session.get()] {
            session->skin.reset();
            session->window.reset();
        },
        EAnswer::kCancel, true);
    user.Finish();
}

} // namespace Orlo::Fuzz
