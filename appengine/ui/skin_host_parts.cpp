/*
 * Connects a skin to the window that hosts it: clicks end in one stored command, drawing goes
 * through a wrapper whose inner graphics can be swapped, and messages go to boxes or a log. Redraw
 * and size events pass from the inner graphics through the wrapper's relays to its subscribers, so
 * a swap moves only the relays. The log stores texts in memory and hands kinds 0 and 1 to one
 * destination: a plain file, a gated file or another log. Choosing a destination clears the former
 * one first.
 */
#include "appengine/ui/skin_host_parts.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "core/output_budget.h"
#include "gui/window_facade.h"
#include "gui/window_layer.h"

namespace Orlo::AppEngine {

void CSkinWidgetMouseTarget::OnLeftClick(const GUI::IMouseEvent& event)
{
    // Without the modifier the click does nothing, and it is not handed to the next target either.
    if (event.IsModifierDown(3))
        OnRightClick(event);
}

void CSkinWidgetMouseTarget::OnRightClick(const GUI::IMouseEvent&)
{
    if (Core::ICommand* action = m_action.Get())
        action->Execute();
}

void CSkinWidgetMouseTarget::SetRightClickAction(Core::ICommand* action, int ownership)
{
    m_action.Set(action, ownership);
}

Graphics::I2DGraphics* GraphicsWrapper::SetGraphics(Graphics::I2DGraphics* graphics)
{
    Graphics::I2DGraphics* previous = m_inner;
    // The relays leave the old graphics before the pointer changes; otherwise it would go on
    // notifying a wrapper that no longer shows it. The size event may be null, the redraw event is
    // a reference.
    if (previous) {
        previous->GetRedrawEvent().Disconnect(&m_areaRelay);
        if (Core::IEventProvider* sizeChanged = previous->GetSizeChangedEvent())
            sizeChanged->Disconnect(&m_sizeRelay);
    }
    m_inner = graphics;
    if (m_inner) {
        m_inner->GetRedrawEvent().Connect(&m_areaRelay);
        if (Core::IEventProvider* sizeChanged = m_inner->GetSizeChangedEvent())
            sizeChanged->Connect(&m_sizeRelay);
    }
    return previous;
}

bool GraphicsWrapper::IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                                    const Core::C2DRectangle& update)
{
    // An empty wrapper paints nothing, so it counts as transparent, though it is never hit.
    return !m_inner || m_inner->IsTransparent(surface, origin, update);
}

void GraphicsWrapper::ClipOutOpaqueArea(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                                        const Core::C2DRectangle& update)
{
    if (m_inner)
        m_inner->ClipOutOpaqueArea(surface, origin, update);
}

// Scale, opacity and size reach only the present inner graphics and are not stored, so one swapped
// in later does not receive them.
void GraphicsWrapper::SetScale(double factor)
{
    if (m_inner)
        m_inner->SetScale(factor);
}

void GraphicsWrapper::Draw(Graphics::IDrawSurface& surface)
{
    if (m_inner)
        m_inner->Draw(surface);
}

bool GraphicsWrapper::HitTest(const Core::C2DPoint& point)
{
    return m_inner && m_inner->HitTest(point);
}

bool GraphicsWrapper::SetOpacity(double opacity)
{
    return !m_inner || m_inner->SetOpacity(opacity);
}

Core::C2DSize GraphicsWrapper::GetSize() const
{
    return m_inner ? m_inner->GetSize() : Core::C2DSize();
}

void GraphicsWrapper::SetSize(const Core::C2DSize& size)
{
    if (m_inner)
        m_inner->SetSize(size);
}

// The qualified call fetches the base's target; the override would return m_mouseTarget itself and
// chain it to itself.
CInternalSkinLightWidget::CInternalSkinLightWidget() : m_mouseTarget(&GUI::CLightWidget::GetMouseTarget())
{
    ConnectGraphics();
}

CInternalSkinLightWidget::~CInternalSkinLightWidget()
{
    // Done in the body, while m_wrapper still exists: members are destroyed before the base class.
    DisconnectGraphics();
}

void CInternalSkinLightWidget::Invalidate(const Core::C2DRectangle& area)
{
    if (!m_repaintGate || m_repaintGate(area))
        GUI::CLightWidget::Invalidate(area);
}

void CWindowMessageBoxSink::ShowErrorMessage(void* parentWindow, const char* text, const char* caption)
{
    GUI::ShowErrorMessage(static_cast<Win32::HWND>(parentWindow), text, caption);
}

void CWindowMessageBoxSink::ShowWarningMessage(void* parentWindow, const char* text, const char* caption)
{
    GUI::ShowWarningMessage(static_cast<Win32::HWND>(parentWindow), text, caption);
}

void CWindowMessageBoxSink::ShowInfoMessage(void* parentWindow, const char* text, const char* caption)
{
    GUI::ShowInfoMessage(static_cast<Win32::HWND>(parentWindow), text, caption);
}

void CSkinRunTimeLog::Log(int kind, const char* text, unsigned level)
{
    const std::string_view whole(text ? text : "");
    std::string kept(whole.substr(0, CoreUtilities::CutAtCharacter(whole, kMaxTextBytes)));
    // The mark is added after the cut, on top of the bytes kept.
    if (kept.size() < whole.size())
        kept += CoreUtilities::COutputBudget::kCutMark;
    const auto entries = GetEntries();
    // With 1000 entries, all of kind 1, another kind 1 text is dropped, a first kind 0 text still
    // becomes entry 1001, and a second kind 0 text is dropped.
    if (entries.size() < kMaxRunTimeLines ||
        std::none_of(entries.begin(), entries.end(), [kind](const auto& entry) { return entry.kind == kind; }))
        CMemMessageLog::Log(kind, kept.c_str(), level);
    // Independent of the memory bound: a text not stored above is still offered to the
    // destination.
    if (kind == 0 || kind == 1)
        WriteRunTime(kept.c_str());
}

bool CSkinRunTimeLog::WriteRunTime(const char* text)
{
    const std::string line = text ? text : "";
    // Checked before the text is recorded, so a text met without a destination can still be
    // written once there is one.
    if (!m_forward && m_file.empty())
        return false;
    // A repeated text or a full set returns true although nothing is written now. The text is
    // recorded before the write, so a failed write is not tried again.
    if (m_written.size() >= kMaxRunTimeLines || !m_written.insert(line).second)
        return true;
    // The other log applies its own record and bound as well.
    if (m_forward)
        return m_forward->WriteRunTime(text);
    std::string written;
    // Line ends become CR LF: "a\nb" is written as "a\r\nb\r\n".
    for (const char c : line) {
        if (c == '\n')
            written += '\r';
        written += c;
    }
    written += "\r\n";
    if (!m_gate)
        return Append(m_file.c_str(), written, false);
    // In place, so the skin's quota sees the file grow; what would pass it is left out.
    System::CGatedPath reached;
    // The room is compared first, so a line that does not fit never opens the file; one that fills
    // the room exactly is written.
    return m_gate->GetWriteRoom() >= written.size() && m_gate->ReachInPlace(m_file.c_str(), true, reached) &&
           Append(reached.GetPath(), written, true);
}

// Appended and closed at once: the file stays the skin's to read while it runs.
bool CSkinRunTimeLog::Append(const char* path, const std::string& line, bool reached)
{
    // A gate's reach is its /proc/self/fd name of the file it opened, which is a link by nature;
    // any other path (the report in the data folder's "Logs") is never followed through a link.
    const int fd =
        ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC | (reached ? 0 : O_NOFOLLOW), 0666);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    // When fdopen fails the descriptor is still open and must be closed here; after success fclose
    // closes it.
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // its failure counts as a failed write.
    return std::fclose(file) == 0 && written;
}

void CSkinRunTimeLog::SetRunTimeFile(const std::string& path)
{
    StopRunTime();
    m_file = path;
}

void CSkinRunTimeLog::SetRunTimeGatedFile(const System::CFileGate* gate, const std::string& path)
{
    StopRunTime();
    m_gate = gate;
    // Without a gate the path is dropped too; otherwise WriteRunTime would take it for a plain
    // file and write it ungated.
    m_file = gate ? path : std::string();
}

void CSkinRunTimeLog::SetRunTimeForward(Core::IMessageLog* enclosing)
{
    StopRunTime();
    m_forward = dynamic_cast<CSkinRunTimeLog*>(enclosing);
}

void CSkinRunTimeLog::StopRunTime()
{
    m_file.clear();
    m_gate = nullptr;
    m_forward = nullptr;
    // A new destination starts with an empty record: texts written to the former one may appear
    // again, and the count restarts at zero.
    m_written.clear();
}

} // namespace Orlo::AppEngine
