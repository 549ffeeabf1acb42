#include "gui/light_widget.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_share.h"
#include "core/message_log.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/resources_manager.h"
#include "gui/drawing_routines.h"
#include "gui/light_widget_adapter.h"
#include "gui/light_widgets.h"
#include "gui/ole_drag_drop.h"
#include "gui_test_helpers.h"
#include "light_test_helpers.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;
using LightWidgets::CGraphicsLightWidget;
using TestHelpers::CFakeKey;
using TestHelpers::CFakeMouse;
using TestHelpers::CFlatGraphics;
using TestHelpers::CTestLight;
using TestHelpers::NearPixel;

namespace {

// Counts the notifications of one provider while it lives.
class CCounter final : public Core::ICommand
{
public:
    explicit CCounter(Core::IEventProvider& provider) : m_provider(provider) { provider.Connect(this); }
    ~CCounter() override { m_provider.Disconnect(this); }
    void Execute() override { ++count; }
    int count = 0;

private:
    Core::IEventProvider& m_provider;
};

class CAreaLog final : public Core::TIArgCommand<const C2DRectangle&>
{
public:
    explicit CAreaLog(Core::TIArgEventProvider<const C2DRectangle&>& provider) : m_provider(provider)
    {
        provider.Connect(this);
    }
    ~CAreaLog() override { m_provider.Disconnect(this); }
    void Execute(const C2DRectangle& area) override { areas.push_back(area); }
    std::vector<C2DRectangle> areas;

private:
    Core::TIArgEventProvider<const C2DRectangle&>& m_provider;
};

} // namespace

// --- Tree and state, without a host ---

TEST(LightWidget, StartsVisibleEnabledSensitiveOpaqueAndNormal)
{
    CTestLight widget("w", nullptr, {0, 0, 10, 10});
    widget.SetPosition({});
    EXPECT_TRUE(widget.IsVisible());
    EXPECT_TRUE(widget.IsEnabled());
    EXPECT_TRUE(widget.IsMouseSensitive());
    EXPECT_TRUE(widget.GetAcceptFocus());
    EXPECT_FLOAT_EQ(widget.GetOpacity(), 1.0f);
    EXPECT_EQ(widget.GetDrawMode(), 2);
    EXPECT_EQ(widget.GetWidgetStateValue().GetValue(), IWidgetBase::kNormal);
    EXPECT_FALSE(widget.IsBuffered());
    EXPECT_FALSE(widget.IsTransparent());
    ASSERT_NE(widget.GetCursor(), nullptr);
    EXPECT_EQ(widget.GetCursor()->GetHandle(), GetSystemCursor(0));
    EXPECT_EQ(widget.GetHost(), nullptr);
    EXPECT_EQ(widget.GetParentWidget(), nullptr);
    EXPECT_FALSE(widget.IsShown()); // shown only inside a host

    widget.SetEnabled(false);
    EXPECT_EQ(widget.GetWidgetStateValue().GetValue(), IWidgetBase::kDisabled);
    widget.SetEnabled(true);
    EXPECT_EQ(widget.GetWidgetStateValue().GetValue(), IWidgetBase::kNormal);

    // Translucency or another draw mode make even an opaque graphics transparent.
    widget.SetOpacity(0.5f);
    EXPECT_TRUE(widget.IsTransparent());
    widget.SetOpacity(1.5f);
    EXPECT_FLOAT_EQ(widget.GetOpacity(), 1.0f);
    // No number is no opacity: kept, unheard (stored, it drew as opaque).
    widget.SetOpacity(0.5f);
    CCounter opacityChanged(widget.GetOpacityChangedEvent());
    widget.SetOpacity(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(widget.GetOpacity(), 0.5f);
    EXPECT_EQ(opacityChanged.count, 0);
    widget.SetDrawMode(1);
    EXPECT_TRUE(widget.IsTransparent());

    // Focus needs a host.
    widget.SetFocus(true);
    EXPECT_FALSE(widget.HasFocus());
}

TEST(LightWidget, ChildrenKeepOneRecordInDrawingOrder)
{
    CTestLight parent("p", nullptr, {0, 0, 100, 100});
    auto* a = new CTestLight("a", nullptr, {0, 0, 10, 10});
    auto* b = new CTestLight("b", nullptr, {0, 0, 10, 10});
    CTestLight c("c", nullptr, {0, 0, 10, 10});
    auto order = [&parent] {
        std::string names;
        std::unique_ptr<Containers::I2WaysIterator<ILightWidget>> it(parent.CreateChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            names += it->GetValue() == &parent ? "?" : std::to_string(it->GetValue()->GetSize().width);
        return names;
    };
    a->SetSize({1, 1});
    b->SetSize({2, 2});
    c.SetSize({3, 3});
    parent.AddChild(a, 1, nullptr);
    parent.AddChild(b, 1, nullptr);
    parent.AddChild(&c, 1, a); // right behind a
    EXPECT_EQ(order(), "132");
    parent.AddChild(&c, 0, nullptr); // the same child again: only the ownership changes
    EXPECT_EQ(order(), "132");
    EXPECT_EQ(c.GetParent(), &parent);

    a->BringToFront();
    EXPECT_EQ(order(), "321");
    parent.BringToFront(); // no parent: nothing
    EXPECT_EQ(parent.RemoveChild(&c), 0); // borrowed
    EXPECT_EQ(c.GetParent(), nullptr);
    EXPECT_EQ(order(), "21");
    EXPECT_EQ(parent.RemoveChild(&c), 0); // no child any more
    c.SetParent(&parent, 0, &parent);     // the parent itself to follow: first
    EXPECT_EQ(order(), "321");
    c.SetParent(nullptr, 0, nullptr);

    // Walking backwards gives the topmost first.
    std::unique_ptr<Containers::I2WaysIterator<ILightWidget>> it(parent.CreateChildIterator());
    it->Last();
    EXPECT_EQ(it->GetValue(), a);
    it->Previous();
    EXPECT_EQ(it->GetValue(), b);
    it->Previous();
    EXPECT_TRUE(it->IsDone());

    // A widget never goes under itself or one of its own descendants.
    b->AddChild(&parent, 0, nullptr);
    parent.SetParent(b, 0, nullptr);
    EXPECT_EQ(parent.GetParent(), nullptr);
    EXPECT_EQ(b->GetChildCount(), 0u);

    const int ownership = parent.RemoveChild(a);
    EXPECT_EQ(ownership, 1); // the caller owns it now
    EXPECT_EQ(a->GetParent(), nullptr);
    delete a;
}

TEST(LightWidget, InvalidationClimbsClippedByEveryParent)
{
    CTestLight parent("p", nullptr, {0, 0, 100, 100});
    auto* child = new CTestLight("c", nullptr, {90, 80, 20, 30});
    parent.AddChild(child, 1, nullptr);
    CAreaLog parentAreas(parent.GetRedrawAreaEvent());
    CAreaLog childAreas(child->GetRedrawAreaEvent());

    child->Invalidate({0, 0, 20, 30});
    ASSERT_EQ(parentAreas.areas.size(), 1u);
    EXPECT_EQ(parentAreas.areas[0], C2DRectangle(90, 80, 10, 20));
    EXPECT_EQ(childAreas.areas.size(), 1u);

    child->Invalidate({0, 0, 0, 5}); // no width: nothing at all
    EXPECT_EQ(childAreas.areas.size(), 1u);

    // Hiding invalidates the area in the parent, not the widget's own events.
    child->SetVisible(false);
    EXPECT_EQ(parentAreas.areas.size(), 2u);
    EXPECT_EQ(childAreas.areas.size(), 1u);
    // A hidden widget notifies its own events but passes nothing up.
    child->Invalidate({0, 0, 5, 5});
    EXPECT_EQ(childAreas.areas.size(), 2u);
    EXPECT_EQ(parentAreas.areas.size(), 2u);

    // Moving invalidates the old and the new place; the same place notifies nothing.
    child->SetVisible(true);
    CCounter moved(child->GetSecondTreeEvent());
    const size_t before = parentAreas.areas.size();
    child->SetPosition({0, 0});
    EXPECT_EQ(parentAreas.areas.size(), before + 2);
    EXPECT_EQ(moved.count, 1);
    child->SetPosition({0, 0});
    child->Move({0, 0});
    EXPECT_EQ(moved.count, 1);

    // A graphics size change invalidates the old and the new area and notifies the widget.
    CCounter resized(*child->GetSizeChangedEvent());
    child->SetSize({40, 40});
    EXPECT_EQ(resized.count, 1);
    EXPECT_EQ(child->GetGraphics()->GetSize(), C2DSize(40, 40));
}

TEST(LightWidget, LightTargetsUpdateStateAndNotifyTheRightEvents)
{
    CTestLight widget("w", nullptr, {0, 0, 10, 10});
    CCounter overChanged(widget.GetMouseOverChangedEvent());
    int buttons = 0;
    struct CButtons final : Core::TIArgCommand<const IMouseEvent&>
    {
        int& count;
        explicit CButtons(int& c) : count(c) {}
        void Execute(const IMouseEvent&) override { ++count; }
    } buttonListener(buttons);
    widget.GetMouseButtonEvent().Connect(&buttonListener);

    IMouseTarget& mouse = widget.GetMouseTarget();
    mouse.OnMouseEnter(CFakeMouse(1, 1));
    EXPECT_TRUE(widget.IsMouseOver());
    EXPECT_EQ(widget.GetWidgetStateValue().GetValue(), IWidgetBase::kMouseOver);
    EXPECT_EQ(overChanged.count, 1);
    mouse.OnRightClick(CFakeMouse(1, 1));
    EXPECT_EQ(buttons, 0); // right clicks reach only the handler and the any event
    mouse.OnLeftClick(CFakeMouse(1, 1));
    EXPECT_EQ(buttons, 1);
    mouse.OnMouseLeave(CFakeMouse(20, 1));
    EXPECT_FALSE(widget.IsMouseOver());
    EXPECT_EQ(widget.GetWidgetStateValue().GetValue(), IWidgetBase::kNormal);
    EXPECT_EQ(overChanged.count, 2);
    widget.GetMouseButtonEvent().Disconnect(&buttonListener);
}

namespace {
class COnlyKey final : public IKeyEventFilter
{
public:
    explicit COnlyKey(Keys::EVirtualKey key) : m_key(key) {}
    bool AcceptsKeyEvent(const IKeyEvent& e) const override { return e.GetKeyCode() == m_key; }

private:
    Keys::EVirtualKey m_key;
};

class CKeyCounter final : public Core::TIArgCommand<const IKeyEvent&>
{
public:
    void Execute(const IKeyEvent&) override { ++count; }
    int count = 0;
};
} // namespace

TEST(LightWidget, WantsTheKeysItsListenersFilterFor)
{
    CTestLight widget("w", nullptr, {0, 0, 10, 10});
    COnlyKey enter(Keys::kEnter);
    CKeyCounter listener;
    widget.GetKeyDownEvent(&enter)->Connect(&listener);
    IKeyboardTarget& keys = widget.GetKeyboardTarget();
    EXPECT_TRUE(keys.WantsKey(CFakeKey(Keys::kEnter)));
    EXPECT_FALSE(keys.WantsKey(CFakeKey(Keys::kSpace)));
    keys.OnKeyDown(CFakeKey(Keys::kEnter));
    keys.OnKeyDown(CFakeKey(Keys::kSpace));
    EXPECT_EQ(listener.count, 1);
    widget.GetKeyDownEvent(&enter)->Disconnect(&listener);
}

// --- Recursive drawing on a bitmap ---

namespace {

struct CCanvas
{
    explicit CCanvas(C2DSize size = {40, 40}) : bitmap(size, 32), surface(bitmap.CreateDrawSurface()) {}
    uint32_t Pixel(int x, int y)
    {
        surface->Flush();
        const auto* bits = static_cast<const uint32_t*>(bitmap.GetBits());
        return bits[size_t(y) * size_t(bitmap.GetSize().width) + size_t(x)];
    }
    Graphics::CDIBBitmap bitmap;
    std::unique_ptr<Graphics::IDrawSurface> surface;
};

} // namespace

TEST(LightWidgetDrawing, OpaqueChildrenAreCutOutOfTheParentsClip)
{
    CTestLight parent("p", nullptr, {0, 0, 40, 40}, 0, 0, 1);
    auto* opaque = new CTestLight("o", nullptr, {10, 10, 10, 10}, 1, 0, 0);
    auto* hidden = new CTestLight("h", nullptr, {25, 25, 10, 10}, 0, 1, 0);
    parent.AddChild(opaque, 1, nullptr);
    parent.AddChild(hidden, 1, nullptr);
    hidden->SetVisible(false);
    bool underOpaque = true, underHidden = false, elsewhere = false;
    parent.Flat().onDraw = [&](Graphics::IDrawSurface& s) {
        underOpaque = s.GetClipping().IsInClip(15, 15);
        underHidden = s.GetClipping().IsInClip(30, 30);
        elsewhere = s.GetClipping().IsInClip(5, 5);
    };
    CCanvas canvas;
    parent.GetRecursiveGraphics().Draw(*canvas.surface);
    EXPECT_FALSE(underOpaque);
    EXPECT_TRUE(underHidden); // a hidden child is neither drawn nor cut out
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(hidden->Flat().draws, 0);
    EXPECT_EQ(canvas.Pixel(15, 15) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(canvas.Pixel(30, 30) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(parent.GetBufferBitmap(), nullptr);
    // A hit on the hidden child still counts in the recursive graphics.
    parent.Flat().draws = 0;
    EXPECT_TRUE(parent.GetRecursiveGraphics().HitTest({30, 30}));
}

// A skin may size a widget up to int's range: its right edge passes that range without wrapping
// round to a rectangle that lies elsewhere.
TEST(LightWidgetDrawing, AChildReachingPastIntsRangeIsStillCutOutAndDrawn)
{
    const int kLimit = std::numeric_limits<int>::max();
    CTestLight parent("p", nullptr, {0, 0, 40, 40}, 0, 0, 1);
    auto* wide = new CTestLight("w", nullptr, {10, 10, kLimit, kLimit}, 1, 0, 0);
    parent.AddChild(wide, 1, nullptr);
    bool underWide = true;
    parent.Flat().onDraw = [&](Graphics::IDrawSurface& s) { underWide = s.GetClipping().IsInClip(15, 15); };
    CCanvas canvas;
    parent.GetRecursiveGraphics().Draw(*canvas.surface);
    EXPECT_FALSE(underWide);
    EXPECT_EQ(wide->Flat().draws, 1);
    EXPECT_EQ(canvas.Pixel(5, 5) & 0xFFFFFF, 0x0000FFu);
}

TEST(LightWidgetDrawing, TranslucencyGoesThroughABitmapOnlyWhenTheGraphicsCannotApplyIt)
{
    // Opacity 0 paints nothing, but the widget still answers hit tests.
    {
        CTestLight widget("w", nullptr, {0, 0, 10, 10}, 1, 0, 0);
        widget.SetOpacity(0.0f);
        CCanvas canvas;
        widget.GetRecursiveGraphics().Draw(*canvas.surface);
        EXPECT_EQ(widget.Flat().draws, 0);
        EXPECT_EQ(canvas.Pixel(5, 5), 0u);
        EXPECT_TRUE(widget.HitTest({5, 5}));
    }
    // A childless widget whose graphics applies alpha draws directly.
    {
        CTestLight widget("w", nullptr, {0, 0, 10, 10}, 1, 0, 0);
        widget.Flat().acceptsAlpha = true;
        widget.SetOpacity(0.5f);
        CCanvas canvas;
        widget.GetRecursiveGraphics().Draw(*canvas.surface);
        EXPECT_EQ(widget.GetBufferBitmap(), nullptr);
        EXPECT_NEAR(int((canvas.Pixel(5, 5) >> 24) & 0xFF), 128, 1);

        // With a child it composes through a bitmap, and the graphics draws opaque into it. The
        // bitmap served that paint only: nothing is kept.
        widget.AddChild(new CTestLight("c", nullptr, {0, 0, 2, 2}), 1, nullptr);
        CCanvas second;
        widget.GetRecursiveGraphics().Draw(*second.surface);
        EXPECT_EQ(widget.GetBufferBitmap(), nullptr);
        EXPECT_DOUBLE_EQ(widget.Flat().alpha, 1.0);
        EXPECT_NEAR(int((second.Pixel(5, 5) >> 24) & 0xFF), 128, 1);
    }
}

TEST(LightWidgetDrawing, ABufferedWidgetRedrawsItsBitmapOnlyAfterAnInvalidation)
{
    CTestLight widget("w", nullptr, {0, 0, 10, 10}, 0, 1, 0);
    widget.SetBuffered(true);
    CCanvas canvas;
    widget.GetRecursiveGraphics().Draw(*canvas.surface);
    widget.GetRecursiveGraphics().Draw(*canvas.surface);
    EXPECT_EQ(widget.Flat().draws, 1);
    EXPECT_EQ(canvas.Pixel(5, 5) & 0xFFFFFF, 0x00FF00u);
    widget.Invalidate({0, 0, 1, 1});
    widget.GetRecursiveGraphics().Draw(*canvas.surface);
    EXPECT_EQ(widget.Flat().draws, 2);
    widget.SetBuffered(false);
    EXPECT_EQ(widget.GetBufferBitmap(), nullptr);
}

TEST(LightWidgetDrawing, TheBitmapFollowsTheDeviceScaleRoundedAwayFromZero)
{
    struct Case
    {
        double scale;
        int pixels;
    };
    for (const Case c : {Case{1.5, 15}, Case{1.25, 13}, Case{2.0, 20}}) {
        SCOPED_TRACE(c.scale);
        CTestLight widget("w", nullptr, {0, 0, 10, 10}, 0, 1, 0);
        widget.SetBuffered(true);
        CCanvas canvas;
        canvas.surface->GetTransform().Scale(c.scale, c.scale);
        widget.GetRecursiveGraphics().Draw(*canvas.surface);
        ASSERT_NE(widget.GetBufferBitmap(), nullptr);
        EXPECT_EQ(widget.GetBufferBitmap()->GetSize(), C2DSize(c.pixels, c.pixels));
    }
}

// A skin may make a widget of 16384 x 16384 in a small window. Each of the three ways through a
// bitmap (buffered, translucent over children, a draw mode over children) holds only what the
// clip lets through, placed where it belongs: a paint of a 40 x 40 canvas takes 40 x 40 pixels of
// the skin's share, kept afterwards only by the buffered widget.
TEST(LightWidgetDrawing, TheBitmapHoldsOnlyWhatTheClipLetsThrough)
{
    struct Case
    {
        const char* name;
        bool buffered;
        float opacity;
        int mode;
    };
    constexpr int kHuge = 16384;
    constexpr uint64_t kCanvasBytes = 40 * 40 * 4;
    for (const Case c : {Case{"buffered", true, 1.0f, 2}, Case{"translucent", false, 0.5f, 2},
                         Case{"blended", false, 1.0f, 14}}) {
        SCOPED_TRACE(c.name);
        CCanvas canvas;
        auto* nothing = new Graphics::C2DEmptyGraphics(true, true);
        nothing->SetSize({40, 40});
        CGraphicsLightWidget root(nothing, 1);
        auto* huge = new CTestLight("h", nullptr, {-16000, -16000, kHuge, kHuge}, 0, 1, 0);
        auto* child = new CTestLight("c", nullptr, {16020, 16020, 5, 5}, 0, 0, 1);
        root.AddChild(huge, 1, nullptr);
        huge->AddChild(child, 1, nullptr);
        huge->SetBuffered(c.buffered);
        huge->SetOpacity(c.opacity);
        huge->SetDrawMode(c.mode);
        auto share = std::make_shared<Core::CMemoryShare>(uint64_t(1) << 30);
        uint64_t whileDrawn = 0;
        huge->Flat().onDraw = [&](Graphics::IDrawSurface&) { whileDrawn = share->GetUsed(); };
        {
            const Core::CMemoryShareScope scope(share);
            root.GetRecursiveGraphics().Draw(*canvas.surface);
        }
        EXPECT_EQ(whileDrawn, kCanvasBytes);
        EXPECT_EQ(share->GetUsed(), c.buffered ? kCanvasBytes : 0u);
        EXPECT_EQ(huge->GetBufferBitmap() != nullptr, c.buffered);
        // Premultiplied: half opacity halves every channel.
        const bool half = c.opacity < 1;
        EXPECT_PRED2(NearPixel, canvas.Pixel(5, 5), half ? 0x80008000u : 0xFF00FF00u);
        EXPECT_PRED2(NearPixel, canvas.Pixel(22, 22), half ? 0x80000080u : 0xFF0000FFu);
    }
}

// A buffered widget draws its content again only for a clip its bitmap does not hold or after an
// invalidation; a clip inside the bitmap's part paints from it.
TEST(LightWidgetDrawing, ABufferedWidgetDrawsAgainForAClipItsBitmapDoesNotHold)
{
    CTestLight widget("w", nullptr, {0, 0, 40, 40}, 0, 1, 0);
    widget.SetBuffered(true);
    CCanvas canvas;
    auto drawClipped = [&](const C2DRectangle& clip) {
        canvas.surface->Save();
        Graphics::ClipToRect(*canvas.surface, clip);
        widget.GetRecursiveGraphics().Draw(*canvas.surface);
        canvas.surface->Restore();
    };
    drawClipped({0, 0, 20, 20});
    EXPECT_EQ(widget.GetBufferBitmap()->GetSize(), C2DSize(20, 20));
    drawClipped({5, 5, 10, 10});
    EXPECT_EQ(widget.Flat().draws, 1);
    drawClipped({10, 10, 20, 20});
    EXPECT_EQ(widget.Flat().draws, 2);
    EXPECT_EQ(canvas.Pixel(25, 25) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(canvas.Pixel(35, 35), 0u);
}

// Past the skin's memory share the bitmap is refused, said once in the skin's log, and the widget
// is drawn all the same, straight onto the surface (without its translucency).
TEST(LightWidgetDrawing, PastTheSkinsShareAWidgetIsDrawnWithoutItsBitmap)
{
    CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Core::CMemoryShare>(1024, &log);
    CCanvas canvas;
    CTestLight widget("w", nullptr, {0, 0, 16384, 16384}, 0, 1, 0);
    widget.AddChild(new CTestLight("c", nullptr, {20, 20, 5, 5}, 0, 0, 1), 1, nullptr);
    widget.SetOpacity(0.5f);
    {
        const Core::CMemoryShareScope scope(share);
        widget.GetRecursiveGraphics().Draw(*canvas.surface);
        widget.GetRecursiveGraphics().Draw(*canvas.surface);
    }
    EXPECT_EQ(widget.Flat().draws, 2);
    EXPECT_EQ(canvas.Pixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(canvas.Pixel(22, 22), 0xFF0000FFu);
    EXPECT_EQ(share->GetUsed(), 0u);
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_STREQ(
        log.GetEntries()[0].text.GetString(),
        "a bitmap of 40 x 40 pixels: refused, the skin's objects would take more than 0 MiB of memory");
}

// --- The image light widget ---

TEST(BitmapLightWidget, ShowsItsImageAndTakesItsSize)
{
    LightWidgets::CBitmapLightWidget image;
    EXPECT_EQ(image.GetSize(), C2DSize(0, 0));
    EXPECT_TRUE(image.IsTransparent());
    EXPECT_FALSE(image.GetRecursiveGraphics().HitTest({0, 0}));

    const char* data = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const std::string path = std::string(data) + "/graphics/opaque4.png"; // left half white, right black
    auto* bitmap = new Graphics::CSharedBitmap(Graphics::LoadPNGFile(path.c_str(), nullptr));
    image.GetImageGraphics().SetImage(
        new Graphics::CSharedBitmapResource(bitmap, 1.0, false, nullptr, "", 1.0, false), nullptr);
    CCounter resized(*image.GetSizeChangedEvent());
    image.GetImageGraphics().FitSizeToImage();
    EXPECT_EQ(image.GetSize(), C2DSize(4, 4));
    EXPECT_EQ(resized.count, 1);
    EXPECT_FALSE(image.IsTransparent());

    // Stretched to the size the skin gives it, inside a parent.
    CTestLight parent("p", nullptr, {0, 0, 20, 10}, 0, 0, 1);
    parent.AddChild(&image, 0, nullptr);
    image.GetImageGraphics().SetFillMode(2);
    image.SetSize({8, 4});
    image.SetPosition({2, 2});
    CCanvas canvas({20, 10});
    parent.GetRecursiveGraphics().Draw(*canvas.surface);
    EXPECT_EQ(canvas.Pixel(3, 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(canvas.Pixel(8, 3) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(canvas.Pixel(15, 3) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(parent.RemoveChild(&image), 0);
}

// --- The graphics light widget ---

namespace {
// Plain graphics that tells when it goes.
class CTrackedGraphics final : public Graphics::C2DGraphicsBase
{
public:
    explicit CTrackedGraphics(bool* gone) : m_gone(gone) {}
    ~CTrackedGraphics() override
    {
        if (m_gone)
            *m_gone = true;
    }
    void Draw(Graphics::IDrawSurface&) override {}
    bool HitTest(const C2DPoint&) override { return true; }
    bool IsTransparent(Graphics::IDrawSurface&, const C2DPoint&, const C2DRectangle&) override
    {
        return false;
    }

    void RequestRedraw(const C2DRectangle& area)
    {
        dynamic_cast<Core::TIArgNotify<const C2DRectangle&>&>(GetRedrawEvent()).Notify(area);
    }

private:
    bool* m_gone;
};
} // namespace

TEST(GraphicsLightWidget, ARedrawRequestReachesTheWidgetAndABorrowedGraphicsOutlivesIt)
{
    CTestLight parent("p", nullptr, {0, 0, 100, 100});
    bool borrowedGone = false;
    CTrackedGraphics borrowed(&borrowedGone);
    auto* widget = new CGraphicsLightWidget(&borrowed, 0);
    widget->SetPosition({10, 20});
    widget->SetSize({30, 30});
    parent.AddChild(widget, 0, nullptr);
    {
        CAreaLog widgetAreas(widget->GetRedrawAreaEvent());
        CAreaLog parentAreas(parent.GetRedrawAreaEvent());
        borrowed.RequestRedraw({1, 2, 3, 4});
        ASSERT_EQ(widgetAreas.areas.size(), 1u);
        EXPECT_EQ(widgetAreas.areas[0], C2DRectangle(1, 2, 3, 4));
        ASSERT_EQ(parentAreas.areas.size(), 1u);
        EXPECT_EQ(parentAreas.areas[0], C2DRectangle(11, 22, 3, 4));
    }
    EXPECT_EQ(parent.RemoveChild(widget), 0);
    delete widget;
    EXPECT_FALSE(borrowedGone);
    // Still whole, and no longer heard by the widget that went.
    EXPECT_EQ(borrowed.GetSize(), C2DSize(30, 30));
    borrowed.RequestRedraw({0, 0, 5, 5});
    borrowed.SetSize({5, 5});

    bool ownedGone = false;
    delete new CGraphicsLightWidget(new CTrackedGraphics(&ownedGone), 1);
    EXPECT_TRUE(ownedGone);
}
