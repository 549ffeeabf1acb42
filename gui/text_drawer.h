#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/command.h"
#include "core/value_holders.h"
#include "graphics/drawing_values.h"
#include "graphics/fonts.h"
#include "graphics/graphics_base.h"

// One line of text drawn from a text value: font, colours, alignment, rotation, case and the
// fitting of long texts into the width. Painting thread (the GUI thread) only.
namespace Orlo::Graphics {

// What the text drawers of one paint may lay out, in bytes: each measuring and each drawing of a
// text costs its bytes, whatever the widget's area (2,000 one-pixel texts of 256 KiB held a paint
// for 45 s). Opened around a paint; a drawer whose text would pass an open budget lays nothing out
// and draws no text. None open: no limit. Budgets nest, each counting what runs inside it.
// Painting thread only.
class CTextLayoutBudget
{
public:
    explicit CTextLayoutBudget(int64_t bytes);
    ~CTextLayoutBudget();
    CTextLayoutBudget(const CTextLayoutBudget&) = delete;
    CTextLayoutBudget& operator=(const CTextLayoutBudget&) = delete;

    // Whether a text was refused while it was open.
    bool IsSpent() const { return m_spent; }
    // Whether one is open on this thread (a paint's or a load's).
    static bool IsOpen();
    int64_t GetLimit() const { return m_limit; }
    // Takes bytes from every open budget; false, taking nothing, when one has not that much left.
    static bool Take(size_t bytes);

private:
    CTextLayoutBudget* m_outer;
    int64_t m_limit;
    int64_t m_left;
    bool m_spent = false;
};

class CTextDrawer : public C2DGraphicsBase
{
public:
    // Alignments: 0 top/left, 1 centre, 2 bottom/right. The angle turns the text counter-clockwise.
    struct TextFormat
    {
        uint8_t flags = 1; // bit 0 single line, bit 1 word break; the drawer always draws one line
        int32_t verticalAlignment = 1;
        int32_t horizontalAlignment = 1;
        double angle = 0.0;
    };
    enum EFitMode : int32_t
    {
        kFitNone = 0,
        kFitCut = 1,
        kFitEllipsis = 2,
        kFitAbbreviate = 3,
    };
    enum ETextCase : int32_t
    {
        kCaseAsWritten = 0,
        kCaseLower = 1,
        kCaseUpper = 2,
    };

    // The bytes of a text laid out, drawn and measured: a line of more is wider than any window.
    static constexpr size_t kMaxLineBytes = 256 * 1024;

    // The text source must outlive the drawer. autoSize makes both dimensions follow the text.
    CTextDrawer(Core::TIConstValue<const char*>& text, bool autoSize);
    ~CTextDrawer() override;

    const Core::CColor& GetTextColor() const { return m_textColor; }
    void SetTextColor(const Core::CColor& color);
    const Core::CColor& GetBackgroundColor() const { return m_backgroundColor; }
    void SetBackgroundColor(const Core::CColor& color);
    void SetTransparent(bool transparent);
    bool IsTransparentBackground() const { return m_transparent; }
    IFont& GetFont() { return *m_font; }
    void SetFont(const IFont& font); // keeps a clone
    const TextFormat& GetTextFormat() const { return m_format; }
    void SetTextFormat(const TextFormat& format);
    int GetFitMode() const { return m_fitMode; }
    void SetFitMode(int mode);
    int GetTextCase() const { return m_textCase; }
    void SetTextCase(int textCase); // refits at the next text, font, format or scale change
    void SetAutoSize(bool width, bool height);
    void SetAutoSizeBoth(bool autoSize) { SetAutoSize(autoSize, autoSize); }
    // Measures the text (within the open budget) and takes its size in the automatic dimensions;
    // past the budget the drawer stays stale, fitted again at the next paint.
    void FitSizeToText();
    // A drawer made within a text budget (a skin's load or paint) whose text changes outside one is
    // not measured then (a timer that wrote 256 KiB to 4,000 texts measured a gigabyte in one turn):
    // it is stale until the next paint, which fits the stale drawers of its thread within its budget
    // through this, oldest first, before it draws (a stale drawer that is drawn first fits itself).
    // Drawers made outside any budget (a dialog's, laid out before its first paint) fit at once.
    static void FitStaleTexts();
    bool IsStale() const { return m_stale; }
    // The text's extents plus 3 each way, turned by the angle.
    Core::C2DSize ComputeFittingSize();

    // I2DDrawer: the whole rectangle takes the mouse.
    void Draw(IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    // Only a transparent drawer draws translucently itself.
    bool SetOpacity(double opacity) override;

    // I2DGraphics
    bool IsTransparent(IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return m_transparent;
    }
    void SetScale(double factor) override;
    double GetScale() const { return m_scale; }

    // Draws text with its ink box placed in rect by the format; extents null measures the text.
    static void DrawTextInRect(IDrawSurface& surface, const char* text, const Core::C2DRectangle& rect,
                               const TextFormat& format, const Geometry::Rectangle<double>* extents);

private:
    void OnTextChanged();
    void MarkStale();
    void DropStale();
    std::string CasedText() const;
    // The text and its fitting, within the paint's text budget.
    void DrawText(IDrawSurface& surface);

    Core::TIConstValue<const char*>& m_text;
    std::unique_ptr<IFont> m_font;
    TextFormat m_format;
    Core::CColor m_textColor;
    Core::CColor m_backgroundColor;
    bool m_transparent = false;
    bool m_autoWidth;
    bool m_autoHeight;
    int m_fitMode = kFitNone;
    int m_textCase = kCaseAsWritten;
    Core::TCommand<CTextDrawer> m_textCommand{this, &CTextDrawer::OnTextChanged};
    double m_alpha = 1.0;
    double m_scale = 1.0;
    Geometry::Rectangle<double> m_extents;
    bool m_extentsDirty = true;
    const bool m_fitAtPaint = CTextLayoutBudget::IsOpen();
    bool m_stale = false;
    std::list<CTextDrawer*>::iterator m_staleEntry;
};

} // namespace Orlo::Graphics
