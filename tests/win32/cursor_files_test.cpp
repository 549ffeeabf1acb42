#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_share.h"
#include "core/message_log.h"
#include "tests/system/temp_folder.h"
#include "tests/win32/cursor_file_builders.h"
#include "win32/window.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;
using namespace Orlo::Win32::TestFiles;

namespace {

// A 32 x 32 monochrome cursor: white left half, black right half, the bottom half masked out.
CursorImage Monochrome()
{
    std::vector<uint8_t> dib = DibHeader(32, 32, 1);
    Put32(dib, 0x000000); // palette: black, white
    Put32(dib, 0xFFFFFF);
    for (int row = 0; row < 32; ++row)
        Put32(dib, 0x0000FFFF); // bytes FF FF 00 00: the first 16 pixels white
    for (int row = 0; row < 32; ++row)
        Put32(dib, row < 16 ? 0xFFFFFFFF : 0); // bottom-up: rows 0..15 are the bottom half
    return {32, 32, 5, 7, dib};
}

// A 16 x 16 red cursor at half opacity.
CursorImage Translucent()
{
    std::vector<uint8_t> dib = DibHeader(16, 16, 32);
    for (int i = 0; i < 16 * 16; ++i)
        Put32(dib, 0x80FF0000);
    for (int row = 0; row < 16; ++row)
        Put32(dib, 0);
    return {16, 16, 0, 0, dib};
}

cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

CursorImage GreenPng(int size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<uint8_t> png;
    cairo_surface_write_to_png_stream(surface, AppendPng, &png);
    cairo_surface_destroy(surface);
    return {size, size, 3, 4, png};
}

// A cursor file in the test's temporary folder, removed when the test no longer needs it.
class CTempCursorFile
{
public:
    CTempCursorFile(const std::vector<uint8_t>& bytes, const char* name) : m_path(m_folder / name)
    {
        FILE* file = std::fopen(m_path.c_str(), "wb");
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    CTempCursorFile(const CTempCursorFile&) = delete;
    CTempCursorFile& operator=(const CTempCursorFile&) = delete;
    const char* c_str() const { return m_path.c_str(); }

private:
    CTempFolder m_folder;
    std::string m_path;
};

CTempCursorFile WriteTemp(const std::vector<uint8_t>& bytes, const char* name)
{
    return CTempCursorFile(bytes, name);
}

struct Picture
{
    int width = 0;
    int height = 0;
    POINT hotSpot{};
    std::vector<uint32_t> argb;
};

Picture PictureOf(HCURSOR cursor)
{
    Picture p;
    EXPECT_TRUE(Testing::GetCursorImage(cursor, p.width, p.height, p.hotSpot, p.argb));
    return p;
}

TEST(CursorFiles, MonochromeCursorsTakeTheirMaskAndHotSpot)
{
    HCURSOR cursor = LoadCursorFromFileA(WriteTemp(CursorFile({Monochrome()}), "mono.cur").c_str());
    ASSERT_NE(cursor, nullptr);
    const Picture p = PictureOf(cursor);
    ASSERT_EQ(p.width, 32);
    ASSERT_EQ(p.height, 32);
    EXPECT_EQ(p.hotSpot.x, 5);
    EXPECT_EQ(p.hotSpot.y, 7);
    EXPECT_EQ(p.argb[0], 0xFFFFFFFFu);           // top left: white
    EXPECT_EQ(p.argb[20], 0xFF000000u);          // top right half: black
    EXPECT_EQ(p.argb[31 * 32 + 2], 0x00000000u); // bottom: masked out
    // Shown at once, and the current cursor from then on.
    EXPECT_NE(SetCursor(cursor), cursor);
    EXPECT_EQ(GetCursor(), cursor);
    EXPECT_EQ(Testing::GetDisplayedCursor(), int(uintptr_t(cursor)));
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW)));
}

TEST(CursorFiles, AlphaIsPremultipliedAndTheNearestSizeIsChosen)
{
    const Picture translucent = PictureOf(LoadCursorFromFileA(WriteTemp(CursorFile({Translucent()}), "a.cur").c_str()));
    ASSERT_EQ(translucent.argb.size(), 16u * 16u);
    EXPECT_EQ(translucent.argb[0], 0x80800000u);

    // A 16-pixel DIB and a 30-pixel PNG: the PNG is nearer the default 32.
    const CTempCursorFile both = WriteTemp(CursorFile({Translucent(), GreenPng(30)}), "both.cur");
    const Picture png = PictureOf(LoadCursorFromFileA(both.c_str()));
    EXPECT_EQ(png.width, 30);
    EXPECT_EQ(png.hotSpot.x, 3);
    EXPECT_EQ(png.argb[0], 0xFF00FF00u);
    // Asked for 16 pixels, LoadImage takes the DIB.
    HANDLE small = LoadImageA(nullptr, both.c_str(), IMAGE_CURSOR, 16, 16, LR_LOADFROMFILE);
    EXPECT_EQ(PictureOf(static_cast<HCURSOR>(small)).width, 16);
    EXPECT_EQ(LoadImageA(nullptr, both.c_str(), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE), nullptr); // not from a file
}

TEST(CursorFiles, MalformedFilesGiveNoCursor)
{
    auto truncated = CursorFile({Monochrome()});
    truncated.resize(truncated.size() - 10);
    auto icon = CursorFile({Monochrome()});
    icon[2] = 1; // an icon directory
    auto beyond = CursorFile({Monochrome()});
    beyond[6 + 12] = 0xFF; // image offset past the end
    CursorImage oddHeight = Monochrome();
    oddHeight.data = DibHeader(32, 33, 1, 1); // colour and mask bitmaps cannot share it
    oddHeight.data.resize(oddHeight.data.size() + 8 + 32 * 4 + 32 * 4, 0);
    CursorImage sixteenBits = Translucent();
    sixteenBits.data[14] = 16;
    CursorImage badPng = GreenPng(8);
    badPng.data.resize(40);
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", {0, 0, 2, 0}},
        {"no images", {0, 0, 2, 0, 0, 0}},
        {"truncated mask", truncated},
        {"icon", icon},
        {"offset beyond the file", beyond},
        {"odd height", CursorFile({oddHeight})},
        {"16 bits", CursorFile({sixteenBits})},
        {"cut PNG", CursorFile({badPng})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadCursorFromFileA(WriteTemp(c.bytes, "bad.cur").c_str()), nullptr);
    }
    EXPECT_EQ(LoadCursorFromFileA("/nonexistent/x.cur"), nullptr);
    EXPECT_EQ(LoadCursorFromFileA(nullptr), nullptr);
}

TEST(CursorFiles, AnimatedCursorsStepThroughTheirFramesOnTheClock)
{
    Testing::UseManualClock(true);
    const std::vector<std::vector<uint8_t>> frames{CursorFile({Monochrome()}), CursorFile({Translucent()})};
    // Three steps: frame 1 for 6 jiffies (100 ms), frame 0 for 12 (200 ms), frame 1 for 3 (50 ms).
    HCURSOR cursor =
        LoadCursorFromFileA(WriteTemp(AnimatedFile(frames, 3, 3, 10, {6, 12, 3}, {1, 0, 1}), "walk.ani").c_str());
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(PictureOf(cursor).width, 16); // the first step's frame
    SetCursor(cursor);
    EXPECT_EQ(Testing::GetDisplayedCursorFrame(), 1);
    EXPECT_EQ(GetNextDeadline(), 100);
    const struct
    {
        uint32_t advance;
        int frame;
        int64_t next;
    } steps[] = {{99, 1, 1}, {1, 0, 200}, {150, 0, 50}, {50, 1, 50}, {50, 1, 100}, {100, 0, 200}};
    for (const auto& step : steps) {
        Testing::AdvanceClock(step.advance);
        DispatchPending();
        EXPECT_EQ(Testing::GetDisplayedCursorFrame(), step.frame) << Testing::GetClock();
        EXPECT_EQ(GetNextDeadline(), step.next) << Testing::GetClock();
    }
    // Setting it again (each mouse move does) does not start it over; a still cursor stops it.
    SetCursor(cursor);
    EXPECT_EQ(GetNextDeadline(), 200);
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW)));
    EXPECT_EQ(Testing::GetDisplayedCursorFrame(), 0);
    EXPECT_EQ(GetNextDeadline(), -1);

    // Without a sequence the frames go in order at the header's rate.
    HCURSOR plain = LoadCursorFromFileA(WriteTemp(AnimatedFile(frames, 2, 1, 3, {}, {}), "plain.ani").c_str());
    ASSERT_NE(plain, nullptr);
    SetCursor(plain);
    EXPECT_EQ(Testing::GetDisplayedCursorFrame(), 0);
    EXPECT_EQ(GetNextDeadline(), 50);
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW)));
    Testing::UseManualClock(false);
}

TEST(CursorFiles, MalformedAnimationsGiveNoCursor)
{
    const std::vector<std::vector<uint8_t>> frames{CursorFile({Monochrome()}), CursorFile({Translucent()})};
    auto cut = AnimatedFile(frames, 2, 1, 3, {}, {});
    cut.resize(cut.size() - 20);
    auto fewer = AnimatedFile({frames[0]}, 1, 1, 3, {}, {});
    fewer[24] = 2; // the header's frame count
    auto badFrame = frames;
    badFrame[1].resize(10);
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"sequence beyond the frames", AnimatedFile(frames, 2, 3, 3, {}, {0, 2})},
        {"fewer frames than the header", fewer},
        {"raw bitmap frames", AnimatedFile(frames, 2, 0, 3, {}, {})},
        {"short sequence", AnimatedFile(frames, 3, 3, 3, {}, {0, 1})},
        {"short rates", AnimatedFile(frames, 2, 1, 3, {4}, {})},
        {"cut file", cut},
        {"unreadable frame", AnimatedFile(badFrame, 2, 1, 3, {}, {})},
        {"no header", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'C', 'O', 'N'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadCursorFromFileA(WriteTemp(c.bytes, "bad.ani").c_str()), nullptr);
    }
}

} // namespace

namespace {

uint32_t Crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG whose header claims width x height (its own checksum mended) over a few bytes of data.
std::vector<uint8_t> ClaimingPng(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = GreenPng(1).data;
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    const uint32_t crc = Crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

} // namespace

// A cursor's pixels count in the memory share of the skin whose work loads it, taken from each
// image's header before it is decoded, and come back when the cursor is destroyed. A PNG claiming
// 16384 x 16384 pixels in a small file is refused from its header (it was decoded whole first:
// seconds and a gigabyte), and so is what the share cannot take; an animation's frames are all
// counted before any is decoded.
TEST(CursorFiles, PixelsCountInTheSkinsShareFromTheHeadersUntilDestroyed)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(64 * 1024, &log);
    const Orlo::Core::CMemoryShareScope scope(share);
    const size_t before = Testing::CountFileCursors();
    const std::vector<std::vector<uint8_t>> thirtyTwo(8, CursorFile({Square(32)}));
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t pixels; // 0: refused
        size_t decoded;  // images
    } cases[] = {
        {"a PNG claiming 16384 x 16384", CursorFile({{0, 0, 0, 0, ClaimingPng(16384, 16384)}}), 0, 0},
        {"a PNG claiming 257 x 1", CursorFile({{0, 0, 0, 0, ClaimingPng(257, 1)}}), 0, 0},
        {"a PNG of 64 x 64", CursorFile({GreenPng(64)}), 64 * 64, 1},
        {"a DIB of 256 x 256, past the share", CursorFile({Square(256)}), 0, 0},
        {"eight frames of 32 x 32", AnimatedFile(thirtyTwo, 8, 1, 3, {}, {}), 8 * 32 * 32, 8},
        {"sixteen frames of 64 x 64, past the share",
         AnimatedFile(std::vector<std::vector<uint8_t>>(16, CursorFile({Square(64)})), 16, 1, 3, {}, {}), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t decodedBefore = Testing::CountDecodedCursorImages();
        HCURSOR cursor = LoadCursorFromFileA(WriteTemp(c.bytes, "c.cur").c_str());
        EXPECT_EQ(cursor != nullptr, c.pixels > 0);
        EXPECT_EQ(Testing::CountDecodedCursorImages() - decodedBefore, c.decoded);
        EXPECT_EQ(share->GetUsed(), c.pixels * 4);
        EXPECT_EQ(Testing::CountFileCursors(), before + (cursor ? 1 : 0));
        EXPECT_EQ(DestroyCursor(cursor), cursor ? TRUE : FALSE);
        EXPECT_EQ(DestroyCursor(cursor), FALSE);
        EXPECT_EQ(share->GetUsed(), 0u);
        EXPECT_EQ(Testing::CountFileCursors(), before);
    }
    // Once, where the skin reads it; a system cursor is shared and stays.
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_NE(std::string(log.GetEntries()[0].text.GetString())
                  .find(": refused, the skin's objects would take more than"),
              std::string::npos);
    EXPECT_EQ(DestroyCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW))), FALSE);
}
