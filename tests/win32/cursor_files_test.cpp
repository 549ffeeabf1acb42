#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/system/temp_folder.h"
#include "win32/window.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

struct CursorImage
{
    int width;
    int height;
    int hotX;
    int hotY;
    std::vector<uint8_t> data; // a DIB (header, palette, colour rows, mask rows) or a PNG
};

std::vector<uint8_t> CursorFile(const std::vector<CursorImage>& images)
{
    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 2);
    Put16(file, uint32_t(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const auto& image : images) {
        file.push_back(uint8_t(image.width));
        file.push_back(uint8_t(image.height));
        file.push_back(0);
        file.push_back(0);
        Put16(file, uint32_t(image.hotX));
        Put16(file, uint32_t(image.hotY));
        Put32(file, uint32_t(image.data.size()));
        Put32(file, offset);
        offset += uint32_t(image.data.size());
    }
    for (const auto& image : images)
        file.insert(file.end(), image.data.begin(), image.data.end());
    return file;
}

std::vector<uint8_t> DibHeader(int width, int height, int bits, int heightFactor = 2)
{
    std::vector<uint8_t> dib;
    Put32(dib, 40);
    Put32(dib, uint32_t(width));
    Put32(dib, uint32_t(height * heightFactor));
    Put16(dib, 1);
    Put16(dib, uint32_t(bits));
    for (int i = 0; i < 6; ++i)
        Put32(dib, 0);
    return dib;
}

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

// An animated cursor file: RIFF "ACON" with its header, optional rates and sequence, and frames.
std::vector<uint8_t> AnimatedFile(const std::vector<std::vector<uint8_t>>& frames, uint32_t steps, uint32_t flags,
                                  uint32_t rate, const std::vector<uint32_t>& rates,
                                  const std::vector<uint32_t>& sequence)
{
    const auto chunk = [](std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
        out.insert(out.end(), id, id + 4);
        Put32(out, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2)
            out.push_back(0);
    };
    const auto list = [](const std::vector<uint32_t>& values) {
        std::vector<uint8_t> out;
        for (uint32_t v : values)
            Put32(out, v);
        return out;
    };
    std::vector<uint8_t> body{'A', 'C', 'O', 'N'};
    chunk(body, "anih", list({36, uint32_t(frames.size()), steps, 0, 0, 0, 0, rate, flags}));
    if (!rates.empty())
        chunk(body, "rate", list(rates));
    if (!sequence.empty())
        chunk(body, "seq ", list(sequence));
    std::vector<uint8_t> frameList{'f', 'r', 'a', 'm'};
    for (const auto& frame : frames)
        chunk(frameList, "icon", frame);
    chunk(body, "LIST", frameList);
    std::vector<uint8_t> file;
    chunk(file, "RIFF", body);
    return file;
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
