#include "appengine/ui/skin_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "appengine/actions/object_actions_support.h"
#include "appengine/skin/load_report.h"
#include "appengine/ui/paint_budget.h"
#include "appengine/ui/skin_light_widget_adapter.h"
#include "core/dynamic_object.h"
#include "core/output_budget.h"
#include "core/work_clock.h"
#include "datamodel/interface_holders.h"
#include "graphics/graphics_base.h"
#include "gui/cursor_file_loader.h"
#include "gui/desktop_clipboard.h"
#include "gui/gui_utilities.h"
#include "gui/user_folders.h"
#include "gui/window_facade.h"
#include "gui/window_layer.h"
#include "system/platform/process_heap.h"
#include "system/shell.h"
#include "win32/window.h"

namespace Orlo::AppEngine {

namespace {

// Handing the heap back is the host's own work (milliseconds for each hundred MiB freed), not the
// load's it ends: no skin's clock counts it.
void HandBackFreeHeap()
{
    const Core::CPluginWork host;
    System::Platform::ReturnFreeHeap();
}

// The top-level window holding window when it is one of ours; null inside a foreign window (a
// plug-in's editor lives in the host's window, whose opacity is the host's business).
Win32::HWND OwnTopLevelWindow(Win32::HWND window)
{
    window = GUI::GetTopLevelWindow(window);
    char16_t name[16] = {};
    if (!window || (Win32::GetClassNameW(window, name, 16) > 0 && std::u16string_view(name) == u"Foreign"))
        return nullptr;
    return window;
}

bool IsLayered(Win32::HWND window)
{
    return (Win32::GetWindowLongW(window, Win32::GWL_EXSTYLE) & Win32::WS_EX_LAYERED) != 0;
}

// The smallest rectangle holding a and b.
Core::C2DRectangle Joined(const Core::C2DRectangle& a, const Core::C2DRectangle& b)
{
    const int64_t left = std::min(a.x, b.x);
    const int64_t top = std::min(a.y, b.y);
    const int64_t right = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    return {int(left), int(top), int(std::min<int64_t>(right - left, INT32_MAX)),
            int(std::min<int64_t>(bottom - top, INT32_MAX))};
}


// The skin log's line for a clock that stopped the skin.
std::string WorkClockStopText(const Core::CWorkClock& clock, Core::CWorkClock::EKind kind)
{
    const std::string what = clock.GetOverrun();
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", double(clock.GetLimitNs(kind)) / 1e6);
    return "SKIN: stopped: " + std::string(kind == Core::CWorkClock::EKind::kLoad ? "the load" : "one call into the skin") +
           " ran past its limit of " + limit + " ms of processor time and waits (in " +
           (what.empty() ? std::string("the skin's work") : what) + ")";
}

} // namespace

// What a command posted to the window's thread finds of the host: nothing once it is gone.
struct CGUISkinWidget::SLife
{
    std::recursive_mutex lock;
    CGUISkinWidget* host = nullptr;
    System::IThreadInvoker* invoker = nullptr;
    bool windowOpen = false;
};

class CGUISkinWidget::CForwardCommand final : public virtual Core::ICommand
{
public:
    explicit CForwardCommand(std::shared_ptr<SLife> life) : m_life(std::move(life)) {}
    // On the window's thread, the only one that changes host: no lock, so that it never waits
    // for a forwarding thread that is posting to this same invoker.
    void Execute() override
    {
        if (m_life->host)
            m_life->host->m_modelChanged.Notify();
    }

private:
    std::shared_ptr<SLife> m_life;
};

CGUISkinWidget::CGUISkinWidget(DataModel::Objects::ICustomPropertyInitFactory* initFactory)
    : GUI::CLightWidgetAdapter(&root, 0), m_threadedTimer(GetThreadInvoker(), false),
      m_timerSerializer(GetTimerProvider(), false), m_modelThread(GetThreadInvoker(), nullptr, 50),
      m_data(&m_timerSerializer, &m_modelThread, nullptr, initFactory, &m_log), m_parser(&m_log),
      m_factory(&m_log, &m_parser, *this, static_cast<GUI::IResourcesManager*>(&m_resources), nullptr),
      m_keptState(initFactory),
      m_life(std::make_shared<SLife>())
{
    // The process-wide resources manager loads cursor files (scripts' LoadCursor) through the
    // window layer, which the graphics library below it cannot reach by itself; copy and paste
    // go through the desktop's clipboard when there is a display.
    GUI::InstallCursorFileLoader();
    GUI::InstallDesktopClipboard();
    m_life->host = this;
    m_life->invoker = GetThreadInvoker();
    m_parser.SetElementAccount(&m_elementAccount);
    m_data.SetGUIThreadInvoker(GetThreadInvoker());
    m_factory.GetHandler().SetTopLevelSkin(true);
    m_data.GetBeginCaptureEvent()->Connect(&m_reset);
    m_data.GetEndCaptureEvent()->Connect(&m_gestureEnd);
    SetGraphics(new Graphics::C2DEmptyGraphics(true, true));
    root.SetRepaintGate([this](const Core::C2DRectangle& area) { return AdmitRepaint(area); });
}

CGUISkinWidget::~CGUISkinWidget()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_life->lock);
        m_life->host = nullptr;
        m_life->windowOpen = false;
    }
    root.SetRepaintGate(nullptr);
    DropHeldRepaint();
    // The window's closing reaches the skin: it must go while the skin's parts still live.
    DestroyNativeWindow();
    StopSkin();
    m_data.GetBeginCaptureEvent()->Disconnect(&m_reset);
    m_data.GetEndCaptureEvent()->Disconnect(&m_gestureEnd);
    m_modelThread.Stop();
    m_modelThread.Clear();
    delete root.GetGraphicsWrapper().SetGraphics(nullptr);
}

void CGUISkinWidget::RegisterScriptObjects()
{
    auto modelThread = std::make_unique<Runtime::CDynamicObject>();
    modelThread->AddChild(new Core::TOwnership<Core::IRefreshTime>(&m_modelThread, 0),
                          DataModel::kRefreshTimeInterfaceId);
    GetObjects().Add("orloUI.model_thread", modelThread.release(), 1);
    auto widget = std::make_unique<Runtime::CDynamicObject>();
    widget->AddChild(new Core::TOwnership<GUI::IWidget>(this, 0), GUI::kWidgetInterfaceId);
    GetObjects().Add("orloUI.widget", widget.release(), 1);
}

void CGUISkinWidget::Report(const char* path)
{
    if (m_showMessages)
        ShowLoadReport(m_log, GetNativeHandle() ? GUI::GetTopLevelWindow(*this) : nullptr, m_showWarnings,
                       m_showInfo, path);
    const std::string reportPath = m_data.GetReportPath(m_logFilePath);
    // The loads that stand in for a refused skin (its pass before, the fallback skins) write after
    // the lines that refused it: they replaced them, and the file the skin names stayed empty.
    if (!reportPath.empty())
        WriteLoadReport(m_log, reportPath.c_str(), m_showWarnings, m_showInfo, path,
                        reportPath == m_refusedReport);
    if (m_log.GetCount(0) > 0)
        m_refusedReport = reportPath;
    m_log.Clear();
    m_log.SetRunTimeFile(reportPath);
}

void CGUISkinWidget::StartElementBudget(const char* skinFile)
{
    const std::shared_ptr<CSkinElementBudget> old = m_elementAccount.GetBudget();
    if (old)
        old->SetWholeSkinLoading(false);
    // A skin that reloads itself without the user (its zoom, its skin file, its reload action, a
    // preset) goes on with what its loads before took: each began a fresh budget.
    std::error_code error;
    const std::string folder =
        skinFile && *skinFile
            ? std::filesystem::absolute(skinFile, error).lexically_normal().parent_path().string()
            : "";
    const uint64_t actions = GUIActions::CSkinReloadGate::CountUserActions();
    const uint64_t taken = GUIActions::CSkinReloadGate::CountTaken();
    SBudgetChain& chain = m_budgetChain;
    if (old && !folder.empty() && folder == chain.folder && actions == chain.actions &&
        taken != chain.taken) {
        chain.elements += old->GetSpent();
        chain.text += old->GetTextSpent();
    } else {
        chain.elements = 0;
        chain.text = 0;
    }
    chain.folder = folder;
    chain.actions = actions;
    chain.taken = taken;
    m_elementAccount.Open(std::make_shared<CSkinElementBudget>(
        std::max<int64_t>(0, CSkinElementBudget::GetDefaultLimit() - chain.elements),
        std::max<int64_t>(0, CSkinElementBudget::GetDefaultTextLimit() - chain.text)));
    m_elementAccount.GetBudget()->SetWholeSkinLoading(true);
}

void CGUISkinWidget::ConfigureFileGate(const char* skinFile)
{
    System::CFileGate& gate = GetModel().ArmFileGate();
    gate.Clear();
    // Each load of the skin writes to the host's output within a budget of its own.
    gate.GetOutput()->Restart();
    m_resources.SetOutput(gate.GetOutput());
    m_resources.SetMemoryShare(GetModel().GetMemoryShare());
    m_parser.SetFileGate(&gate);
    // The product's own data (the factory skin, its images and fonts) holds nothing private.
    if (!m_productDataFolder.empty())
        gate.AddFolder(m_productDataFolder.c_str(), false);
    if (skinFile && *skinFile) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path file = fs::absolute(skinFile, error).lexically_normal();
        gate.SetSkinFolder(file.parent_path().c_str());
        std::string base = m_data.GetUserDataFolder();
        if (base.empty()) {
            const std::unique_ptr<char[]> folder(GUI::GetUserAppDataModuleFolder(nullptr, false));
            base = folder ? folder.get() : "";
        }
        const std::string data = FindSkinDataFolder(base, file.c_str(), m_skinsFolders);
        if (!data.empty())
            gate.SetDataFolder(data.c_str());
    }
    SetSkinVariable("SKIN_DATA_PATH", gate.GetDataFolder().c_str());
    SetSkinVariable("SKIN_TEMP_PATH", gate.GetTempFolder().c_str());
}

bool CGUISkinWidget::LoadSkin(const char* source, double zoom, bool fromFile)
{
    // The caller may pass the loaded source itself.
    const Core::CCharString wanted(source ? source : "");
    if (m_loadedZoom != 0.0)
        DropSkin();
    // What the running skin was refused (items its collections grew past a bound) is not this
    // load's: an error left in the log failed every load after it.
    m_log.Clear();
    m_log.SetRunTimeFile("");
    m_textBudgetTold = {};
    // A skin names its own report file or none (its first pass read it already).
    if (!m_factory.IsPreParsed())
        m_logFilePath.clear();
    // A load after its own first pass runs on that pass's clock.
    if (!m_factory.IsPreParsed() || !GetModel().GetWorkClock())
        StartWorkClock();
    const Core::CWorkTurn turn(GetModel().GetWorkClock(), Core::CWorkClock::EKind::kLoad);
    // A load after its own first pass goes on with that pass's budget.
    if (!m_factory.IsPreParsed() || !m_elementAccount.GetBudget())
        StartElementBudget(fromFile ? wanted.GetString() : nullptr);
    const std::shared_ptr<CSkinElementBudget> budget = m_elementAccount.GetBudget();
    budget->SetWholeSkinLoading(true);
    m_preParsedPath = "";
    m_loadedSource = "";
    m_loadedZoom = 0.0;

    bool result = source != nullptr;
    if (!(std::isfinite(zoom) && zoom > 0.0)) {
        m_log.Log(0, "Fatal error: skin loading failed (the zoom is not a positive number)", 0);
        result = false;
    }
    // What the load makes the product say (pictures, fonts, formulas) and the memory it makes
    // for the skin (pictures, cursors) are the skin's.
    std::optional<CoreUtilities::COutputScope> output;
    const Core::CMemoryShareScope share(GetModel().GetMemoryShare());
    // The texts the load measures (widgets sized to their text) take from one paint's text budget
    // for the whole load: two thousand widgets fitted to one 256 KiB string took seconds.
    const Graphics::CTextLayoutBudget text(PaintBudget::kTextBytes);
    if (result) {
        ConfigureFileGate(fromFile ? wanted.GetString() : nullptr);
        output.emplace(GetModel().GetFileGate()->GetOutput());
        RegisterScriptObjects();
        m_data.SetZoom(zoom);
        // What the load makes joins the skin's scope, the root of what it builds.
        const Core::CBuildingScope building(&m_data.GetScope());
        result = fromFile ? m_factory.LoadFromFile(wanted.GetString(), &m_keptState)
                          : m_factory.LoadFromString(wanted.GetString(), &m_keptState);
    }
    // A skin whose one paint would hold the GUI thread for seconds (thousands of layers over the
    // window) does not load, however few its elements and bytes.
    if (result) {
        const int64_t limit = PaintBudget::GetLimit(root.GetSize());
        if (PaintBudget::CountPixels(root, limit) > limit)
            m_log.Log(0, PaintBudget::RefusalText("SKIN", limit).c_str(), 0);
        // A window of the skin's own paints on the same thread: each is bound as the editor is.
        for (const std::unique_ptr<GUI::IWidget>& widget : m_data.GetNativeWidgets()) {
            auto* adapter = dynamic_cast<GUI::CLightWidgetAdapter*>(widget.get());
            GUI::ILightWidget* content = adapter ? adapter->GetRootLightWidget() : nullptr;
            if (content && PaintBudget::CountPixels(*content, limit) > limit) {
                m_log.Log(0, PaintBudget::RefusalText("WINDOW", limit).c_str(), 0);
                break;
            }
        }
    }
    // Whichever part passed the budget, the whole skin is too large: told once, in its report.
    if (budget->WasRefused())
        m_log.Log(0, budget->RefusalText("SKIN").c_str(), 0);
    // Menus cut short leave the skin usable: a warning.
    if (budget->WasWalkRefused())
        m_log.Log(1, budget->WalkRefusalText("FILE_SELECT_MENU").c_str(), 0);
    if (text.IsSpent()) {
        const std::string refusal = "SKIN: the load measures more than " + std::to_string(PaintBudget::kTextBytes) +
                                    " bytes of text; the texts past that are measured when they are drawn";
        m_log.Log(1, refusal.c_str(), 0);
    }
    if (const std::shared_ptr<Core::CWorkClock> clock = GetModel().GetWorkClock(); clock && clock->IsStopped())
        m_log.Log(0, WorkClockStopText(*clock, Core::CWorkClock::EKind::kLoad).c_str(), 0);
    budget->SetWholeSkinLoading(false);
    result = result && m_log.GetCount(0) == 0;
    m_data.GetModel().SetEnabled(true);
    Report(fromFile ? wanted.GetString() : nullptr);
    if (result)
        m_refusedReport.clear();
    // With a cache limit of 0, what the previous skin and this load no longer hold is freed.
    m_resources.Purge(false);
    m_parser.Reset();
    m_factory.ResetBaseState();
    // What the skin before made (its pictures go with the purge) and what this load made and
    // dropped leave the host's memory, not only the heap's.
    HandBackFreeHeap();
    if (result) {
        m_loadedZoom = zoom;
        m_loadedSource = wanted;
        if (GetNativeHandle())
            StartSkin();
    } else {
        StopSkin();
    }
    return result;
}

ISkinModelExposure* CGUISkinWidget::PreParseSkin(const char* path)
{
    // A skin names its own report file or none: the file the skin before named is not its.
    m_logFilePath.clear();
    m_preParsedPath = "";
    m_log.Clear();
    m_log.SetRunTimeFile("");
    StartWorkClock();
    const Core::CWorkTurn turn(GetModel().GetWorkClock(), Core::CWorkClock::EKind::kLoad);
    // Nested skins and includes are checked against the skin's folders from the first pass on.
    std::optional<CoreUtilities::COutputScope> output;
    const Core::CMemoryShareScope share(GetModel().GetMemoryShare());
    if (path) {
        ConfigureFileGate(path);
        output.emplace(GetModel().GetFileGate()->GetOutput());
    }
    StartElementBudget(path);
    const bool passed = path && m_factory.PreParseFile(path);
    CSkinElementBudget& budget = *m_elementAccount.GetBudget();
    if (budget.WasRefused())
        m_log.Log(0, budget.RefusalText("SKIN").c_str(), 0);
    if (const std::shared_ptr<Core::CWorkClock> clock = GetModel().GetWorkClock(); clock && clock->IsStopped())
        m_log.Log(0, WorkClockStopText(*clock, Core::CWorkClock::EKind::kLoad).c_str(), 0);
    budget.SetWholeSkinLoading(false);
    const bool clean = m_log.GetCount(0) == 0;
    Report(path);
    if (!passed || !clean)
        return nullptr;
    m_preParsedPath = path;
    return &m_data.GetModel().GetWantedIds();
}

bool CGUISkinWidget::IsSkinLoaded(const char* source, double zoom) const
{
    // A skin its clock stopped is loaded no longer: the owner's next load of it runs afresh.
    return !m_stopped && zoom == m_loadedZoom && m_loadedZoom != 0.0 && source && m_loadedSource == source;
}

void CGUISkinWidget::UnloadSkin()
{
    DropSkin();
    HandBackFreeHeap();
}

void CGUISkinWidget::DropSkin()
{
    ReleaseSkin();
    StopSkin();
    m_preParsedPath = "";
    m_loadedSource = "";
    m_loadedZoom = 0.0;
}

void CGUISkinWidget::SetSkinVariable(const char* name, const char* value)
{
    if (name)
        m_factory.GetModelFactory().SetDefine(name, value ? value : "");
}

void CGUISkinWidget::SetItemCallback(DataModel::Objects::ICustomPropertyInitFactory* callback)
{
    m_data.GetModel().SetCustomPropertyInitFactory(callback);
    m_keptState.SetItemCallback(callback);
}

void CGUISkinWidget::ConnectCounting()
{
    if (!m_forwarderConnected) {
        m_data.GetModel().GetTrackedObjectChangedEvent().Connect(&m_forwarder);
        m_forwarderConnected = true;
    }
    if (!m_incrementConnected) {
        m_data.GetModel().GetPersistentObjectChangedEvent().Connect(&m_increment);
        m_incrementConnected = true;
    }
}

void CGUISkinWidget::DisconnectCounting()
{
    if (m_forwarderConnected)
        m_data.GetModel().GetTrackedObjectChangedEvent().Disconnect(&m_forwarder);
    if (m_incrementConnected)
        m_data.GetModel().GetPersistentObjectChangedEvent().Disconnect(&m_increment);
    m_forwarderConnected = false;
    m_incrementConnected = false;
}

void CGUISkinWidget::StartSkin()
{
    // A skin its clock stopped stays stopped until the next load, also when its window reopens.
    if (m_data.IsAlive() || m_loadedZoom == 0.0 || m_stopped)
        return;
    m_data.GetModel().SetEnabled(true);
    m_data.GetOpenList().SetEnabled(true);
    {
        // What opening the skin makes (its own windows with their images) counts in its share.
        const Core::CMemoryShareScope share(m_data.GetModel().GetMemoryShare());
        const Core::CWorkTurn turn(m_data.GetModel().GetWorkClock());
        m_data.GetOpenList().OpenItem();
    }
    ConnectCounting();
    m_modelThread.Start();
    if (m_data.GetRefreshPriority() != 0)
        m_threadedTimer.SetEnabled(true);
    m_timerSerializer.SetEnabled(true);
    m_modelThread.Flush();
    m_data.SetAlive(true);
}

void CGUISkinWidget::OpenPendingWindows()
{
    if (!m_data.IsAlive() || !GetNativeHandle())
        return;
    const Core::CMemoryShareScope share(m_data.GetModel().GetMemoryShare());
    const Core::CWorkTurn turn(m_data.GetModel().GetWorkClock());
    m_data.GetOpenList().OpenItem();
}

void CGUISkinWidget::StopSkin()
{
    m_threadedTimer.SetEnabled(false);
    m_timerSerializer.SetEnabled(false);
    m_modelThread.Stop();
    m_modelThread.Clear();
    DisconnectCounting();
    m_data.Clear();
    m_modelThread.Clear();
}

void CGUISkinWidget::ReleaseSkin()
{
    if (!m_data.IsAlive())
        return;
    if (GetNativeHandle()) {
        const Core::CWorkTurn turn(m_data.GetModel().GetWorkClock());
        m_data.GetModel().CaptureState(m_keptState, nullptr, false);
        m_resources.Purge(false);
    }
    DropHeldRepaint();
    m_threadedTimer.SetEnabled(false);
    m_timerSerializer.SetEnabled(false);
    m_modelThread.Flush();
    m_modelThread.Clear();
    m_modelThread.Stop();
    DisconnectCounting();
    m_data.GetOpenList().SetEnabled(false);
    m_data.GetOpenList().CloseAll();
    m_data.SetAlive(false);
    m_data.GetModel().SetEnabled(false);
    m_data.RunReleaseCommands();
}

bool CGUISkinWidget::CreateNativeWindow(Win32::HWND parent)
{
    return parent && CreateChildWindow(parent, true, true, 0);
}

void CGUISkinWidget::SetRefreshPriority(int mode)
{
    if (mode == m_data.GetRefreshPriority())
        return;
    m_data.SetRefreshPriorityValue(mode);
    const bool enabled = m_timerSerializer.IsEnabled();
    m_timerSerializer.SetEnabled(false);
    m_timerSerializer.SetTimerProvider(
        mode == 1 || mode == 2 ? static_cast<System::ITimerProvider*>(&m_threadedTimer) : GetTimerProvider());
    m_timerSerializer.SetEnabled(enabled);
}

void CGUISkinWidget::SetGraphics(Graphics::I2DGraphics* graphics)
{
    if (!graphics)
        graphics = new Graphics::C2DEmptyGraphics(true, true);
    delete root.GetGraphicsWrapper().SetGraphics(graphics);
    graphics->SetSize(GetSize());
    root.InvalidateAll();
}

void CGUISkinWidget::SetWindowOpacity(double opacity)
{
    if (std::isnan(opacity))
        return;
    opacity = std::fmin(1.0, std::fmax(0.0, opacity));
    const double previous = m_windowOpacity;
    m_windowOpacity = opacity;
    if (!GetNativeHandle())
        return;
    if (const Win32::HWND top = OwnTopLevelWindow(GetNativeHandle())) {
        // 0 keeps the window faintly visible (35 of 255); 1 makes it a plain, opaque window.
        GUI::SetWindowOpacity(top, float(opacity * 220.0 + 35.5) * (1.0f / 255.0f));
    }
    if (opacity != previous)
        m_opacityChanged.Notify();
}

double CGUISkinWidget::GetWindowOpacity() const
{
    const Win32::HWND top = GetNativeHandle() ? OwnTopLevelWindow(GetNativeHandle()) : nullptr;
    return top && !IsLayered(top) ? 1.0 : m_windowOpacity;
}

void CGUISkinWidget::SetRightClickAction(Core::ICommand* action, int ownership)
{
    root.GetSkinMouseTarget().SetRightClickAction(action, ownership);
}

Core::ICommand* CGUISkinWidget::GetRightClickAction() const
{
    return const_cast<CInternalSkinLightWidget&>(root).GetSkinMouseTarget().GetRightClickAction();
}

void CGUISkinWidget::ForwardModelChanged()
{
    std::lock_guard<std::recursive_mutex> guard(m_life->lock);
    if (!m_life->host || !m_life->windowOpen || !m_life->invoker)
        return;
    if (m_life->invoker->IsInvokerThread()) {
        m_modelChanged.Notify();
        return;
    }
    // The window's invoker deletes a command it refuses.
    m_life->invoker->InvokeAsync(new CForwardCommand(m_life), true);
}

void CGUISkinWidget::OnGestureEnd()
{
    // No edit observer in this system: the edits-finished event stays for owners to watch.
}

void CGUISkinWidget::ApplyKeptState(CModelState& state)
{
    const Core::CWorkTurn turn(m_data.GetModel().GetWorkClock());
    const bool counting = m_incrementConnected;
    if (counting)
        m_data.GetModel().GetPersistentObjectChangedEvent().Disconnect(&m_increment);
    m_data.GetModel().ApplyState(state);
    if (counting)
        m_data.GetModel().GetPersistentObjectChangedEvent().Connect(&m_increment);
}

bool CGUISkinWidget::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    auto& self = const_cast<CGUISkinWidget&>(*this);
    const Core::CWorkTurn turn(self.m_data.GetModel().GetWorkClock());
    if (GetNativeHandle() && m_loadedZoom != 0.0)
        self.m_data.GetModel().CaptureState(self.m_keptState, stream.GetContext(), false);
    stream.WriteInt("version", 2);
    stream.WriteObject("state", m_keptState);
    return true;
}

bool CGUISkinWidget::DeSerialize(Serialization::IReadDataStream& stream, CModelState& target)
{
    const Core::CWorkTurn turn(m_data.GetModel().GetWorkClock());
    if (stream.IsIncremental() && GetNativeHandle() && m_loadedZoom != 0.0)
        m_data.GetModel().CaptureState(target, stream.GetContext(), true);
    const bool read = stream.ReadObject("state", target);
    if (!read && !stream.IsIncremental())
        target.Clear();
    return true;
}

bool CGUISkinWidget::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    DeSerialize(stream, m_keptState);
    if (m_loadedZoom != 0.0) {
        CModelState copy(m_keptState);
        ApplyKeptState(copy);
    }
    return true;
}

bool CGUISkinWidget::OnOpen(const GUI::IWindowCreateEvent& event)
{
    const Win32::HWND top = GetNativeHandle() ? OwnTopLevelWindow(GetNativeHandle()) : nullptr;
    m_topWasLayered = top && IsLayered(top);
    m_windowOpacity = 1.0;
    const bool accepted = GUI::CLightWidgetAdapter::OnOpen(event);
    if (accepted) {
        {
            std::lock_guard<std::recursive_mutex> guard(m_life->lock);
            m_life->windowOpen = true;
        }
        // What the skin ran when the window closed goes on where it was (a skin its clock
        // stopped stays stopped), before the skin's timers and windows start again.
        m_data.SetClosed(false);
        StartSkin();
    }
    return accepted;
}

void CGUISkinWidget::OnClose(const GUI::IEvent& event)
{
    ReleaseSkin();
    // The release keeps the skin loaded for the reopen; everything it runs beside its timers and
    // model thread (workers, triggers, dialogs, hosted editors, posted calls) waits with its scope.
    if (m_loadedZoom != 0.0)
        m_data.SetClosed(true);
    // The top-level window goes back to the style it had before the skin's opacity.
    const Win32::HWND top = GetNativeHandle() ? OwnTopLevelWindow(GetNativeHandle()) : nullptr;
    if (top && !m_topWasLayered)
        GUI::SetWindowOpacity(top, 1.0f);
    {
        std::lock_guard<std::recursive_mutex> guard(m_life->lock);
        m_life->windowOpen = false;
    }
    GUI::CLightWidgetAdapter::OnClose(event);
}

std::shared_ptr<IScriptSandbox> CGUISkinWidget::GetRunningSandbox()
{
    return m_data.IsAlive() ? m_data.GetModel().GetScriptSandbox() : nullptr;
}

std::shared_ptr<Core::CMemoryShare> CGUISkinWidget::GetRunningShare()
{
    return m_data.IsAlive() ? m_data.GetModel().GetMemoryShare() : Core::GetThreadMemoryShare();
}

bool CGUISkinWidget::AdmitRepaint(const Core::C2DRectangle& area)
{
    if (System::IsInUserGesture())
        return true;
    const std::shared_ptr<IScriptSandbox> sandbox = GetRunningSandbox();
    if (!sandbox || !sandbox->IsGUIShareSpent())
        return true;
    m_heldRepaint = m_repaintHeld ? Joined(m_heldRepaint, area) : area;
    if (!m_repaintHeld && GetNativeHandle()) {
        m_repaintHeld = true;
        GetTimerProvider()->AddTimer(kHeldRepaintRetryMs, &m_repaintRetry);
    }
    return false;
}

namespace {
thread_local uint64_t t_heldRepaintRetries = 0;
} // namespace

uint64_t CGUISkinWidget::GetHeldRepaintRetries()
{
    return t_heldRepaintRetries;
}

void CGUISkinWidget::RetryHeldRepaint()
{
    ++t_heldRepaintRetries;
    const std::shared_ptr<IScriptSandbox> sandbox = GetRunningSandbox();
    if (sandbox && sandbox->IsGUIShareSpent())
        return;
    const Core::C2DRectangle area = m_heldRepaint;
    DropHeldRepaint();
    root.InvalidateNow(area);
}

void CGUISkinWidget::DropHeldRepaint()
{
    if (std::exchange(m_repaintHeld, false))
        GetTimerProvider()->RemoveTimer(&m_repaintRetry, false);
}

void CGUISkinWidget::DrawToDC(Win32::HDC dc)
{
    const Core::CMemoryShareScope share(GetRunningShare());
    const Core::CWorkTurn turn(GetModel().GetWorkClock());
    const CSkinGUIWork work(GetRunningSandbox());
    const PaintBudget::CTextScope text(&m_log, m_textBudgetTold);
    GUI::CLightWidgetAdapter::DrawToDC(dc);
}

bool CGUISkinWidget::DrawToSurface(Graphics::IDrawSurface& surface)
{
    const Core::CMemoryShareScope share(GetRunningShare());
    const Core::CWorkTurn turn(GetModel().GetWorkClock());
    const CSkinGUIWork work(GetRunningSandbox());
    const PaintBudget::CTextScope text(&m_log, m_textBudgetTold);
    return GUI::CLightWidgetAdapter::DrawToSurface(surface);
}

void CGUISkinWidget::OnEnable(const GUI::IEnableEvent& event)
{
    GUI::CLightWidgetAdapter::OnEnable(event);
    if (!GetNativeHandle() || !GUI::GetTopLevelWindow(GetNativeHandle()))
        return;
    SetWindowOpacity(m_windowOpacity);
    const Core::CWorkTurn turn(GetModel().GetWorkClock());
    m_data.GetOpenList().OpenItem();
}

void CGUISkinWidget::WindowProc(GUI::INativeEvent& event)
{
    const bool paint = event.GetMessage() == Win32::WM_PAINT || event.GetMessage() == Win32::WM_ERASEBKGND;
    // Whatever the window's messages make the skin build (its paints' buffers, its input's and
    // timers' bitmaps) counts in its memory share.
    const Core::CMemoryShareScope share(GetRunningShare());
    const CSkinGUIWork work(paint ? GetRunningSandbox() : nullptr);
    // A paint's texts only: a message that runs a nested loop (a menu, a dialog, a drag) would
    // charge every paint inside it to one budget.
    std::optional<PaintBudget::CTextScope> text;
    if (paint)
        text.emplace(&m_log, m_textBudgetTold);
    GUI::CLightWidgetAdapter::WindowProc(event);
}

void CGUISkinWidget::ProcessNativeEvent(GUI::INativeEvent& event)
{
    // Each message is a turn of the skin's clock: its paints and input, and its timer ticks and
    // posted calls (the model thread's, with the link changes from other threads), which the
    // translation runs before WindowProc.
    const Core::CWorkTurn turn(GetModel().GetWorkClock(), Core::CWorkClock::EKind::kMessage);
    GUI::CLightWidgetAdapter::ProcessNativeEvent(event);
}

void CGUISkinWidget::OnSize(const GUI::ISizeEvent& event)
{
    // The layout a new size makes counts in the skin's share too.
    const Core::CMemoryShareScope share(GetRunningShare());
    const Core::CWorkTurn turn(GetModel().GetWorkClock());
    const CSkinGUIWork work(GetRunningSandbox());
    GUI::CLightWidgetAdapter::OnSize(event);
    if (Graphics::I2DGraphics* background = root.GetGraphicsWrapper().GetInner())
        background->SetSize(GetSize());
}

void CGUISkinWidget::StartWorkClock()
{
    auto clock = std::make_shared<Core::CWorkClock>();
    m_stopped = false;
    // The handler runs on the thread of the turn that ran over: a worker's turn hands the stop to
    // the window's thread; a stale clock (the skin was reloaded meanwhile) changes nothing.
    std::weak_ptr<Core::CWorkClock> weak = clock;
    std::weak_ptr<SLife> life = m_life;
    clock->SetStopHandler([weak, life](const std::string& what) {
        const std::shared_ptr<SLife> alive = life.lock();
        const std::shared_ptr<Core::CWorkClock> stopped = weak.lock();
        if (!alive || !stopped)
            return;
        System::IThreadInvoker* invoker = nullptr;
        CGUISkinWidget* host = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(alive->lock);
            invoker = alive->invoker;
            host = alive->host;
        }
        if (!host || !invoker)
            return;
        // On the window's thread the host cannot go meanwhile: only that thread deletes it.
        if (invoker->IsInvokerThread()) {
            host->OnWorkClockStopped(stopped, what);
            return;
        }
        invoker->InvokeAsync(Core::MakeCommand([life, weak, what] {
                                        const std::shared_ptr<SLife> later = life.lock();
                                        const std::shared_ptr<Core::CWorkClock> clock = weak.lock();
                                        if (later && later->host && clock)
                                            later->host->OnWorkClockStopped(clock, what);
                                    }).release(),
                                    true);
    });
    GetModel().SetWorkClock(std::move(clock));
}

void CGUISkinWidget::OnWorkClockStopped(const std::shared_ptr<Core::CWorkClock>& clock, const std::string& what)
{
    // A load that ran over fails as a load and says so itself.
    if (clock != m_data.GetModel().GetWorkClock() || m_loadedZoom == 0.0 || m_stopped)
        return;
    StopRunning(what);
}

void CGUISkinWidget::StopRunning(const std::string& /*what*/)
{
    m_stopped = true;
    const std::shared_ptr<Core::CWorkClock> clock = m_data.GetModel().GetWorkClock();
    if (clock)
        m_log.Log(0, WorkClockStopText(*clock, Core::CWorkClock::EKind::kTurn).c_str(), 0);
    // The skin's own log keeps that line: the report of the load in its place goes after it.
    m_refusedReport = m_data.GetReportPath(m_logFilePath);
    // What runs by itself stops; the view stays as it was drawn until the owner replaces the skin.
    DropHeldRepaint();
    m_threadedTimer.SetEnabled(false);
    m_timerSerializer.SetEnabled(false);
    m_modelThread.Stop();
    m_modelThread.Clear();
    m_data.Halt();
    m_skinStopped.Notify();
}

} // namespace Orlo::AppEngine
