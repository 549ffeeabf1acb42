#include "gui/text_drawer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/char_string.h"
#include "core/text_shortening.h"
#include "core/work_clock.h"
#include "graphics/text_measuring.h"
#include "gui/drawing_routines.h"

namespace Orlo::Graphics {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The extents of a text with the surface's current font (ink height, advance width).
Geometry::Rectangle<double> Extents(IDrawSurface& surface, const char* text)
{
    return surface.GetFont().GetTextExtents(text, 0);
}

// The first length bytes of text or fewer, never ending inside a UTF-8 character.
std::string CutAtCharacter(const std::string& text, size_t length)
{
    length = std::min(length, text.size());
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return text.substr(0, length);
}

std::string TakeText(char* converted)
{
    std::unique_ptr<char[]> owned(converted);
    return owned ? std::string(owned.get()) : std::string();
}

thread_local CTextLayoutBudget* t_innermostBudget = nullptr;
// A host's call made while a modal loop of ours waits on its own stack measures within no budget
// open there.
CTextLayoutBudget*& BudgetSlot()
{
    return t_innermostBudget;
}
[[maybe_unused]] const bool kBudgetInContext = Core::TWorkContextPart<CTextLayoutBudget*, &BudgetSlot>::Add();
// The drawers waiting for a paint to fit them, oldest first.
thread_local std::list<CTextDrawer*> t_staleDrawers;

// The extents of text on surface when the paint's budget has room for its bytes.
bool MeasureWithinBudget(IDrawSurface& surface, const std::string& text, Geometry::Rectangle<double>& extents)
{
    // A step of the skin's turn worth the text's length (some 64 bytes a step).
    if (!Core::WorkCheck("a text measure", text.size() / 64 + 1) || !CTextLayoutBudget::Take(text.size()))
        return false;
    extents = Extents(surface, text.c_str());
    return true;
}

} // namespace

CTextLayoutBudget::CTextLayoutBudget(int64_t bytes)
    : m_outer(t_innermostBudget), m_limit(bytes), m_left(bytes)
{
    t_innermostBudget = this;
}

CTextLayoutBudget::~CTextLayoutBudget()
{
    t_innermostBudget = m_outer;
}

bool CTextLayoutBudget::IsOpen()
{
    return t_innermostBudget != nullptr;
}

bool CTextLayoutBudget::Take(size_t bytes)
{
    const int64_t wanted = int64_t(std::min<size_t>(bytes, INT64_MAX));
    bool room = true;
    for (CTextLayoutBudget* budget = t_innermostBudget; budget; budget = budget->m_outer)
        room = room && wanted <= budget->m_left;
    for (CTextLayoutBudget* budget = t_innermostBudget; budget; budget = budget->m_outer) {
        if (room)
            budget->m_left -= wanted;
        else
            budget->m_spent = true;
    }
    return room;
}

CTextDrawer::CTextDrawer(Core::TIConstValue<const char*>& text, bool autoSize)
    : m_text(text), m_autoWidth(autoSize), m_autoHeight(autoSize)
{
    if (IFont* font = GetDefaultSystemFont())
        m_font.reset(font->Clone());
    if (Core::IEventProvider* changed = m_text.GetValueChangedEvent())
        changed->Connect(&m_textCommand);
    FitSizeToText();
}

CTextDrawer::~CTextDrawer()
{
    DropStale();
    if (Core::IEventProvider* changed = m_text.GetValueChangedEvent())
        changed->Disconnect(&m_textCommand);
}

void CTextDrawer::MarkStale()
{
    if (m_stale)
        return;
    m_staleEntry = t_staleDrawers.insert(t_staleDrawers.end(), this);
    m_stale = true;
}

void CTextDrawer::DropStale()
{
    if (!m_stale)
        return;
    t_staleDrawers.erase(m_staleEntry);
    m_stale = false;
}

void CTextDrawer::FitStaleTexts()
{
    // Those still stale after their turn (past the budget) go back at the end, for a later paint.
    // Each text is a step of the skin's turn: past its limit the rest wait, stale, for a paint of
    // a turn that may run (measuring them all went on for seconds after the clock said stop).
    for (size_t count = t_staleDrawers.size(); count > 0 && !t_staleDrawers.empty(); --count) {
        if (!Core::WorkCheckNow("a text measure"))
            break;
        t_staleDrawers.front()->FitSizeToText();
    }
}

void CTextDrawer::SetTextColor(const Core::CColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    InvalidateAll();
}

void CTextDrawer::SetBackgroundColor(const Core::CColor& color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    InvalidateAll();
}

void CTextDrawer::SetTransparent(bool transparent)
{
    if (transparent == m_transparent)
        return;
    m_transparent = transparent;
    InvalidateAll();
}

void CTextDrawer::SetFont(const IFont& font)
{
    m_font.reset(font.Clone());
    m_extentsDirty = true;
    InvalidateAll();
    FitSizeToText();
}

void CTextDrawer::SetTextFormat(const TextFormat& format)
{
    m_format = format;
    InvalidateAll();
    FitSizeToText();
}

void CTextDrawer::SetFitMode(int mode)
{
    if (mode == m_fitMode)
        return;
    m_fitMode = mode;
    InvalidateAll();
}

void CTextDrawer::SetTextCase(int textCase)
{
    if (textCase == m_textCase)
        return;
    m_textCase = textCase;
    m_extentsDirty = true;
    InvalidateAll();
}

void CTextDrawer::SetAutoSize(bool width, bool height)
{
    if (width == m_autoWidth && height == m_autoHeight)
        return;
    m_autoWidth = width;
    m_autoHeight = height;
    FitSizeToText();
}

void CTextDrawer::OnTextChanged()
{
    m_extentsDirty = true;
    InvalidateAll();
    if (!m_autoWidth && !m_autoHeight)
        return;
    if (m_fitAtPaint && !CTextLayoutBudget::IsOpen())
        MarkStale();
    else
        FitSizeToText();
}

void CTextDrawer::SetScale(double factor)
{
    if (factor == m_scale)
        return;
    m_scale = factor;
    m_extentsDirty = true;
    if (m_autoWidth || m_autoHeight)
        FitSizeToText();
}

bool CTextDrawer::SetOpacity(double opacity)
{
    m_alpha = m_transparent ? opacity : 1.0;
    return m_transparent;
}

std::string CTextDrawer::CasedText() const
{
    const char* value = m_text.GetValue();
    if (!value)
        return {};
    // Only the start of a longer text is laid out: cairo took 32 bytes of glyphs per byte and
    // seconds of the GUI thread to lay out a string of 64 MiB, outside any memory share, for a
    // line no window can show.
    const size_t length = strnlen(value, kMaxLineBytes + 1);
    const std::string start = length > kMaxLineBytes
                                  ? CutAtCharacter(std::string(value, kMaxLineBytes + 1), kMaxLineBytes)
                                  : std::string(value, length);
    const char* text = start.c_str();
    if (m_textCase == kCaseLower)
        return TakeText(CoreUtilities::ToLowerText(text));
    if (m_textCase == kCaseUpper)
        return TakeText(ToUpperCase(text));
    return start;
}

void CTextDrawer::FitSizeToText()
{
    DropStale();
    if (!m_autoWidth && !m_autoHeight)
        return;
    Core::C2DSize size = ComputeFittingSize();
    if (m_extentsDirty)
        MarkStale(); // refused by the budget
    const Core::C2DSize current = C2DGraphicsBase::GetSize();
    if (!m_autoWidth)
        size.width = current.width;
    if (!m_autoHeight)
        size.height = current.height;
    SetSize(size);
}

Core::C2DSize CTextDrawer::ComputeFittingSize()
{
    if (m_extentsDirty) {
        const std::string text = CasedText();
        IDrawSurface& scratch = GetScratchDrawSurface();
        scratch.Save();
        scratch.GetTransform().Scale(m_scale, m_scale);
        if (m_font)
            scratch.GetFont().SetFont(m_font.get());
        // Past the paint's budget the last size stays, measured again at a later change or paint.
        if (MeasureWithinBudget(scratch, text, m_extents))
            m_extentsDirty = false;
        scratch.Restore();
    }
    const double size[2] = {m_extents.width, m_extents.height};
    return RotatedTextBounds(size, m_format.angle);
}

void CTextDrawer::Draw(IDrawSurface& surface)
{
    if (m_stale)
        FitSizeToText();
    surface.Save();
    if (!m_transparent) {
        SetSourceColor(surface, m_backgroundColor, m_alpha);
        surface.Paint();
    }
    DrawText(surface);
    surface.Restore();
}

void CTextDrawer::DrawText(IDrawSurface& surface)
{
    SetSourceColor(surface, m_textColor, m_alpha);
    if (m_font)
        surface.GetFont().SetFont(m_font.get());
    const std::string text = CasedText();
    std::string drawn = text;
    bool shortened = false;
    if (m_fitMode != kFitNone) {
        // Widths as doubles: a text in a huge font is wider than int's range.
        const double available = GetSize().width;
        bool refused = false;
        auto fits = [&](const std::string& candidate) {
            Geometry::Rectangle<double> measured;
            refused = refused ||
                      !MeasureWithinBudget(surface, m_fitMode == kFitEllipsis ? candidate + "..." : candidate,
                                           measured);
            return refused || std::trunc(measured.width + 0.5) <= available;
        };
        Geometry::Rectangle<double> whole;
        if (!text.empty() && !MeasureWithinBudget(surface, text, whole))
            return;
        if (m_extentsDirty && !text.empty()) { // what a text that fits is placed by
            m_extents = whole;
            m_extentsDirty = false;
        }
        if (!text.empty() && available < std::ceil(whole.width)) {
            // The text of each length, shorter ones never wider: a binary search over the length
            // measures a few of them, where one character at a time measured (and shortened) the
            // whole text once per character.
            auto cut = [&](size_t length) {
                if (m_fitMode == kFitAbbreviate)
                    return std::string(CoreUtilities::ShortenText(text.c_str(), int(length), true).GetString());
                return CutAtCharacter(text, length);
            };
            size_t low = 0;
            size_t high = text.size() - 1;
            while (low < high) {
                const size_t middle = low + (high - low + 1) / 2;
                if (fits(cut(middle)))
                    low = middle;
                else
                    high = middle - 1;
            }
            if (refused)
                return;
            drawn = cut(low);
            shortened = true;
        }
        if (shortened && m_fitMode == kFitEllipsis)
            drawn += "...";
    }
    const Core::C2DSize size = GetSize();
    if (!shortened) {
        if (m_extentsDirty) {
            if (!MeasureWithinBudget(surface, text, m_extents))
                return;
            m_extentsDirty = false;
        }
        if (CTextLayoutBudget::Take(drawn.size()))
            DrawTextInRect(surface, drawn.c_str(), {0, 0, size.width, size.height}, m_format, &m_extents);
    } else if (CTextLayoutBudget::Take(2 * drawn.size())) { // measured, then shown
        DrawTextInRect(surface, drawn.c_str(), {0, 0, size.width, size.height}, m_format, nullptr);
    }
}

void CTextDrawer::DrawTextInRect(IDrawSurface& surface, const char* text, const Core::C2DRectangle& rect,
                                 const TextFormat& format, const Geometry::Rectangle<double>* extents)
{
    surface.Save();
    surface.GetTransform().Translate(rect.x, rect.y);
    double w = rect.width;
    double h = rect.height;
    Geometry::Rectangle<double> measured{};
    if (format.angle != 0) {
        const double a = format.angle * kPi / 180.0;
        const double c = std::fabs(std::cos(a));
        const double s = std::fabs(std::sin(a));
        if (std::fabs(c - s) < 1e-6) {
            // Diagonals: the box that fits is as wide as the rectangle's diagonal allows.
            measured = extents ? *extents : Extents(surface, text);
            w = h / c - measured.height;
            h = measured.height;
        } else {
            // The largest box that, turned by the angle, fits into the rectangle.
            const double d = 1.0 / (c * c - s * s);
            const double turnedWidth = (c * w - s * h) * d;
            const double turnedHeight = (c * h - s * w) * d;
            w = turnedWidth;
            h = turnedHeight;
        }
        const double n = std::fmod(format.angle + 360.0, 360.0);
        double x = 0, y = 0;
        if (n <= 90) {
            y = s * w;
        } else if (n <= 180) {
            x = c * w;
            y = rect.height;
        } else if (n <= 270) {
            x = rect.width;
            y = rect.height - s * w;
        } else {
            x = rect.width - c * w;
        }
        surface.GetTransform().Translate(x, y);
        surface.GetTransform().Rotate(-format.angle);
    }
    if (extents)
        measured = *extents;
    else if (format.angle == 0 || measured.width == 0)
        measured = Extents(surface, text);
    double y = (h - measured.height) * 0.5;
    if (format.verticalAlignment == 2)
        y = h - measured.height;
    else if (format.verticalAlignment == 0)
        y = 0;
    double x = (w - measured.width) * 0.5;
    if (format.horizontalAlignment == 0)
        x = 0;
    else if (format.horizontalAlignment == 2)
        x = w - measured.width;
    // The ink box lands at (x, y).
    surface.GetPath().NewPath();
    surface.GetPath().MoveTo(x - measured.x, y - measured.y);
    surface.ShowText(text);
    surface.Restore();
}

} // namespace Orlo::Graphics
