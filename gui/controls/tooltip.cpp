/*
 * Drives one system tooltip window holding a single tool, the whole host window, and swaps that
 * tool's text as the pointer moves between areas. Creating the tip attaches the areas: their mouse
 * events go to RelayMouseEvent, which feeds the tip window, while mouse-over and text changes pass
 * through CArea to SendAreaText and SetTipText. OnClose detaches the areas but keeps them, so a
 * later creation attaches them again; the destructor detaches them for good. An area added while
 * there is no window waits for the next creation.
 */
#include "gui/controls/tooltip.h"

#include <string>

#include "core/utf_conversion.h"
#include "gui/light_widget.h"
#include "win32/common_controls.h"

namespace Orlo::GUI::Widgets {

using namespace Win32;

namespace {

// TTS_ALWAYSTIP shows tips even while the host's window is inactive; TTS_NOPREFIX keeps an
// ampersand as text.
constexpr DWORD kStandardStyle = TTS_ALWAYSTIP | TTS_NOPREFIX;
constexpr int kBalloon = 1;
constexpr int kMaxTipWidth = 4096;
constexpr UINT kToolInfoSize = 72;
constexpr UINT kMouseLeave = 0x02A3;

} // namespace

// One covered object with its text and its subscriptions. The commands hold the area's address, so
// areas live behind unique_ptr: a growing vector moves the pointers, not the areas.
struct CTooltipBase::CArea
{
    CArea(CTooltipBase& owner, IWidgetBase& covered, bool light, CText* source, int owned)
        : tooltip(owner), widget(covered), lightWidget(light), text(source, owned)
    {
    }

    void OnTextChanged()
    {
        // The areas share one tool, so a change in an area without the pointer must not replace
        // the text in use.
        if (active)
            tooltip.SendAreaText(*this);
    }
    void OnMouseOverChanged()
    {
        const bool over = widget.IsMouseOver();
        if (!over) {
            // Switching off hides the tip of the area being left; switching on again at once lets
            // the next tip appear.
            tooltip.Send(TTM_ACTIVATE, 0, 0);
            tooltip.Send(TTM_ACTIVATE, 1, 0);
        }
        active = over;
        if (active)
            tooltip.SendAreaText(*this);
    }

    Core::TCommand<CArea> textCommand{this, &CArea::OnTextChanged};
    CTooltipBase& tooltip;
    IWidgetBase& widget;
    bool lightWidget;
    Core::TOwnership<CText> text;
    std::unique_ptr<Core::TArgCommand<CTooltipBase, const IEvent&>> anyEventCommand;
    std::unique_ptr<Core::TCommand<CArea>> mouseOverCommand;
    // A native widget's area is the whole tool and follows its text from the start; a light
    // widget's only while the pointer is over it.
    bool active = false;
    bool textConnected = false;
};

CTooltipBase::CTooltipBase(CText* defaultText, int style, int owned)
    : CWidgetEventsTarget(*CWidget::GetEventsTarget()), m_style(style), m_defaultText(defaultText, owned)
{
}

CTooltipBase::~CTooltipBase()
{
    // Listeners leave their events before the areas that hold the commands are freed. With the
    // list empty, OnClose finds nothing to detach should destroying the window raise it.
    for (auto& area : m_areas)
        Detach(*area, true);
    m_areas.clear();
    DestroyNativeWindow();
}

CTooltipBase::CArea* CTooltipBase::FindArea(const IWidgetBase& widget) const
{
    for (const auto& area : m_areas)
        if (&area->widget == &widget)
            return area.get();
    return nullptr;
}

void CTooltipBase::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Without a window the message is dropped, so a text set before creation is not remembered.
    if (HWND window = GetNativeHandle())
        SendMessageW(window, message, wParam, lParam);
}

bool CTooltipBase::CreateInWidget(IWidget& parent)
{
    parent.SetMouseSensitive(true);
    if (!FindArea(parent)) {
        // The area borrows the default text, which m_defaultText already holds. It is not attached
        // here because CreateTooltipWindow attaches the whole list, and it stays active since it
        // gets no mouse-over command.
        m_areas.push_back(std::make_unique<CArea>(*this, parent, false, m_defaultText.Get(), 0));
        m_areas.back()->active = true;
    }
    return CreateTooltipWindow(parent);
}

bool CTooltipBase::CreateInObject(IWidgetBase& object)
{
    // The old tip goes before the host is looked up, so an object without a parent widget ends
    // with no tip at all.
    if (GetNativeHandle())
        DestroyNativeWindow();
    IWidget* host = object.GetParentWidget();
    if (!host)
        return false;
    if (!FindArea(object))
        AddArea(object, m_defaultText.Get(), 0);
    CreateTooltipWindow(*host);
    return GetNativeHandle() != nullptr;
}

bool CTooltipBase::CreateInLightWidget(ILightWidget& parent)
{
    return CreateInObject(parent);
}

bool CTooltipBase::AddArea(IWidgetBase& object, CText* text, int owned)
{
    object.SetMouseSensitive(true);
    m_areas.push_back(std::make_unique<CArea>(*this, object, true, text, owned));
    // With a live tip the area must start listening now; otherwise CreateTooltipWindow does it.
    if (m_toolWindow && GetNativeHandle())
        Attach(*m_areas.back());
    return true;
}

void CTooltipBase::SetFont(const Graphics::IFont& font)
{
    m_fontSet = true;
    m_font.SetFont(font, GetNativeHandle());
}

void CTooltipBase::SetTipText(const char* utf8)
{
    std::u16string text = System::ToUTF16String(utf8 ? utf8 : "");
    TOOLINFOW info{};
    info.cbSize = kToolInfoSize;
    info.hwnd = m_toolWindow;
    // The pair of hwnd and uId names the tool, so both must match what CreateTooltipWindow
    // registered.
    info.uId = reinterpret_cast<UINT_PTR>(m_toolWindow);
    info.lpszText = text.data();
    Send(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

bool CTooltipBase::CreateTooltipWindow(IWidget& host)
{
    if (GetNativeHandle())
        DestroyNativeWindow();
    // The window starts hidden because the tooltip control shows itself when a tip is due.
    SetVisible(false);
    InitCommonControls();
    const DWORD style = m_style == kBalloon ? kStandardStyle | TTS_BALLOON : kStandardStyle;
    if (!CreateSystemWindow(0, "tooltips_class32", nullptr, style, &host))
        return false;
    // Attach skips what is already connected, so areas from an earlier creation and new ones can
    // go through the same loop.
    for (auto& area : m_areas)
        Attach(*area);
    if (m_fontSet)
        m_font.ApplyTo(GetNativeHandle());
    m_toolWindow = host.GetNativeHandle();
    // Stands in until the default text below or an area's text replaces it.
    std::u16string placeholder = u"No text";
    TOOLINFOW info{};
    info.cbSize = kToolInfoSize;
    // TTF_IDISHWND makes uId a window handle, so the tool is the whole host window;
    // TTF_TRANSPARENT passes mouse messages over the tip on to the window beneath.
    info.uFlags = TTF_IDISHWND | TTF_TRANSPARENT;
    info.hwnd = m_toolWindow;
    info.uId = reinterpret_cast<UINT_PTR>(m_toolWindow);
    info.lpszText = placeholder.data();
    Send(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    if (CText* text = m_defaultText.Get())
        SetTipText(text->GetValue());
    // Setting a maximum width also turns on multi-line tips, so line breaks in a text take effect.
    Send(TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
    return true;
}

void CTooltipBase::Attach(CArea& area)
{
    if (!area.anyEventCommand) {
        area.anyEventCommand = std::make_unique<Core::TArgCommand<CTooltipBase, const IEvent&>>(
            this, &CTooltipBase::RelayMouseEvent);
        area.widget.GetAnyEvent().AddListener(area.anyEventCommand.get());
    }
    if (area.lightWidget && !area.mouseOverCommand) {
        area.mouseOverCommand = std::make_unique<Core::TCommand<CArea>>(&area, &CArea::OnMouseOverChanged);
        area.widget.GetMouseOverChangedEvent().AddListener(area.mouseOverCommand.get());
    }
    // A text without a change event is not followed; it is still read when the pointer enters a
    // light area.
    if (CText* text = area.text.Get(); text && !area.textConnected) {
        if (auto* event = text->GetValueChangedEvent()) {
            event->Connect(&area.textCommand);
            area.textConnected = true;
        }
    }
}

void CTooltipBase::Detach(CArea& area, bool final)
{
    // Takes back what Attach connected, and the reset pointers and flag let Attach connect it
    // again. The final call also lets go of the text, last, because the text's event is needed for
    // disconnecting.
    if (area.anyEventCommand) {
        area.widget.GetAnyEvent().Disconnect(area.anyEventCommand.get());
        area.anyEventCommand.reset();
    }
    if (area.mouseOverCommand) {
        area.widget.GetMouseOverChangedEvent().Disconnect(area.mouseOverCommand.get());
        area.mouseOverCommand.reset();
    }
    if (area.textConnected) {
        if (auto* event = area.text.Get()->GetValueChangedEvent())
            event->Disconnect(&area.textCommand);
        area.textConnected = false;
    }
    if (final)
        area.text.Reset();
}

void CTooltipBase::OnClose(const IEvent& event)
{
    for (auto& area : m_areas)
        Detach(*area, false);
    m_toolWindow = nullptr;
    CWidgetEventsTarget::OnClose(event);
}

void CTooltipBase::RelayMouseEvent(const IEvent& event)
{
    const INativeEvent* native = event.GetNativeEvent();
    if (!native)
        return;
    // The message is rebuilt as a move on the host window, so an event from whichever area matches
    // the single registered tool.
    MSG move{};
    move.hwnd = m_toolWindow;
    move.message = WM_MOUSEMOVE;
    switch (const_cast<INativeEvent*>(native)->GetMessage()) {
    case WM_MOUSEMOVE:
        Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // A click either brings the tip up at once through a relayed move, or switches tips off
        // until a button is released.
        if (m_showOnClick) {
            Send(TTM_ACTIVATE, 1, 0);
            Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
        } else {
            Send(TTM_ACTIVATE, 0, 0);
        }
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        Send(TTM_ACTIVATE, 1, 0);
        break;
    case kMouseLeave:
        Send(TTM_ACTIVATE, 0, 0);
        Send(TTM_ACTIVATE, 1, 0);
        break;
    default:
        break;
    }
}

void CTooltipBase::SendAreaText(CArea& area)
{
    // An area's own text wins over the default; with neither, the tool keeps the text it has.
    CText* text = area.text.Get() ? area.text.Get() : m_defaultText.Get();
    if (text)
        SetTipText(text->GetValue());
}

CTooltip::CTooltip(int style) : CTooltipBase(&m_text, style, 0) {}

CTooltip::~CTooltip() = default;

} // namespace Orlo::GUI::Widgets
