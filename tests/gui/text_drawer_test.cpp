#include "gui/text_drawer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cairo.h"
#include "core/value_holders.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/cairo_surface.h"
#include "gui/light_widgets.h"
#include "gui/window_layer.h"

using namespace Orlo;
using namespace Orlo::Graphics;
using Core::C2DRectangle;
using Core::C2DSize;

namespace {

Geometry::Rectangle<double> InkExtents(const char* text)
{
    CDIBBitmap bitmap({4, 4}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    surface->GetFont().SetFont(GetDefaultSystemFont());
    return surface->GetFont().GetTextExtents(text, 0);
}

// Black text on white, drawn into a bitmap of the drawer's size; the box of the dark pixels.
struct CInk
{
    int left = -1, top = -1, right = -1, bottom = -1; // right and bottom inclusive
};

CInk DrawAndFindInk(CTextDrawer& drawer, CDIBBitmap* keep = nullptr)
{
    drawer.SetBackgroundColor({255, 255, 255});
    drawer.SetTextColor({0, 0, 0});
    const C2DSize size = drawer.GetSize();
    CDIBBitmap local(size, 32);
    CDIBBitmap& bitmap = keep ? *keep : local;
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    drawer.Draw(*surface);
    surface->Flush();
    CInk ink;
    const auto* bits = static_cast<const uint32_t*>(bitmap.GetBits());
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            if ((bits[size_t(y) * size_t(size.width) + size_t(x)] & 0xFF) > 128)
                continue;
            if (ink.left < 0 || x < ink.left)
                ink.left = x;
            if (ink.top < 0)
                ink.top = y;
            ink.right = std::max(ink.right, x);
            ink.bottom = y;
        }
    }
    return ink;
}

// A cairo surface over an image that counts the bytes of text measured on it and keeps the texts
// shown.
class CLayoutCountingSurface final : public CairoDrawSurface
{
public:
    CLayoutCountingSurface(int width, int height)
        : CLayoutCountingSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height))
    {
    }
    ~CLayoutCountingSurface() override { cairo_surface_destroy(m_image); }

    Geometry::Rectangle<double> GetTextExtents(const char* text, int mode) override
    {
        laidOut += std::strlen(text);
        return CairoDrawSurface::GetTextExtents(text, mode);
    }
    void ShowText(const char* text) override
    {
        laidOut += std::strlen(text);
        shown.emplace_back(text);
        CairoDrawSurface::ShowText(text);
    }

    size_t laidOut = 0;
    std::vector<std::string> shown;

private:
    explicit CLayoutCountingSurface(cairo_surface_t* image)
        : CLayoutCountingSurface(image, cairo_create(image))
    {
    }
    CLayoutCountingSurface(cairo_surface_t* image, cairo_t* context)
        : CairoDrawSurface(context), m_image(image)
    {
        cairo_destroy(context); // the surface holds its own reference
    }

    cairo_surface_t* m_image;
};

class CCounter final : public Core::ICommand
{
public:
    void Execute() override { ++count; }
    int count = 0;
};

class CRedrawCounter final : public Core::TIArgCommand<const C2DRectangle&>
{
public:
    void Execute(const C2DRectangle&) override { ++count; }
    int count = 0;
};

} // namespace

TEST(TextDrawer, AutoSizeFollowsTheTextPlusThreeEachWay)
{
    DataModel::CCaptureText text("abc");
    CTextDrawer drawer(text, true);
    const auto abc = InkExtents("abc");
    EXPECT_EQ(drawer.GetSize(), C2DSize(RoundToInt(abc.width + 3), RoundToInt(abc.height + 3)));

    CCounter resized;
    drawer.GetSizeChangedEvent()->Connect(&resized);
    text.SetValue("a much longer text");
    const auto longer = InkExtents("a much longer text");
    EXPECT_EQ(drawer.GetSize().width, RoundToInt(longer.width + 3));
    EXPECT_EQ(resized.count, 1);

    text.SetValue("");
    EXPECT_EQ(drawer.GetSize(), C2DSize(3, 3)); // an empty text measures as zero

    // Width only: the height the owner set stays.
    drawer.SetAutoSize(true, false);
    drawer.SetSize({drawer.GetSize().width, 40});
    text.SetValue("abc");
    EXPECT_EQ(drawer.GetSize(), C2DSize(RoundToInt(abc.width + 3), 40));
    drawer.GetSizeChangedEvent()->Disconnect(&resized);

    // A quarter turn swaps the fitting size.
    CTextDrawer::TextFormat turned;
    turned.angle = 90;
    const C2DSize flat = drawer.ComputeFittingSize();
    drawer.SetTextFormat(turned);
    EXPECT_EQ(drawer.ComputeFittingSize(), C2DSize(flat.height, flat.width));
}

// A drawer made within a budget (a skin's load) whose text changes outside a paint or a load is not
// measured then: it keeps its size and is stale until a paint fits the stale drawers within its
// budget, oldest first (those past it wait for a later paint), or draws it. One made outside any
// budget (a dialog's) fits at once.
TEST(TextDrawer, ATextChangedOutsideAPaintIsFittedAtTheNextPaint)
{
    const std::string long64k(64 * 1024, 'i');
    DataModel::CCaptureText text("abc");
    std::vector<std::unique_ptr<CTextDrawer>> drawers;
    std::unique_ptr<CTextDrawer> fixed;
    {
        const CTextLayoutBudget load(1 << 20);
        for (int i = 0; i < 3; ++i)
            drawers.push_back(std::make_unique<CTextDrawer>(text, true));
        fixed = std::make_unique<CTextDrawer>(text, false);
    }
    CTextDrawer dialogs(text, true);
    const C2DSize abc = drawers[0]->GetSize();
    CCounter resized;
    drawers[0]->GetSizeChangedEvent()->Connect(&resized);
    text.SetValue(long64k.c_str());
    EXPECT_EQ(resized.count, 0);
    EXPECT_EQ(drawers[0]->GetSize(), abc);
    EXPECT_TRUE(drawers[0]->IsStale());
    EXPECT_FALSE(fixed->IsStale()); // nothing to fit
    EXPECT_FALSE(dialogs.IsStale());
    EXPECT_GT(dialogs.GetSize().width, abc.width);

    // Room for one measuring a paint.
    for (int paint = 1; paint <= 2; ++paint) {
        const CTextLayoutBudget budget(long64k.size() + 10);
        CTextDrawer::FitStaleTexts();
        EXPECT_TRUE(budget.IsSpent());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(drawers[size_t(i)]->IsStale(), i >= paint) << paint << " " << i;
    }
    EXPECT_EQ(resized.count, 1);
    EXPECT_GT(drawers[0]->GetSize().width, abc.width);
    drawers[0]->GetSizeChangedEvent()->Disconnect(&resized);

    // Drawn first, a stale drawer fits itself; one that goes leaves no trace.
    CDIBBitmap bitmap({4, 4}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    drawers[2]->Draw(*surface);
    EXPECT_FALSE(drawers[2]->IsStale());
    EXPECT_EQ(drawers[2]->GetSize(), drawers[0]->GetSize());
    text.SetValue("abc");
    drawers.erase(drawers.begin());
    CTextDrawer::FitStaleTexts();
    EXPECT_EQ(drawers[0]->GetSize(), abc);
}

TEST(TextDrawer, FitsAndAnnouncesItsSizeAtEachChange)
{
    // Every font and text change fits the size at once and announces it, before anything
    // reads the size.
    DataModel::CCaptureText text("abc");
    CTextDrawer drawer(text, true);
    CCounter resized;
    drawer.GetSizeChangedEvent()->Connect(&resized);
    std::unique_ptr<IFont> big(GetDefaultSystemFont()->Clone());
    big->GetDescription().SetHeight(big->GetDescription().GetHeight() * 2, 1);
    drawer.SetFont(*big);
    EXPECT_EQ(resized.count, 1);
    const C2DSize fitted = drawer.ComputeFittingSize();
    EXPECT_EQ(drawer.GetSize(), fitted);
    EXPECT_GT(fitted.height, InkExtents("abc").height + 3); // not the default font
    text.SetValue("abcabc");
    EXPECT_EQ(resized.count, 2);
    drawer.GetSizeChangedEvent()->Disconnect(&resized);

    // A given size is kept until the next change.
    CTextDrawer given(text, true);
    given.SetSize({7, 9});
    EXPECT_EQ(given.GetSize(), C2DSize(7, 9));
}

TEST(TextDrawer, SettersThatChangeNothingAskForNoRedraw)
{
    DataModel::CCaptureText text("abc");
    CTextDrawer drawer(text, false);
    CRedrawCounter redraws;
    drawer.GetRedrawEvent().Connect(&redraws);
    drawer.SetTextColor({0, 0, 0});
    drawer.SetBackgroundColor({0, 0, 0});
    drawer.SetTransparent(false);
    drawer.SetFitMode(0);
    drawer.SetTextCase(0);
    EXPECT_EQ(redraws.count, 0);
    drawer.SetTextColor({1, 2, 3});
    drawer.SetTextCase(2);
    EXPECT_EQ(redraws.count, 2);
    drawer.GetRedrawEvent().Disconnect(&redraws);

    // Only a transparent drawer applies an opacity itself.
    EXPECT_FALSE(drawer.SetOpacity(0.5));
    drawer.SetTransparent(true);
    EXPECT_TRUE(drawer.SetOpacity(0.5));
}

TEST(TextDrawer, AlignmentPlacesTheInkBox)
{
    DataModel::CCaptureText text("Hxg");
    CTextDrawer drawer(text, false);
    drawer.SetSize({80, 40});
    const auto extents = InkExtents("Hxg");
    const int inkWidth = int(extents.width);
    struct Case
    {
        int horizontal, vertical;
        int left, top; // expected ink corner, within a pixel
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {2, 2, 80 - inkWidth, 40 - int(extents.height)},
        {1, 1, (80 - inkWidth) / 2, (40 - int(extents.height)) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << "," << c.vertical);
        CTextDrawer::TextFormat format;
        format.horizontalAlignment = c.horizontal;
        format.verticalAlignment = c.vertical;
        drawer.SetTextFormat(format);
        const CInk ink = DrawAndFindInk(drawer);
        EXPECT_NEAR(ink.top, c.top, 1);
        if (c.horizontal == 2) // the measured width is the advance, which ends a little after the ink
            EXPECT_NEAR(ink.right, 79, 2);
        else
            EXPECT_NEAR(ink.left, c.left, 1);
    }
}

TEST(TextDrawer, LongTextsAreCutToFitTheWidth)
{
    DataModel::CCaptureText text("abcdefghijklmnop");
    CTextDrawer drawer(text, false);
    const int fullWidth = int(InkExtents("abcdefghijklmnop").width);
    drawer.SetSize({fullWidth / 2, 30});
    CTextDrawer::TextFormat left;
    left.horizontalAlignment = 0;
    drawer.SetTextFormat(left);

    const CInk whole = DrawAndFindInk(drawer); // mode 0: clipped by the drawer
    EXPECT_GE(whole.right, fullWidth / 2 - 2);
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        drawer.SetFitMode(mode);
        const CInk ink = DrawAndFindInk(drawer);
        EXPECT_LT(ink.right, fullWidth / 2 - 1); // the cut text fits with room to spare
        EXPECT_GE(ink.right, 0);                 // and something is drawn
    }
    // A text that fits is drawn unchanged.
    drawer.SetFitMode(2);
    drawer.SetSize({fullWidth + 10, 30});
    EXPECT_NEAR(DrawAndFindInk(drawer).right, fullWidth - 1, 2);
}

// Alignments, case, rotation and fitting side by side, compared with a golden picture.
TEST(TextDrawer, ThePictureOfItsSettings)
{
    const char* data = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    DataModel::CCaptureText text("Pellow Wah");
    CDIBBitmap picture({240, 120}, 32);
    std::unique_ptr<IDrawSurface> surface(picture.CreateDrawSurface());
    struct Cell
    {
        C2DRectangle rect;
        int horizontal, vertical, textCase, fit;
        double angle;
    };
    const Cell cells[] = {
        {{0, 0, 120, 30}, 0, 0, 0, 0, 0},   {{120, 0, 120, 30}, 2, 2, 2, 0, 0},
        {{0, 30, 40, 30}, 0, 1, 0, 2, 0},   {{40, 30, 40, 30}, 0, 1, 1, 1, 0},
        {{80, 30, 40, 30}, 0, 1, 0, 3, 0},  {{120, 30, 120, 30}, 1, 1, 0, 0, 0},
        {{0, 60, 30, 60}, 1, 1, 0, 0, 90},  {{30, 60, 90, 60}, 1, 1, 0, 0, 30},
        {{120, 60, 60, 60}, 1, 1, 0, 0, 45}, {{180, 60, 60, 60}, 1, 1, 0, 0, 200},
    };
    for (const Cell& cell : cells) {
        CTextDrawer drawer(text, false);
        drawer.SetSize({cell.rect.width, cell.rect.height});
        drawer.SetBackgroundColor({uint8_t(cell.rect.x), 200, uint8_t(cell.rect.y * 2)});
        CTextDrawer::TextFormat format;
        format.horizontalAlignment = cell.horizontal;
        format.verticalAlignment = cell.vertical;
        format.angle = cell.angle;
        drawer.SetTextFormat(format);
        drawer.SetTextCase(cell.textCase);
        drawer.SetFitMode(cell.fit);
        surface->Save();
        surface->GetTransform().Translate(cell.rect.x, cell.rect.y);
        surface->GetPath().NewPath();
        surface->GetPath().Rectangle(0, 0, cell.rect.width, cell.rect.height);
        surface->Clip();
        drawer.Draw(*surface);
        surface->Restore();
    }
    surface->Flush();
    const std::string golden = std::string(data) + "/gui/text_drawer.png";
    if (std::getenv("ORLO_WRITE_GOLDEN")) {
        ASSERT_TRUE(WriteBitmapToPNG(picture, golden.c_str()));
    }
    cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(expected), 240);
    const auto* bits = static_cast<const uint8_t*>(picture.GetBits());
    int differing = -1;
    for (int y = 0; y < 120 && differing < 0; ++y) {
        if (std::memcmp(cairo_image_surface_get_data(expected) + y * cairo_image_surface_get_stride(expected),
                        bits + y * 240 * 4, 240 * 4) != 0)
            differing = y;
    }
    cairo_surface_destroy(expected);
    EXPECT_EQ(differing, -1);
}

TEST(TextLightWidget, TakesTheSystemColoursAndSizesItselfWhenAsked)
{
    GUI::LightWidgets::CTextLightWidget label(true, true);
    EXPECT_TRUE(label.IsTransparent());
    label.GetText().SetValue("abc");
    const auto abc = InkExtents("abc");
    EXPECT_EQ(label.GetSize(), C2DSize(RoundToInt(abc.width + 3), RoundToInt(abc.height + 3)));

    GUI::LightWidgets::CTextLightWidget box(false, false);
    box.SetSize({30, 12});
    box.GetText().SetValue("a long text that would not fit");
    EXPECT_EQ(box.GetSize(), C2DSize(30, 12));
    EXPECT_FALSE(box.IsTransparent());
    const GUI::CSystemColor window = GUI::GetSystemColor(3);
    EXPECT_EQ(box.GetTextDrawer().GetBackgroundColor(), Core::CColor(window.red, window.green, window.blue));
    CDIBBitmap bitmap({30, 12}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    box.GetRecursiveGraphics().Draw(*surface);
    surface->Flush();
    const uint32_t corner = static_cast<const uint32_t*>(bitmap.GetBits())[0];
    EXPECT_EQ(corner & 0xFFFFFF, (uint32_t(window.red) << 16) | (uint32_t(window.green) << 8) | window.blue);
}

// A text about as wide as int's range (a long text in a huge font), turned a little, has a
// bounding box past that range: its size saturates instead of converting out of range.
TEST(TextDrawer, AHugeTurnedTextSaturatesItsSize)
{
    DataModel::CCaptureText text(std::string(300000, 'W').c_str());
    std::unique_ptr<IFont> huge(GetDefaultSystemFont()->Clone());
    huge->GetDescription().SetHeight(16384, 1);
    CTextDrawer drawer(text, true);
    drawer.SetFont(*huge);
    CTextDrawer::TextFormat turned;
    turned.angle = 0.001;
    drawer.SetTextFormat(turned);
    EXPECT_EQ(drawer.GetSize().width, std::numeric_limits<int>::max());
}

// Only the start of a text longer than a line can show is laid out, never cut inside a
// character: a string of 64 MiB took 2 GB and 14 s of the GUI thread in a text field.
TEST(TextDrawer, OnlyTheStartOfAHugeTextIsLaidOut)
{
    const size_t bound = CTextDrawer::kMaxLineBytes;
    DataModel::CCaptureText atBound(std::string(bound, 'i').c_str());
    DataModel::CCaptureText huge(std::string(4 * bound, 'i').c_str());
    // A two-byte character across the bound is left out whole.
    DataModel::CCaptureText split((std::string(bound - 1, 'i') + "\xC3\xA9" + std::string(bound, 'i')).c_str());
    DataModel::CCaptureText below(std::string(bound - 1, 'i').c_str());
    CTextDrawer atBoundDrawer(atBound, true), hugeDrawer(huge, true), splitDrawer(split, true),
        belowDrawer(below, true);
    EXPECT_EQ(hugeDrawer.GetSize(), atBoundDrawer.GetSize());
    EXPECT_EQ(splitDrawer.GetSize(), belowDrawer.GetSize());
    // A cased text is cut before its case changes.
    DataModel::CCaptureText upperAtBound(std::string(bound, 'I').c_str());
    CTextDrawer upperDrawer(upperAtBound, true);
    hugeDrawer.SetTextCase(CTextDrawer::kCaseUpper);
    huge.SetValue(std::string(4 * bound, 'i').c_str());
    EXPECT_EQ(hugeDrawer.GetSize(), upperDrawer.GetSize());
}

// A text in a huge font is wider than int's range: the fitting compares widths as doubles, so it is
// still cut and gets its "..." (converted to int, the width compared as fitting and the whole text
// was drawn).
TEST(TextDrawer, AFittedTextWiderThanIntsRangeIsCut)
{
    DataModel::CCaptureText text(std::string(CTextDrawer::kMaxLineBytes, 'W').c_str());
    std::unique_ptr<IFont> huge(GetDefaultSystemFont()->Clone());
    huge->GetDescription().SetHeight(16384, 1);
    CTextDrawer drawer(text, false);
    drawer.SetFont(*huge);
    drawer.SetSize({200, 100});
    drawer.SetFitMode(CTextDrawer::kFitEllipsis);
    CLayoutCountingSurface surface(200, 100);
    drawer.Draw(surface);
    ASSERT_EQ(surface.shown.size(), 1u);
    EXPECT_LT(surface.shown[0].size(), 16u);
    EXPECT_TRUE(surface.shown[0].ends_with("...")) << surface.shown[0];
}

// One paint lays out at most its budget of text bytes, counting every measuring and drawing, however
// small the widgets: the drawers past it draw no text and the budget says it was spent. Without a
// budget nothing is refused.
TEST(TextDrawer, APaintLaysOutTextWithinItsBudget)
{
    const std::string long64k(64 * 1024, 'i');
    DataModel::CCaptureText text(long64k.c_str());
    std::vector<std::unique_ptr<CTextDrawer>> drawers;
    for (int i = 0; i < 40; ++i) {
        drawers.push_back(std::make_unique<CTextDrawer>(text, false));
        drawers.back()->SetSize({1, 1});
        drawers.back()->SetFitMode(i % 2 ? CTextDrawer::kFitEllipsis : CTextDrawer::kFitNone);
    }
    const size_t limit = 1 << 20;
    CLayoutCountingSurface surface(4, 4);
    {
        const CTextLayoutBudget budget(limit);
        for (const auto& drawer : drawers)
            drawer->Draw(surface);
        EXPECT_TRUE(budget.IsSpent());
    }
    EXPECT_LE(surface.laidOut, limit);
    EXPECT_GT(surface.laidOut, limit / 2);
    EXPECT_FALSE(surface.shown.empty());

    // A budget nested in another counts in both.
    surface.laidOut = 0;
    {
        const CTextLayoutBudget outer(limit);
        {
            const CTextLayoutBudget inner(limit / 4);
            drawers[0]->Draw(surface);
            drawers[2]->Draw(surface);
            EXPECT_FALSE(inner.IsSpent());
        }
        EXPECT_TRUE(CTextLayoutBudget::Take(limit - surface.laidOut));
        EXPECT_FALSE(CTextLayoutBudget::Take(1));
        EXPECT_TRUE(outer.IsSpent());
    }
    EXPECT_TRUE(CTextLayoutBudget::Take(SIZE_MAX));
}
