/*
 * Checks how picture slots, fill modes, redraw notices, edge snapping and film strips behave,
 * partly with fake pictures that only report or count and partly with real bitmaps. Where the
 * output matters, a test draws through a surface into an in-memory 32-bit bitmap and compares
 * single pixels with the colours it expects. Pictures made with new are handed over to the catalog
 * or graphics object, which deletes them when they are replaced or cut off. Redraw notices go to a
 * counter that is connected by address and disconnected before it goes out of scope.
 */
#include "graphics/image_graphics.h"

#include <gtest/gtest.h>

#include <memory>

#include "graphics/cairo_bitmap.h"
#include "graphics/resources_manager.h"
#include "graphics/simple_drawers.h"
#include "test_support.h"

using namespace Orlo::Graphics;
using Orlo::Core::C2DPoint;
using Orlo::Core::C2DRectangle;
using Orlo::Core::C2DSize;
using Orlo::Core::CColor;

namespace {

// A picture of a fixed size that counts its deletions.
class CFakeResource final : public ISharedImageResource
{
public:
    // The counter is borrowed and must outlive the picture; null means that nobody counts. The
    // size is all that matters for most tests, since Draw paints nothing and HitTest accepts every
    // point, so any miss must come from the caller's own bounds check.
    CFakeResource(C2DSize size, int* deleted, uintptr_t id = 1, bool transparent = false)
        : m_size(size), m_deleted(deleted), m_id(id), m_transparent(transparent)
    {
    }
    ~CFakeResource() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    void Draw(IDrawSurface&) override {}
    bool HitTest(const C2DPoint&) override { return true; }
    bool SetOpacity(double) override { return false; }
    C2DSize GetSize() const override { return m_size; }
    ISharedBitmap* GetBitmap(double) override { return nullptr; }
    bool HasTransparency() override { return m_transparent; }
    void SetPadEdges(bool) override {}
    uintptr_t GetSourceId() const override { return m_id; }

private:
    C2DSize m_size;
    int* m_deleted;
    uintptr_t m_id;
    bool m_transparent;
};

// Counts notices and ignores the rectangle they carry. The tests declare it after the object it
// listens to, so it dies first and has to be disconnected before then.
struct CRedrawCounter final : Orlo::Core::TIArgCommand<const C2DRectangle&>
{
    int count = 0;
    void Execute(const C2DRectangle&) override { ++count; }
};

// A bitmap picture without a cache: 4 x 4 pixels, left half white, right half black.
ISharedImageResource* OpaquePicture(double drawScale = 1.0)
{
    auto* bitmap = new CSharedBitmap(LoadPNGFile(TestDataPath("opaque4.png").c_str(), nullptr));
    return new CSharedBitmapResource(bitmap, drawScale, false, nullptr, "", 1.0, false);
}


} // namespace

TEST(ImageCatalog, InvalidAndEmptySlotsGiveNeutralAnswers)
{
    // Slots 0 to 2 exist. Only slot 1 gets a picture, so 0 stands for an empty slot, while 3, 5
    // and 7 are out of range.
    CImageCatalog catalog(3);
    int deleted = 0;
    catalog.SetImage(1, new CFakeResource({10, 20}, &deleted), nullptr);
    EXPECT_EQ(catalog.GetImageSize(0), C2DSize(0, 0));
    EXPECT_EQ(catalog.GetImageSize(5), C2DSize(0, 0));
    EXPECT_TRUE(catalog.IsTransparent(0));
    EXPECT_FALSE(catalog.HitTest(0, {1, 1}, {0, 0}));
    // Nothing to change counts as success. The fake itself would answer false, so true shows that
    // no picture was asked.
    EXPECT_TRUE(catalog.SetOpacity(7, 0.5));
    EXPECT_TRUE(catalog.IsSameImage(1, 1));
    EXPECT_FALSE(catalog.IsSameImage(0, 1));

    // Lives on the stack, so a catalog that took it over would delete memory that never came from
    // new. Index 3 is the first one past the end.
    CFakeResource outside({1, 1}, nullptr);
    catalog.SetImage(3, &outside, nullptr); // ignored: the caller keeps it

    struct Case
    {
        C2DPoint point, origin;
        // The bounds include the left and top edges and exclude the right and bottom ones: a 10 x
        // 20 picture is hit for x 0 to 9 and y 0 to 19. The origin is subtracted first, so (14,
        // 24) from (5, 5) is tested as (9, 19).
        bool hit;
    } cases[] = {{{9, 19}, {0, 0}, true},   {{10, 0}, {0, 0}, false}, {{0, 20}, {0, 0}, false},
                 {{-1, 0}, {0, 0}, false},  {{14, 24}, {5, 5}, true}};
    for (const auto& c : cases)
        EXPECT_EQ(catalog.HitTest(1, c.point, c.origin), c.hit) << c.point.x << "," << c.point.y;

    int maskDeleted = 0;
    // The mask has a counter of its own, so that its deletion can be told from the picture's.
    catalog.SetImage(1, new CFakeResource({1, 1}, &deleted), new CFakeResource({1, 1}, &maskDeleted));
    EXPECT_EQ(deleted, 1); // the replaced element's picture
    // A null mask does not keep the former one: picture and mask are replaced as a pair.
    catalog.SetImage(1, new CFakeResource({1, 1}, &deleted), nullptr);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(maskDeleted, 1);
}

TEST(ImageCatalog, DynamicCountsCutAndGrow)
{
    CDynamicImageCatalog catalog(3);
    int deleted = 0;
    // The widths 1, 2 and 3 tell later which slot's picture has survived.
    for (int i = 0; i < 3; ++i)
        catalog.SetImage(i, new CFakeResource({i + 1, 1}, &deleted), nullptr);
    // Slots 1 and 2 are dropped and their pictures deleted. Growing again keeps slot 0 and adds
    // empty slots rather than bringing the old pictures back.
    catalog.SetCount(1);
    EXPECT_EQ(deleted, 2);
    catalog.SetCount(4);
    EXPECT_EQ(catalog.GetCount(), 4);
    EXPECT_EQ(catalog.GetImageSize(0), C2DSize(1, 1));
    EXPECT_EQ(catalog.GetImageSize(3), C2DSize(0, 0));
}

TEST(ImageGraphics, EmptyGraphicsDrawsAndHitsNothing)
{
    CImageGraphics graphics;
    CDIBBitmap target({4, 4}, 32);
    // Declared after its bitmap, so it is destroyed before the memory it draws into.
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    graphics.SetSize({4, 4});
    graphics.Draw(*surface);
    EXPECT_FALSE(graphics.HitTest({1, 1}));
    EXPECT_TRUE(graphics.IsTransparent(*surface, {0, 0}, {0, 0, 4, 4}));
    EXPECT_TRUE(graphics.SetOpacity(0.5));
}

TEST(ImageGraphics, TransparencyHitTestsAndNotificationsByFillMode)
{
    CImageGraphics graphics;
    graphics.SetImage(new CFakeResource({10, 10}, nullptr), nullptr);
    CDIBBitmap target({1, 1}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    graphics.SetSize({20, 10});
    EXPECT_TRUE(graphics.IsTransparent(*surface, {0, 0}, {})); // natural size smaller than the area
    CRedrawCounter redraws;
    graphics.GetRedrawEvent().Connect(&redraws);
    // Only this call changes anything. The second one repeats the mode and the next two set values
    // already held, so a single notice is expected from all four.
    graphics.SetFillMode(1);
    graphics.SetFillMode(1);
    graphics.SetFitWidth(false);
    graphics.SetSnapEdges(0);
    EXPECT_EQ(redraws.count, 1);
    // The opaque 10 x 10 picture now repeats over the whole 20 x 10 area and leaves no gap.
    EXPECT_FALSE(graphics.IsTransparent(*surface, {0, 0}, {}));

    // Repeat: the point wraps around the picture; stretch: it scales to the picture.
    struct CHitRecorder final : ISharedImageResource
    {
        // Starts at a point that neither hit test below can produce, so a mask that was never
        // asked shows up as a mismatch.
        C2DPoint last{-100, -100};
        void Draw(IDrawSurface&) override {}
        bool HitTest(const C2DPoint& p) override
        {
            last = p;
            return true;
        }
        bool SetOpacity(double) override { return true; }
        C2DSize GetSize() const override { return {10, 10}; }
        ISharedBitmap* GetBitmap(double) override { return nullptr; }
        bool HasTransparency() override { return false; }
        void SetPadEdges(bool) override {}
        uintptr_t GetSourceId() const override { return 2; }
    };
    // The graphics object owns the mask once it is set; this pointer stays usable only as long as
    // the mask is not replaced.
    auto* mask = new CHitRecorder;
    graphics.SetImage(new CFakeResource({10, 10}, nullptr), mask);
    // 13 modulo the picture's width of 10 is 3, and y = 2 already lies inside.
    EXPECT_TRUE(graphics.HitTest({13, 2}));
    EXPECT_EQ(mask->last, C2DPoint(3, 2));
    graphics.SetFillMode(2);
    // The area is twice as wide as the picture, so x = 10 becomes 10 * 10 / 20 = 5, while y keeps
    // its value because both heights are 10.
    EXPECT_TRUE(graphics.HitTest({10, 5}));
    EXPECT_EQ(mask->last, C2DPoint(5, 5));
    graphics.GetRedrawEvent().Disconnect(&redraws);
}

TEST(ImageGraphics, RepeatAndStretchFillTheirArea)
{
    struct Case
    {
        int mode;
        // A 0 means an untouched pixel in mode 0. In mode 2 the two zeros only fill the places of
        // the columns that are not compared.
        uint32_t expected[8]; // first row of an 8 x 4 area
    } cases[] = {
        {0, {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0, 0, 0, 0}},
        {1, {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000}},
        {2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFF000000, 0xFF000000, 0xFF000000}}, // bilinear middle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CImageGraphics graphics;
        graphics.SetImage(OpaquePicture(), nullptr);
        graphics.SetFillMode(c.mode);
        graphics.SetSize({8, 4});
        CDIBBitmap target({8, 4}, 32);
        target.Clear();
        std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
        graphics.Draw(*surface);
        surface.reset();
        for (int x = 0; x < 8; ++x) {
            // Doubling the width makes target column x sample the source at (x + 0.5) / 2 - 0.5.
            // Columns 3 and 4 fall at 1.25 and 1.75, between white column 1 and black column 2,
            // whereas column 2 falls at 0.75, between two white ones.
            if (c.mode == 2 && (x == 3 || x == 4))
                continue; // blended across the edge
            EXPECT_EQ(Pixel(target, x, 0), c.expected[x]) << x;
        }
    }
}

TEST(ImageGraphics, ARepeatedPictureTilesAgainAfterAResize)
{
    CImageGraphics graphics;
    graphics.SetImage(OpaquePicture(), nullptr); // WWBB
    graphics.SetFillMode(1);
    // The same graphics object draws both widths. Tiles kept from the first pass would cover only
    // 8 of the 16 columns, or be stretched over them.
    for (int width : {8, 16}) {
        SCOPED_TRACE(width);
        graphics.SetSize({width, 4});
        CDIBBitmap target({width, 4}, 32);
        target.Clear();
        {
            std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
            graphics.Draw(*surface);
        }
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(Pixel(target, x, 0), x % 4 < 2 ? 0xFFFFFFFFu : 0xFF000000u) << x;
    }
}

TEST(ImageGraphics, ARedrawnCacheStartsTransparent)
{
    CImageGraphics graphics;
    graphics.SetImage(OpaquePicture(), nullptr);
    graphics.SetFillMode(2);
    graphics.SetSize({4, 4});
    CDIBBitmap target({4, 4}, 32);
    {
        std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
        graphics.Draw(*surface);
    }
    // A picture that draws nothing, at the same cache size: the old picture must not show through.
    graphics.SetImage(new CFakeResource({4, 4}, nullptr, 3, true), nullptr);
    // With the target wiped, any colour found below must have come from the graphics object.
    target.Clear();
    {
        std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
        graphics.Draw(*surface);
    }
    EXPECT_EQ(Pixel(target, 0, 0), 0u);

    // Repeat mode with a picture that has no bitmap paints nothing, not black.
    graphics.SetFillMode(1);
    target.Clear();
    {
        std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
        graphics.Draw(*surface);
    }
    EXPECT_EQ(Pixel(target, 1, 1), 0u);
}

TEST(ImageGraphics, SnapsOnlyAtFractionalDeviceScales)
{
    CDIBBitmap target({10, 10}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    surface->GetTransform().Scale(1.5, 1.5);
    Orlo::Geometry::Rectangle<double> area{0.1, 0.1, 3, 3};
    // Origin and size both change: the left edge moves to 0 and the right one to 5 device pixels,
    // which makes the width 10 / 3 instead of 3.
    SnapRectToDevicePixels(*surface, area, 15);
    EXPECT_DOUBLE_EQ(area.x * 1.5, 0);     // device 0.15 → 0
    EXPECT_DOUBLE_EQ((area.x + area.width) * 1.5, 5); // device 4.65 → 5

    // Scaling multiplies onto the present transform: 1.5 * 4 / 3 = 2. The y scale is still
    // fractional, yet the rectangle must stay as it is on both axes.
    surface->GetTransform().Scale(4.0 / 3.0, 1); // now (2, 1.5)
    Orlo::Geometry::Rectangle<double> kept{0.1, 0.1, 3, 3};
    SnapRectToDevicePixels(*surface, kept, 15);
    EXPECT_EQ(kept, (Orlo::Geometry::Rectangle<double>{0.1, 0.1, 3, 3}));
}

TEST(SimpleDrawers, RectangleAndColourDrawers)
{
    C2DRectangleGraphics outline;
    CRedrawCounter redraws;
    outline.GetRedrawEvent().Connect(&redraws);
    outline.SetColor({255, 255, 255}); // unchanged
    EXPECT_EQ(redraws.count, 0);
    outline.SetColor({255, 0, 0});
    EXPECT_EQ(redraws.count, 1);
    outline.GetRedrawEvent().Disconnect(&redraws);
    outline.SetSize({4, 3});
    CDIBBitmap target({4, 3}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    outline.Draw(*surface);
    EXPECT_EQ(Pixel(target, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(target, 3, 2), 0xFFFF0000u);
    // Only the border is painted; in a 4 x 3 area the inside is columns 1 and 2 of row 1.
    EXPECT_EQ(Pixel(target, 1, 1), 0u);

    CColorDrawer fill({0, 0, 255}, true);
    fill.SetSize({4, 3});
    fill.SetOpacity(0.5);
    target.Clear();
    fill.Draw(*surface);
    // The top byte is alpha. Half of 255 is 127.5, so either way of rounding is accepted.
    EXPECT_NEAR(int(Pixel(target, 2, 2) >> 24), 128, 1);
    EXPECT_FALSE(fill.IsTransparent(*surface, {0, 0}, {}));
    // The point lies far outside the 4 x 3 size: this drawer does not check its bounds.
    EXPECT_TRUE(fill.HitTest({100, 100}));
}

TEST(SimpleDrawers, FilmStripsShowAndHitTheirFrame)
{
    // A 100 x 300 strip of three frames stacked vertically: black, white, black.
    CDIBBitmap strip({100, 300}, 32);
    auto* pixels = static_cast<uint32_t*>(strip.GetBits());
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 100; ++x)
            pixels[y * 100 + x] = (y >= 100 && y < 200) ? 0xFFFFFFFF : 0xFF000000;
    // Row 210 is row 10 of frame 2, as that frame starts at 2 * 100.
    pixels[210 * 100 + 10] = 0xFFFFFFFF; // a white dot in the third frame

    CMultiFilmStripDrawer drawer;
    drawer.GetImages().SetCount(1);
    // Each call makes a new resource over the shared strip, because picture and mask are owned and
    // deleted separately.
    auto stripResource = [&strip] {
        return new CSharedBitmapResource(strip.Share(), 1.0, false, nullptr, "", 1.0, false);
    };
    drawer.GetImages().SetImage(0, stripResource(), stripResource()); // the mask hits bright pixels only
    drawer.SetFrameCount(3);
    // Must follow the frame count, from which the height is worked out: 300 / 3 = 100.
    drawer.UpdateSize();
    EXPECT_EQ(drawer.GetSize(), C2DSize(100, 100));
    drawer.SetFrameIndex(2);
    EXPECT_TRUE(drawer.HitTest({10, 10}));   // strip pixel (10, 210)
    EXPECT_FALSE(drawer.HitTest({11, 10}));
    EXPECT_FALSE(drawer.HitTest({100, 10})); // outside the frame

    CDIBBitmap target({100, 100}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    drawer.SetFrameIndex(1);
    drawer.Draw(*surface);
    EXPECT_EQ(Pixel(target, 50, 50), 0xFFFFFFFFu); // rows 100 to 199
    drawer.SetFrameIndex(2);
    target.Clear();
    drawer.Draw(*surface);
    EXPECT_EQ(Pixel(target, 10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(target, 50, 50), 0xFF000000u);

    CRedrawCounter redraws;
    drawer.GetRedrawEvent().Connect(&redraws);
    drawer.SetImageIndex(0); // unchanged
    // None of these three calls may raise a redraw notice.
    drawer.SetFrameCount(0); // stored as one frame, the whole strip: frames never divide by zero
    drawer.UpdateSize();
    EXPECT_EQ(redraws.count, 0);
    EXPECT_EQ(drawer.GetSize(), C2DSize(100, 300));
    drawer.GetRedrawEvent().Disconnect(&redraws);

    CMultiImageDrawer images;
    // The catalog has no slots here, so drawing must cope with an index that points nowhere.
    images.SetImageIndex(4);
    images.Draw(*surface);
    EXPECT_TRUE(images.IsTransparent(*surface, {0, 0}, {}));
}

TEST(SimpleDrawers, FilmStripOfManyFramesHitsItsLastFrame)
{
    // 50,000 frames of 1 x 2 pixels (a skin sets the count): the last frame starts at row 99,998,
    // past what frame index x strip height holds in an int.
    constexpr int kFrames = 50000;
    // One pixel wide, so the row number is also the index into the pixels.
    CDIBBitmap strip({1, 2 * kFrames}, 32);
    auto* pixels = static_cast<uint32_t*>(strip.GetBits());
    for (int y = 0; y < 2 * kFrames; ++y)
        pixels[y] = 0xFF000000;
    pixels[2 * kFrames - 1] = 0xFFFFFFFF; // the last frame's second row
    CMultiFilmStripDrawer drawer;
    drawer.GetImages().SetCount(1);
    drawer.GetImages().SetImage(0, new CSharedBitmapResource(strip.Share(), 1.0, false, nullptr, "", 1.0, false),
                                new CSharedBitmapResource(strip.Share(), 1.0, false, nullptr, "", 1.0, false));
    drawer.SetFrameCount(kFrames);
    drawer.UpdateSize();
    ASSERT_EQ(drawer.GetSize(), C2DSize(1, 2));
    // Multiplying first would give 49,999 * 100,000 = 4,999,900,000, above the int limit of
    // 2,147,483,647. The frame's two rows are 99,998, which is black, and 99,999, which is white,
    // so the two hits below tell them apart.
    drawer.SetFrameIndex(kFrames - 1);
    EXPECT_FALSE(drawer.HitTest({0, 0}));
    EXPECT_TRUE(drawer.HitTest({0, 1}));
}
