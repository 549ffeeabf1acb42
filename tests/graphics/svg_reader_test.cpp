#include "graphics/svg_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_share.h"
#include "core/message_log.h"
#include "core/work_clock.h"
#include "test_support.h"
#include "tests/system/temp_folder.h"

using namespace Orlo::Graphics;

namespace {

struct CImageDeleter
{
    void operator()(SVGImage* image) const { DeleteSVG(image); }
};
using ImagePtr = std::unique_ptr<SVGImage, CImageDeleter>;

ImagePtr Parse(std::string text, uint32_t currentColor = 0)
{
    return ImagePtr(ParseSVG(text.data(), "px", 96, currentColor));
}

std::vector<const SVGShape*> Shapes(const SVGImage& image)
{
    std::vector<const SVGShape*> shapes;
    for (const SVGShape* s = image.shapes; s; s = s->next)
        shapes.push_back(s);
    return shapes;
}

constexpr uint32_t kOpaque = 0xFF000000u;

} // namespace

TEST(SVGReader, DocumentWithoutSizeTakesItsShapesBounds)
{
    auto image = Parse(R"s(<svg><rect x="10" y="20" width="30" height="5"/></svg>)s");
    ASSERT_TRUE(image);
    EXPECT_FLOAT_EQ(image->width, 30);
    EXPECT_FLOAT_EQ(image->height, 5);
    EXPECT_FLOAT_EQ(image->shapes->bounds[0], 0);
    EXPECT_FLOAT_EQ(image->shapes->bounds[1], 0);
}

TEST(SVGReader, ViewBoxStretchesUnlessAnAlignmentIsGiven)
{
    struct Case
    {
        const char* aspect;
        float x0, x1, y1; // the 10 x 10 square's corners after the view box
    } cases[] = {
        {"", 0, 100, 50},                                            // stretched: 10 and 5
        {R"s(preserveAspectRatio="xMidYMid meet")s", 25, 75, 50},      // scale 5, shifted 25
        {R"s(preserveAspectRatio="xMaxYMax slice")s", -0, 100, 100},   // scale 10
        {R"s(preserveAspectRatio="none")s", 0, 100, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aspect);
        auto image = Parse(std::string(R"s(<svg width="100" height="50" viewBox="0 0 10 10" )s") + c.aspect +
                           R"s(><rect width="10" height="10"/></svg>)s");
        ASSERT_TRUE(image && image->shapes);
        EXPECT_FLOAT_EQ(image->width, 100);
        EXPECT_FLOAT_EQ(image->shapes->bounds[0], c.x0);
        EXPECT_FLOAT_EQ(image->shapes->bounds[2], c.x1);
        EXPECT_FLOAT_EQ(image->shapes->bounds[3], c.y1);
    }
}

TEST(SVGReader, ColoursAndTheCurrentColour)
{
    struct Case
    {
        const char* fill;
        uint32_t expected;
    } cases[] = {
        {"currentcolor", 0x0000FF},    // the caller's red
        {"currentColor", 0x808080},    // SVG's spelling is not recognised: grey
        {"#12345", 0},                  // five digits: black
        {"#abc", 0xCCBBAA},
        {"#0a0B0c", 0x0C0B0A},
        {"  rgb(1, 2,3)", 0x030201},
        {"rgb(100%, 0%, 50%)", 0x7F00FF},
        {"rgb(300, -4, 0)", 0x0000FF}, // out of range: clamped
        {"cornflowerblue", 0xED9564},
        {"nosuchcolour", 0x808080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        auto image = Parse(std::string(R"s(<svg><rect width="1" height="1" fill=")s") + c.fill + R"s("/></svg>)s", 0x0000FF);
        ASSERT_TRUE(image && image->shapes);
        EXPECT_EQ(image->shapes->fill.color, kOpaque | c.expected);
    }

    // A "color" before the fill tints it and every later element.
    auto image = Parse(R"s(<svg><rect color="#00ff00" fill="currentcolor" width="1" height="1"/>)s"
                       R"s(<rect fill="currentcolor" color="blue" width="1" height="1"/>)s"
                       R"s(<rect fill="currentcolor" width="1" height="1"/></svg>)s",
                       0x0000FF);
    auto shapes = Shapes(*image);
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0]->fill.color, kOpaque | 0x00FF00);
    EXPECT_EQ(shapes[1]->fill.color, kOpaque | 0x00FF00); // its own colour comes after the fill
    EXPECT_EQ(shapes[2]->fill.color, kOpaque | 0xFF0000);
}

TEST(SVGReader, PathCommands)
{
    struct Case
    {
        const char* d;
        int pointCount; // of the first path; 0: no shape
        bool closed;
    } cases[] = {
        {"M0 0 10 0 10 10", 7, false}, // further pairs of a move are lines
        {"L5 5 M0 0 L1 1", 4, false},  // drawing before the first move is ignored
        {"M0,0 H4 V4 Z", 10, true},    // closing adds the line back
        {"M0 0 A5 5 0 0 1 0 0", 4, false}, // end point on the start: a line
        {"M0 0 A0 5 0 0 1 10 0", 4, false}, // no radius: a line
        {"M0 0 A5 5 0 0 1 10 0", 10, false}, // half a circle: |Δθ| / (π/2) + 1 = 3 segments
        {"M0 0 A1e39 5 0 0 1 10 0", 4, false},       // an infinite radius: a line
        {"M0 0 L-1e39 0 A3 4 0 1 0 9 9", 7, false}, // from an infinite point: a line
        {"M0 0 Q5 5 10 0 T20 0", 7, false},
        {"M0 0 C1 1 2 2 3 3 S5 5 6 6", 7, false},
        {"M1-2.5.5.5", 4, false},      // a sign or a second '.' starts a new number
        {"M0 0 X5 5 L1 1", 4, false},  // unknown letters are skipped with their numbers
        {"M0 0", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        auto image = Parse(std::string(R"s(<svg width="20" height="20"><path d=")s") + c.d + R"s("/></svg>)s");
        ASSERT_TRUE(image);
        if (c.pointCount == 0) {
            EXPECT_EQ(image->shapes, nullptr);
            continue;
        }
        ASSERT_TRUE(image->shapes);
        const SVGPath* last = image->shapes->paths;
        while (last->next)
            last = last->next; // paths are stored newest first
        EXPECT_EQ(last->pointCount, c.pointCount);
        EXPECT_EQ(last->closed != 0, c.closed);
    }
}

TEST(SVGReader, ShapesAndTransforms)
{
    auto image = Parse(R"s(<svg width="100" height="100">)s"
                       R"s(<rect x="0" y="0" width="20" height="20" rx="5"/>)s"
                       R"s(<circle cx="50" cy="50" r="-10"/>)s"
                       R"s(<polygon points="0,0 10,0 x,10"/>)s"
                       R"s(<g transform="translate(10) scale(2)"><line x1="1" y1="1" x2="2" y2="1" stroke="red"/></g>)s"
                       R"s(<rect width="0" height="5"/></svg>)s");
    auto shapes = Shapes(*image);
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0]->paths->pointCount, 28); // ry follows rx: four round corners
    EXPECT_FLOAT_EQ(shapes[0]->paths->points[0], 5);
    EXPECT_FLOAT_EQ(shapes[1]->bounds[2], 60); // the radius is made positive
    EXPECT_FLOAT_EQ(shapes[2]->paths->points[18], 0); // "x" counts as 0
    EXPECT_FLOAT_EQ(shapes[3]->paths->points[0], 12); // scaled first, then translated
    EXPECT_FLOAT_EQ(shapes[3]->strokeWidth, 2);
    EXPECT_EQ(shapes[3]->stroke.color, kOpaque | 0x0000FF);
}

TEST(SVGReader, GradientsResolveOnlyWhenDefinedEarlier)
{
    auto image = Parse(R"s(<svg width="10" height="10">)s"
                       R"s(<rect width="10" height="10" fill="url(#late)"/>)s"
                       R"s(<linearGradient id="late"><stop offset="0.5" stop-color="red"/>)s"
                       R"s(<stop offset="0.2" stop-color="blue"/><stop offset="50%" stop-color="lime" stop-opacity="0.5"/>)s"
                       R"s(</linearGradient>)s"
                       R"s(<radialGradient id="ref" xlink:href="#late" fx="0"/>)s"
                       R"s(<rect width="10" height="10" fill="url(#late)"/>)s"
                       R"s(<rect width="10" height="10" fill="url(#ref)"/></svg>)s");
    auto shapes = Shapes(*image);
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0]->fill.type, 0);
    ASSERT_EQ(shapes[1]->fill.type, 2);
    const auto& stops = shapes[1]->fill.gradient->stops;
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_FLOAT_EQ(stops[0].offset, 0.2f);
    EXPECT_EQ(stops[1].color, kOpaque | 0x0000FF); // equal offsets keep document order
    EXPECT_EQ(stops[2].color, 0x7F00FF00u);
    ASSERT_EQ(shapes[2]->fill.type, 3);
    EXPECT_EQ(shapes[2]->fill.gradient->stops.size(), 3u); // stops from the referenced definition
    EXPECT_FLOAT_EQ(shapes[2]->fill.gradient->fx, -1); // focal point at the box's left edge, r = 0.5 box
}

TEST(SVGReader, DefinitionsDoNotLeakAttributes)
{
    auto image = Parse(R"s(<svg width="10" height="10"><defs><g fill="red" transform="scale(3)"></g></defs>)s"
                       R"s(<g display="none"><rect width="1" height="1" style=" fill : lime ;stroke-width:3"/></g>)s"
                       R"s(<rect width="1" height="1" opacity="7"/></svg>)s");
    auto shapes = Shapes(*image);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->flags & 1, 0);
    EXPECT_EQ(shapes[0]->fill.color, kOpaque | 0x00FF00);
    EXPECT_FLOAT_EQ(shapes[0]->strokeWidth, 3);
    EXPECT_EQ(shapes[1]->fill.color, kOpaque); // black, not the red of the definitions
    EXPECT_FLOAT_EQ(shapes[1]->paths->points[2], 1.0f / 3); // no scale(3)
    EXPECT_FLOAT_EQ(shapes[1]->opacity, 1); // clamped
}

TEST(SVGReader, OpacitiesThatAreNoFiniteNumberTakeTheDefault)
{
    // "0e999" is zero; numbers past float's range are no opacity: each counts as 1.
    struct Case
    {
        const char* value;
        float opacity;
        uint32_t alpha;
    } cases[] = {{"0e999", 0, 0}, {"-0e999", 0, 0}, {"1e999", 1, 0xFF}, {"-1e999", 1, 0xFF}, {"0.5e0", 0.5f, 0x7F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string v = c.value;
        auto image = Parse("<svg width='10' height='10'><rect width='1' height='1' fill-opacity='" + v +
                           "' opacity='" + v + "'/><linearGradient id='g'><stop stop-opacity='" + v +
                           "'/></linearGradient><rect width='1' height='1' fill='url(#g)'/></svg>");
        auto shapes = Shapes(*image);
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_EQ(shapes[0]->fill.color >> 24, c.alpha);
        EXPECT_FLOAT_EQ(shapes[0]->opacity, c.opacity);
        ASSERT_NE(shapes[1]->fill.gradient, nullptr);
        EXPECT_EQ(shapes[1]->fill.gradient->stops.at(0).color >> 24, c.alpha);
    }
}

TEST(SVGReader, MalformedTextNeverFails)
{
    const char* inputs[] = {"", "<", "<svg", "<svg width='5' height=\"5\"><path d=\"M 0 0 L\"/>",
                            "<svg><rect width=\"4\" height='4' fill></svg>", "<!-- <rect width='1' height='1'/> -->",
                            "<svg><g><g><g></svg>", "<svg viewBox=\"1 2\"/>", "<svg><path d=\"M1e999 0 L1e-999 5\"/></svg>"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_TRUE(Parse(input));
    }
    std::string deep = "<svg>";
    for (int i = 0; i < 300; ++i)
        deep += "<g fill=\"red\">";
    deep += "<rect width=\"1\" height=\"1\"/>";
    EXPECT_TRUE(Parse(deep));
}

TEST(SVGReader, ReadsFiles)
{
    ImagePtr image(ParseSVGFile(TestDataPath("icon.svg").c_str(), "px", 96));
    ASSERT_TRUE(image);
    EXPECT_FLOAT_EQ(image->width, 16);
    EXPECT_EQ(Shapes(*image).size(), 4u);
    EXPECT_EQ(image->shapes->fill.type, 3);
    EXPECT_EQ(ParseSVGFile(TestDataPath("missing.svg").c_str(), "px", 96), nullptr);
}

// A file is read whole only up to the cap: one just past it (a small drawing, then a hole of
// NULs that the reader would hold in memory) is refused before its text is read; at the cap it
// still reads.
TEST(SVGReader, FilesPastTheCapAreNotRead)
{
    const CTempFolder folder;
    const std::filesystem::path path = folder / "cap.svg";
    for (const long size : {kMaxSVGFileBytes, kMaxSVGFileBytes + 1}) {
        SCOPED_TRACE(size);
        std::ofstream(path) << "<svg width='4' height='4'><rect width='2' height='2'/></svg>";
        std::filesystem::resize_file(path, uintmax_t(size));
        ImagePtr image(ParseSVGFile(path.c_str(), "px", 96));
        EXPECT_EQ(image != nullptr, size == kMaxSVGFileBytes);
    }
}

// Gradients and their stops are found and kept in order by walking all of them: a hundred thousand
// stops in falling order held a skin's load for half a minute. Past 1,024 stops in a gradient or
// 4,096 gradients the document is refused, as when memory runs out.
TEST(SVGReader, ManyGradientsOrStopsRefuseTheDocument)
{
    const auto stops = [](int n) {
        std::string text = "<svg width='4' height='4'><linearGradient id='g'>";
        for (int i = n; i > 0; --i)
            text += "<stop offset='" + std::to_string(i * 1e-4) + "'/>";
        return text + "</linearGradient><rect width='4' height='4' fill='url(#g)'/></svg>";
    };
    const auto gradients = [](int n) {
        std::string text = "<svg width='4' height='4'>";
        for (int i = 0; i < n; ++i)
            text += "<linearGradient id='g" + std::to_string(i) + "'><stop offset='0'/></linearGradient>";
        return text + "<rect width='4' height='4' fill='url(#g0)'/></svg>";
    };
    EXPECT_NE(Parse(stops(1024)), nullptr);
    EXPECT_EQ(Parse(stops(1025)), nullptr);
    EXPECT_NE(Parse(gradients(4096)), nullptr);
    EXPECT_EQ(Parse(gradients(4097)), nullptr);
}

namespace {

std::string Rects(int count)
{
    std::string text = "<svg width='100' height='100'>";
    for (int i = 0; i < count; ++i)
        text += "<rect x='" + std::to_string(i % 90) + "' width='10' height='10' fill='red'/>";
    return text + "</svg>";
}

} // namespace

// A document is parsed element by element, each checking the turn's clock by its size: past the
// limit the parse ends with no document and the skin is stopped for it; with time left the same
// document reads whole.
TEST(SVGReader, ParsingChecksTheWorkClockAtEachElement)
{
    {
        Orlo::Core::CWorkClock roomy;
        const Orlo::Core::CWorkTurn turn(&roomy, Orlo::Core::CWorkClock::EKind::kLoad);
        ImagePtr image = Parse(Rects(5000));
        ASSERT_TRUE(image);
        EXPECT_EQ(Shapes(*image).size(), 5000u);
    }
    Orlo::Core::CWorkClock clock;
    clock.SetLimitFactor(1e-12); // any time read is past the limit
    std::string stopped;
    clock.SetStopHandler([&](const std::string& what) { stopped = what; });
    {
        const Orlo::Core::CWorkTurn turn(&clock, Orlo::Core::CWorkClock::EKind::kLoad);
        EXPECT_EQ(Parse(Rects(5000)), nullptr);
    }
    EXPECT_EQ(stopped, "an SVG document's elements");
}

// What a document makes (its shapes, paths and gradients) and a file's text while it is parsed
// count in the memory share of the thread: past it the document is refused, the share's log says
// so once, and nothing stays taken; a document that fits holds its bytes until it goes.
TEST(SVGReader, WhatADocumentMakesCountsInTheThreadsShare)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20, &log);
    const Orlo::Core::CMemoryShareScope scope(share);
    {
        ImagePtr small = Parse(Rects(10));
        ASSERT_TRUE(small);
        EXPECT_GT(share->GetUsed(), 10 * sizeof(SVGShape));
        EXPECT_EQ(share->GetUsed(), small->charge.GetHeld());
    }
    EXPECT_EQ(share->GetUsed(), 0u);
    EXPECT_EQ(Parse(Rects(20000)), nullptr); // some 10 MB of shapes from 1 MB of text
    EXPECT_EQ(share->GetUsed(), 0u);
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_NE(std::string(log.GetEntries()[0].text.GetString()).find("an SVG document"), std::string::npos);

    const CTempFolder folder;
    const std::filesystem::path path = folder / "big.svg";
    std::ofstream(path) << Rects(20000);
    Orlo::CoreUtilities::CMemMessageLog fileLog;
    auto fileShare = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(2) << 20, &fileLog);
    const Orlo::Core::CMemoryShareScope fileScope(fileShare);
    EXPECT_EQ(ParseSVGFile(path.c_str(), "px", 96), nullptr);
    EXPECT_EQ(fileShare->GetUsed(), 0u);
    ASSERT_EQ(fileLog.GetEntries().size(), 1u);
    EXPECT_NE(std::string(fileLog.GetEntries()[0].text.GetString()).find("big.svg"), std::string::npos);
}
