/*
 * Drives the Ol::Graphics script library and checks what it leaves behind: pixels, files, charged
 * memory and exceptions. Most tests build script functions in a fixture's engine and run them by
 * declaration or as loose text. Those that draw on a canvas first lend its surface to the scripts
 * through a draw surface scope, since GetCurrentContext answers null outside one. Drawing, text
 * and image file checks sit in shared functions so that they run in both native and generic call
 * form. Two of them end by comparing the whole canvas with a golden PNG.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/draw_surface.h"
#include "graphics/svg_image.h"
#include "gui/gui_utilities.h"
#include "scripting/libraries/file_access.h"
#include "scripting/libraries/gui/graphics_library.h"
#include "tests/scripting/gui_libraries/gui_library_test_support.h"

namespace {

using Orlo::AngelScriptEngine::CScriptDrawSurfaceScope;
using Orlo::AngelScriptEngine::GetLiveCurrentContextCount;
using ScriptTest::CLibraryFixture;

// Declared ahead because the generic-call test uses it before its definition.
void CheckTextExtents();

// The first row of bitmap that differs from the golden PNG by more than tolerance in a channel,
// -1 when none does, -2 when the golden cannot be read or its size differs. ORLO_WRITE_GOLDEN=1
// writes the golden instead.
int FindRowDifferingFromGolden(const Orlo::Graphics::IBitmap& bitmap, const std::string& name, int tolerance)
{
    // Without ORLO_TEST_DATA the path is relative, so the tests must then run from the folder that
    // holds tests/data.
    const char* root = std::getenv("ORLO_TEST_DATA");
    const std::string path = std::string(root ? root : "tests/data") + "/scripting/gui_libraries/" + name;
    // After writing, the function goes on to load the new golden and compare with it, so a writing
    // run still checks that the file can be read back.
    if (std::getenv("ORLO_WRITE_GOLDEN"))
        Orlo::Graphics::WriteBitmapToPNG(bitmap, path.c_str());
    bool transparent = false;
    Orlo::Graphics::CBitmap golden(Orlo::Graphics::LoadImageFile(path.c_str(), &transparent));
    const auto size = bitmap.GetSize();
    // The size has to match before any byte is compared, because the loop below indexes both
    // buffers with the size of the bitmap alone.
    if (golden.GetHandle() == nullptr || !(golden.GetSize() == size) || golden.GetBits() == nullptr)
        return -2;
    const auto* expected = static_cast<const uint8_t*>(golden.GetBits());
    const auto* actual = static_cast<const uint8_t*>(bitmap.GetBits());
    for (int y = 0; y < size.height; ++y)
        for (int i = 0; i < size.width * 4; ++i) {
            // Rows of four-byte pixels follow each other without padding. At width 64, y = 1 and i
            // = 5 give 64 * 4 + 5 = 261, the second channel of the second pixel in row 1.
            const size_t at = size_t(y) * size_t(size.width) * 4 + size_t(i);
            if (std::abs(int(expected[at]) - int(actual[at])) > tolerance)
                return y;
        }
    return -1;
}

struct CGraphicsFixture : CLibraryFixture
{
    CGraphicsFixture() : CLibraryFixture({"Ol::Graphics"}) {}
};

// A 32-bit bitmap to draw on, read back as 0xAARRGGBB.
struct CCanvasBitmap
{
    CCanvasBitmap() : bitmap(Orlo::Core::C2DSize(64, 64), 32), surface(bitmap.CreateDrawSurface()) {}
    uint32_t Pixel(int x, int y) const
    {
        // Drawing may still be pending in the surface; without the flush the bits could show an
        // older state.
        surface->Flush();
        return static_cast<const uint32_t*>(bitmap.GetBits())[y * 64 + x];
    }
    // Must stay declared before the surface: members are built in this order and destroyed in
    // reverse, so the surface is made from a finished bitmap and goes before it.
    Orlo::Graphics::CDIBBitmap bitmap;
    std::unique_ptr<Orlo::Graphics::IDrawSurface> surface;
};

TEST(ScriptGraphics, CreateBitmapAcceptsOnlySaneSizesAndFormats)
{
    CGraphicsFixture f;
    // Each row is an argument list and the size the script reads back, or null for a refusal.
    // 16385 by 1 covers few pixels and is still refused, so a side has a limit of its own and not
    // just the area. The last row casts a number that is no accepted format into the enum, which
    // the script compiler lets through, so the refusal has to come at run time.
    const struct
    {
        const char* arguments;
        const char* expected;
    } cases[] = {
        {"10, 20", "10x20"},
        {"10, 20, Ol::Graphics::k8Bits", "10x20"},
        {"3, 4, Ol::Graphics::k24Bits", "3x4"},
        {"0, 5", "null"},
        {"-1, 5", "null"},
        {"5, 0", "null"},
        {"100000, 100000", "null"},
        {"16385, 1", "null"},
        {"4, 4, Ol::Graphics::EPixelFormat(16)", "null"},
    };
    for (const auto& c : cases) {
        const std::string code =
            std::string("Ol::Graphics::Bitmap@ b = Ol::Graphics::CreateBitmap(") + c.arguments +
            "); if (b is null) return \"null\"; return \"\" + b.width + \"x\" + b.height;";
        EXPECT_EQ(f.Eval(code), c.expected) << c.arguments;
    }
    // The default namespace is state of the engine. Were it left at Ol::Graphics after the library
    // is registered, whatever is registered next would land in there too.
    EXPECT_STREQ(f.engine.GetEngine()->GetDefaultNamespace(), "");
}

// A bitmap's pixels are the scripts' memory: a kept bitmap holds its charge until it goes, and
// one past the budget is not made (one message, the run ends).
TEST(ScriptGraphics, BitmapsCountAgainstTheMemoryBudget)
{
    // The budget is set before the fixture makes its engine and holds until the end of the test.
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    CGraphicsFixture f;
    ASSERT_TRUE(f.Build("Ol::Graphics::Bitmap@ kept;"));
    const auto* charged = Orlo::AngelScriptEngine::GetEngineMemoryBudget(f.engine.GetEngine());
    ASSERT_NE(charged, nullptr);
    const size_t before = charged->GetChargedBytes();
    EXPECT_EQ(f.Eval("@kept = Ol::Graphics::CreateBitmap(1024, 1024); return \"\" + kept.width;"), "1024");
    // 1024 * 1024 pixels of 4 bytes are 4 MB, the least the kept bitmap must add to the charge.
    EXPECT_GE(charged->GetChargedBytes(), before + (size_t{4} << 20));
    EXPECT_EQ(f.Eval("@kept = null; return \"gone\";"), "gone");
    // Dropping the last handle gives the pixels back at once. The 64 KB leave room for small
    // allocations the runs may have made, far less than the 4 MB of the bitmap.
    EXPECT_LT(charged->GetChargedBytes(), before + (size_t{64} << 10));
    // 2048 * 2048 pixels take 12 MB even at 3 bytes each, more than the whole budget of 8 MB. The
    // run ends inside CreateBitmap, so the script returns neither of its two words.
    EXPECT_EQ(
        f.Text("Ol::Graphics::Bitmap@ b = Ol::Graphics::CreateBitmap(2048, 2048, Ol::Graphics::k24Bits);"
               "return b is null ? \"null\" : \"made\";"),
        "<failed>");
    const auto errors = f.Messages(0);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("memory budget of 8 MB"), std::string::npos) << errors[0];
}

// Cairo lays text out as glyphs before it draws or measures it: that layout counts against the
// budget while the call lasts (a text within the budget took thirty times its size outside it),
// and a text it refuses is not laid out.
TEST(ScriptGraphics, TextLayoutCountsAgainstTheMemoryBudget)
{
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    // The canvas is made in C++ and lent to each engine of the loop in turn through the scope.
    CCanvasBitmap canvas;
    CScriptDrawSurfaceScope scope(canvas.surface.get());
    const std::string prefix = "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); "
                               "c.font.SelectFontFace(\"DejaVu Sans\"); c.font.SetFontSize(20); ";
    // A refused run spends the budget of its engine: each call has one of its own.
    for (const char* call : {"c.WriteText(s);", "c.path.Text(s); c.path.Clear();", "c.font.GetTextSize(s);"}) {
        CGraphicsFixture f;
        ASSERT_TRUE(f.Build("string text(uint n) { string s; s.resize(n); for (uint i = 0; i < n; i++)"
                            " s[i] = 0x41 + i % 26; return s; }"));
        // The helper fills the string with the letters A to Z in turn. At about thirty times its
        // size, the layout of 1000 characters needs some 30 KB and passes.
        EXPECT_EQ(f.Eval(prefix + "string s = text(1000); " + call + " return \"ok\";"), "ok") << call;
        // The string itself takes 400 KB and fits, but thirty times that is about 12 MB, so it is
        // the layout that breaks the budget of 8 MB.
        EXPECT_EQ(f.Text(prefix + "string s = text(400000); " + call + " return \"ok\";"), "<failed>") << call;
    }
}

TEST(ScriptGraphics, GradientPatternIsNoDrawPattern)
{
    CGraphicsFixture f;
    // The build itself must fail: a gradient handle does not convert to a DrawPattern handle, so
    // the mix-up is caught when the script is compiled.
    EXPECT_FALSE(f.Build("void g(Ol::Graphics::Context@ c) { Ol::Graphics::DrawPattern@ p = "
                         "c.patterns.NewLinearGradient(0, 0, 1, 1); }"));
}

// Declared ahead for the two tests below, which differ only in the call form of the engine.
void CheckImageFiles();

TEST(ScriptGraphics, ImageFilesLoadByExtensionAndSaveAsPNG)
{
    CheckImageFiles();
}

TEST(ScriptGraphics, ImageFilesInTheGenericForm)
{
    // Has to come before the call, as the fixture inside CheckImageFiles makes its engine there.
    ScriptTest::CGenericCalls generic(true);
    CheckImageFiles();
}

void CheckImageFiles()
{
    CGraphicsFixture f;
    // The folder lies under the engine's own temporary folder for scripts, and the test removes it
    // again at the end.
    const std::string folder =
        Orlo::AngelScriptEngine::GetScriptTempFolder(f.engine.GetEngine()) + "/orlo_graphics_lib_test";
    std::filesystem::create_directories(folder);
    const std::string jpg = folder + "/saved.jpg";
    const std::string upper = folder + "/copy.PNG";
    // One target is missing and the other holds old text, so the two saves below cover both a new
    // file and one that is replaced.
    std::filesystem::remove(jpg);
    std::ofstream(upper) << "old";
    EXPECT_EQ(f.Eval("Ol::Graphics::Bitmap@ b = Ol::Graphics::CreateBitmap(6, 7); "
                     "Ol::Graphics::Context@ c = b.BuildContext(); c.source.SetRGB(1, 0, 0); c.Paint(); "
                     "return \"\" + Ol::Graphics::SaveImageFile(b, \"" +
                     jpg + "\") + \",\" + Ol::Graphics::SaveImageFile(b, \"" + upper + "\");"),
              "true,true");
    // Reads the file behind the .jpg name to see which format was really written.
    std::ifstream saved(jpg, std::ios::binary);
    char signature[4] = {};
    saved.read(signature, 4);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the step over the
    // first character.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    // Loading the copy proves that the old text was replaced in full and that an extension in
    // capitals is recognised.
    EXPECT_EQ(f.Eval("Ol::Graphics::Bitmap@ b = Ol::Graphics::LoadImageFile(\"" + upper +
                     "\"); if (b is null) return \"null\"; return \"\" + b.width + \"x\" + b.height;"),
              "6x7");
    // A write that cannot land (a folder holds the name) leaves what is there.
    std::filesystem::create_directories(folder + "/taken.png");
    // The failure reaches the script as a plain false, not as an exception: Eval still gets its
    // string.
    EXPECT_EQ(f.Eval("return \"\" + Ol::Graphics::SaveImageFile(Ol::Graphics::CreateBitmap(2, 2), \"" +
                     folder + "/taken.png\");"),
              "false");
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/taken.png"));
    // An empty path, a missing file and a file that is no image all give null, so a script needs
    // just one check after loading.
    for (const char* path : {"\"\"", "\"/no/such/file.png\"", "\"/etc/passwd\""})
        EXPECT_EQ(f.Eval(std::string("return Ol::Graphics::LoadImageFile(") + path +
                         ") is null ? \"null\" : \"bitmap\";"),
                  "null")
            << path;
    std::filesystem::remove_all(folder);
}

TEST(ScriptGraphics, CurrentContextOnlyInsideTheCanvasScope)
{
    CGraphicsFixture f;
    // The globals keep a context, a path and a pattern past the end of the drawing scope, and one
    // function for each tries to use it later. draw() saves twice and restores three times, then
    // leaves one save open with a scale of 100 in force.
    ASSERT_TRUE(f.Build(
        "Ol::Graphics::Context@ kept; Ol::Graphics::DrawPath@ path; Ol::Graphics::DrawPattern@ pattern;"
        "void draw() { @kept = Ol::Graphics::GetCurrentContext(); @path = kept.path;"
        "  @pattern = kept.patterns.NewRGB(0, 0, 1);"
        "  kept.SaveState(); kept.SaveState(); kept.transform.Translate(10, 10); kept.RestoreState();"
        "  kept.RestoreState(); kept.RestoreState(); kept.SaveState(); kept.transform.Scale(100, 100);"
        "  pattern.SelectAsSource(); }"
        "void useContext() { kept.Paint(); }"
        "void useGetter() { kept.path.MoveTo(1, 1); }"
        "void usePath() { path.LineTo(1, 1); }"
        "void usePattern() { pattern.SelectAsSource(); }"
        "string outside() { return Ol::Graphics::GetCurrentContext() is null ? \"null\" : \"ctx\"; }"
        "void drop() { @kept = null; @path = null; @pattern = null; }"));
    EXPECT_EQ(f.Run("string outside()"), "ok");
    EXPECT_EQ(f.Eval("return Ol::Graphics::GetCurrentContext() is null ? \"null\" : \"ctx\";"), "null");
    CCanvasBitmap canvas;
    // This state lies below those of the script. If the script's third restore popped it, the
    // Restore further down would no longer match this Save.
    canvas.surface->Save(); // the canvas's own state
    {
        CScriptDrawSurfaceScope scope(canvas.surface.get());
        EXPECT_EQ(f.Run("void draw()"), "ok");
        // The script still holds its context handle here, and it counts as one live context while
        // the scope is open.
        EXPECT_EQ(GetLiveCurrentContextCount(), 1);
    }
    // Leaving the scope ends the context even though the script keeps its handles.
    EXPECT_EQ(GetLiveCurrentContextCount(), 0);
    // Run answers ok or the text of the exception. Using any of the kept objects must raise an
    // exception instead of reaching a surface that is no longer lent.
    EXPECT_EQ(f.Run("void useContext()"), "Dead object access");
    EXPECT_EQ(f.Run("void useGetter()"), "Dead object access");
    EXPECT_EQ(f.Run("void usePath()"), "Dead object access");
    EXPECT_EQ(f.Run("void usePattern()"), "Dead object access");
    // The script's extra restores were ignored and its open save closed: the canvas's restore
    // brings back the identity transform.
    canvas.surface->Restore();
    // Sets the colour anew, since draw() selected a blue pattern as the source.
    canvas.surface->GetSource().SetRGB(0, 1, 0);
    canvas.surface->GetPath().Rectangle(0, 0, 1, 1);
    canvas.surface->Fill();
    // Under the identity transform the unit square covers just pixel (0, 0). With the script's
    // scale of 100 still in force it would cover (5, 5) as well, which the next check rules out.
    EXPECT_EQ(canvas.Pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(canvas.Pixel(5, 5), 0u);
    // Letting go of handles to ended objects must work without an exception.
    EXPECT_EQ(f.Run("void drop()"), "ok");
}

TEST(ScriptGraphics, BuiltContextKeepsItsBitmap)
{
    CGraphicsFixture f;
    // make() keeps no handle to the bitmap, only the context built on it and the font taken from
    // that context.
    ASSERT_TRUE(
        f.Build("Ol::Graphics::Context@ c; Ol::Graphics::DrawFont@ font;"
                "void make() { @c = Ol::Graphics::CreateBitmap(8, 8).BuildContext(); @font = c.font; }"
                "void draw() { c.source.SetRGB(1, 1, 1); c.Paint(); }"
                "void dropContext() { @c = null; }"
                "void useFont() { font.SetFontSize(3); }"));
    EXPECT_EQ(f.Run("void make()"), "ok");
    EXPECT_EQ(f.Run("void draw()"), "ok"); // the bitmap lives on through the context
    EXPECT_EQ(f.Run("void useFont()"), "ok");
    EXPECT_EQ(f.Run("void dropContext()"), "ok");
    // The font does not keep its context going: once the script drops the context, the font handle
    // is still valid to hold but raises an exception when used.
    EXPECT_EQ(f.Run("void useFont()"), "Dead object access");
}

// A bitmap selected as source or mask is drawn from after the script drops it (its last handle
// goes before the paint): the paint shows its blue, not the pixels of a bitmap made since (red as
// a source, clear as a mask) nor freed memory.
TEST(ScriptGraphics, ASelectedBitmapOutlivesItsLastHandle)
{
    CGraphicsFixture f;
    // The later bitmap has the size of the dropped one, so an allocator may well give it the same
    // memory. In the source case it is painted red; in the mask case it stays clear, which would
    // let nothing through.
    ASSERT_TRUE(f.Build(
        "Ol::Graphics::Bitmap@ later;"
        "void paint(int size, bool mask) { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext();"
        "  Ol::Graphics::Bitmap@ b = Ol::Graphics::CreateBitmap(size, size);"
        "  Ol::Graphics::Context@ bc = b.BuildContext(); bc.source.SetRGB(0, 0, 1); bc.Paint(); @bc = null;"
        "  if (mask) { c.mask.SetBitmap(b); c.source.SetRGB(0, 0, 1); } else c.source.SetBitmap(b);"
        "  @b = null;"
        "  @later = Ol::Graphics::CreateBitmap(size, size);"
        "  if (!mask) { Ol::Graphics::Context@ lc = later.BuildContext();"
        "    lc.source.SetRGB(1, 0, 0); lc.Paint(); }"
        "  if (mask) c.PaintWithMask(); else c.Paint();"
        "  @later = null; }"
        "void source32() { paint(32, false); } void mask32() { paint(32, true); }"
        "void source512() { paint(512, false); } void mask512() { paint(512, true); }"));
    // The sizes give pixel blocks of 4 KB (32 * 32 * 4) and 1 MB (512 * 512 * 4), one smaller and
    // one larger than the canvas.
    for (const char* run : {"void source32()", "void mask32()", "void source512()", "void mask512()"}) {
        CCanvasBitmap canvas;
        CScriptDrawSurfaceScope scope(canvas.surface.get());
        EXPECT_EQ(f.Run(run), "ok");
        EXPECT_EQ(canvas.Pixel(5, 5), 0xFF0000FFu) << run;
        // (31, 31) is the last pixel the 32 by 32 bitmap covers, so its far end is checked as well
        // as its start.
        EXPECT_EQ(canvas.Pixel(31, 31), 0xFF0000FFu) << run;
    }
}

// Drawing through a context on a bitmap, checked pixel by pixel.
void CheckDrawingOperations()
{
    CGraphicsFixture f;
    CCanvasBitmap canvas;
    // Angles are in degrees and y grows downwards. Each function clears its path and puts back any
    // transform it changed, because all five draw on the same canvas one after another and a
    // leftover would move or add to the next drawing.
    ASSERT_TRUE(f.Build(
        "void arcs() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.source.SetRGB(1, 0, "
        "0);"
        "  c.path.MoveTo(32, 32); c.path.Arc(32, 32, 20, 0, 90); c.path.Close(); c.FillPath(); "
        "c.path.Clear();"
        "  c.source.SetRGB(0, 0, 1); c.path.MoveTo(32, 32); c.path.ArcNegative(32, 32, 20, 0, 90); "
        "c.path.Close();"
        "  c.FillPath(); c.path.Clear(); }"
        "void rotations() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.SaveState();"
        "  c.transform.Rotate(-270); c.transform.Rotate(720); c.source.SetRGB(0, 1, 0);"
        "  c.path.Rectangle(2, -3, 1, 1); c.FillPath(); c.path.Clear(); c.RestoreState(); }"
        "void strokeThenFill() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext();"
        "  c.path.Rectangle(40, 40, 10, 10); c.source.SetRGB(1, 1, 1); c.settings.lineWidth = 2; "
        "c.StrokePath();"
        "  c.source.SetRGB(0, 1, 1); c.FillPath(); c.path.Clear(); }"
        "void bitmapSource() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext();"
        "  Ol::Graphics::Bitmap@ b = Ol::Graphics::CreateBitmap(20, 20); Ol::Graphics::Context@ bc = "
        "b.BuildContext();"
        "  bc.path.Rectangle(10, 5, 1, 1); bc.source.SetRGB(1, 1, 0); bc.FillPath();"
        "  c.SaveState(); c.transform.Translate(60, 60); c.source.SetBitmap(b, 10, 5); c.path.Rectangle(0, "
        "0, 1, 1);"
        "  c.FillPath(); c.path.Clear(); c.RestoreState(); }"
        "void gradientAndMask() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext();"
        "  Ol::Graphics::GradientDrawPattern@ g = c.patterns.NewLinearGradient(0, 0, 64, 0);"
        "  g.AddColorStopRGB(0, 0, 0, 0); g.AddColorStopRGB(1, 1, 1, 1); g.SelectAsSource();"
        "  c.mask.SetRGBA(0, 0, 0, 0.5); c.SaveState(); c.transform.Translate(0, 60); c.path.Rectangle(0, 0, "
        "64, 2);"
        "  c.ClipWithPath(); c.path.Clear(); c.PaintWithMask(); c.RestoreState(); }"));
    CScriptDrawSurfaceScope scope(canvas.surface.get());
    EXPECT_EQ(f.Run("void arcs()"), "ok");
    EXPECT_EQ(canvas.Pixel(40, 40), 0xFFFF0000u); // the quarter toward +x, +y
    EXPECT_EQ(canvas.Pixel(20, 20), 0xFF0000FFu); // the other three quarters
    EXPECT_EQ(canvas.Pixel(40, 20), 0xFF0000FFu);
    EXPECT_EQ(f.Run("void rotations()"), "ok");
    // -270 + 720 is 450 degrees, the same as a turn by 90, which takes (x, y) to (-y, x). The
    // square from (2, -3) to (3, -2) therefore lands between (2, 2) and (3, 3), exactly one pixel.
    EXPECT_EQ(canvas.Pixel(2, 2), 0xFF00FF00u); // the square at (2, -3) turned a quarter onto (2, 2)
    EXPECT_EQ(canvas.Pixel(3, 2), 0u);
    EXPECT_EQ(canvas.Pixel(2, 3), 0u);
    EXPECT_EQ(f.Run("void strokeThenFill()"), "ok");
    // A line of width 2 along x = 40 covers 39 to 41, so column 39 shows the stroke alone. The
    // fill comes second and needs the path to outlast StrokePath.
    EXPECT_EQ(canvas.Pixel(39, 45), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.Pixel(45, 45), 0xFF00FFFFu);
    EXPECT_EQ(f.Run("void bitmapSource()"), "ok");
    // The offset (10, 5) puts that pixel of the source bitmap at the origin, which the translation
    // has moved to (60, 60). It is the one yellow pixel in an otherwise clear bitmap.
    EXPECT_EQ(canvas.Pixel(60, 60), 0xFFFFFF00u);
    EXPECT_EQ(f.Run("void gradientAndMask()"), "ok");
    // Both pixels lie in rows 60 and 61, the clipped band, on ground that was clear before, so
    // their alpha comes from the mask alone.
    const uint32_t left = canvas.Pixel(2, 60);
    const uint32_t right = canvas.Pixel(62, 60);
    EXPECT_NEAR(double(right >> 24), 128.0, 2.0); // half through the mask
    // Colours are stored multiplied by their alpha: near the right end the gradient gives about
    // 62.5 / 64 * 255 * 0.5, or 125, where an unmasked pixel would be near 249.
    EXPECT_LT(right & 0xFF, 130u);
    EXPECT_GT(right & 0xFF, left & 0xFF); // the gradient brightens to the right
    canvas.surface->Flush();
    // Compares everything the five functions drew together, so a change in any of them, or in
    // their order, needs a new golden.
    EXPECT_EQ(FindRowDifferingFromGolden(canvas.bitmap, "drawing.png", 2), -1);
}

TEST(ScriptGraphics, DrawingOperationsReachTheBitmap)
{
    CheckDrawingOperations();
}

TEST(ScriptGraphics, GenericCallsDrawTheSame)
{
    // Stays in force for both calls, each of which makes an engine of its own.
    ScriptTest::CGenericCalls generic(true);
    CheckDrawingOperations();
    CheckTextExtents();
}

TEST(ScriptGraphics, ValuesCairoRefusesSpoilNoLaterDrawing)
{
    // A script draws on the surface it was lent: a blend mode cast from any number, a scale to
    // nothing or a size that is not a number may not end the process nor blank what is drawn after.
    CGraphicsFixture f;
    // The same canvas serves all three runs, so an error that stuck to the surface in an early one
    // would show in the last.
    CCanvasBitmap canvas;
    // 1e308 * 10 overflows to infinity, and infinity minus infinity is not a number, which is how
    // the script gets its odd font size. Scale(0, 1) gives a transform that cannot be inverted.
    ASSERT_TRUE(f.Build(
        "void oddBlend() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.SaveState();"
        "  c.settings.blendMode = Ol::Graphics::BlendMode(99); c.source.SetRGB(1, 0, 0); c.Paint();"
        "  c.RestoreState(); }"
        "void toNothing() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.SaveState();"
        "  c.transform.Scale(0, 1); double big = 1e308; c.font.SetFontSize(big * 10 - big * 10);"
        "  c.source.SetRGB(0, 1, 0); c.Paint(); c.RestoreState(); }"
        "void after() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext();"
        "  c.source.SetRGB(0, 0, 1); c.Paint(); }"));
    CScriptDrawSurfaceScope scope(canvas.surface.get());
    EXPECT_EQ(f.Run("void oddBlend()"), "ok");
    EXPECT_EQ(canvas.Pixel(5, 5), 0xFFFF0000u); // drawn over, as an unknown mode stays unset
    EXPECT_EQ(f.Run("void toNothing()"), "ok");
    EXPECT_EQ(canvas.Pixel(5, 5), 0xFFFF0000u); // scaled to nothing
    EXPECT_EQ(f.Run("void after()"), "ok");
    // Cairo keeps an error once it has one and ignores later drawing. A pixel still red here would
    // mean that one of the refused values got through to it.
    EXPECT_EQ(canvas.Pixel(5, 5), 0xFF0000FFu);
}

TEST(ScriptGraphics, AGradientShrunkPastWhatCairoTakesSpoilsNoLaterDrawing)
{
    // A gradient painted under a scale below 1/32768 ran cairo's target out of memory for good,
    // and nothing drawn on the surface after it showed: now it is drawn (a step less than a pixel
    // wide at the origin, its last colour beyond) and the paints after it show.
    CGraphicsFixture f;
    // Scaled by 1/40000, the 100 units of the gradient span 0.0025 of a pixel. Pixel (5, 5) lies
    // far past that end and takes the last colour stop, green.
    ASSERT_TRUE(f.Build(
        "void shrunk(bool radial) { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.SaveState();"
        "  c.transform.Scale(1.0 / 40000, 1.0 / 40000); Ol::Graphics::GradientDrawPattern@ g;"
        "  if (radial) @g = c.patterns.NewRadialGradient(0, 0, 0, 0, 0, 100);"
        "  else @g = c.patterns.NewLinearGradient(0, 0, 100, 0);"
        "  g.AddColorStopRGB(0, 1, 0, 0); g.AddColorStopRGB(1, 0, 1, 0); g.SelectAsSource(); c.Paint();"
        "  c.RestoreState(); }"
        "void linear() { shrunk(false); } void radial() { shrunk(true); }"
        "void after() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext();"
        "  c.source.SetRGB(0, 0, 1); c.Paint(); }"));
    for (const char* run : {"void linear()", "void radial()"}) {
        // A fresh canvas for each kind of gradient, so that a surface spoiled by the linear one
        // cannot fail the radial one.
        CCanvasBitmap canvas;
        CScriptDrawSurfaceScope scope(canvas.surface.get());
        EXPECT_EQ(f.Run(run), "ok") << run;
        EXPECT_EQ(canvas.Pixel(5, 5), 0xFF00FF00u) << run;
        EXPECT_EQ(f.Run("void after()"), "ok") << run;
        EXPECT_EQ(canvas.Pixel(5, 5), 0xFF0000FFu) << run;
    }
}

TEST(ScriptGraphics, TextExtentsInBothModes)
{
    CheckTextExtents();
}

// Measures text in both extent modes, then draws it in two ways and compares the result with a
// golden. The measurements go through a context, so the scope has to be open before the first of
// them.
void CheckTextExtents()
{
    CGraphicsFixture f;
    CCanvasBitmap canvas;
    CScriptDrawSurfaceScope scope(canvas.surface.get());
    // Writes the same two letters twice: in white directly at baseline 30, and in orange as a
    // filled path at baseline 58. Both start from the current point, so each needs its own MoveTo.
    ASSERT_TRUE(
        f.Build("void writeText() { Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext();"
                "  c.font.SelectFontFace(\"DejaVu Sans\", Ol::Graphics::kFontSlantNormal, "
                "Ol::Graphics::kFontWeightBold); c.font.SetFontSize(20); c.source.SetRGB(1, 1, 1);"
                "  c.path.MoveTo(4, 30); c.WriteText(\"Ag\"); c.path.MoveTo(4, 58); c.path.Text(\"Ag\");"
                "  c.source.SetRGB(1, 0.5, 0); c.FillPath(); c.path.Clear(); }"));
    const std::string prefix = "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); "
                               "c.font.SelectFontFace(\"DejaVu Sans\"); c.font.SetFontSize(20); ";
    // Measured by its ink, an empty text has no size at all.
    EXPECT_EQ(f.Eval(prefix + "Ol::Graphics::XYCoordinates s = c.font.GetTextSize(\"\", "
                              "Ol::Graphics::kTextBoundaries); return \"\" + s.x + \",\" + s.y;"),
              "0,0");
    // Without a mode argument an empty text still has the height of a line: it is more than 20
    // units tall and starts more than 15 above the baseline, while its width stays 0.
    const std::string line =
        f.Eval(prefix + "Ol::Graphics::Rectangle r = c.font.GetTextExtents(\"\");"
                        "return \"\" + r.origin.x + \",\" + r.size.x + \",\" + (r.size.y > 20) + \",\""
                        " + (r.origin.y < -15);");
    EXPECT_EQ(line, "0,0,true,true");
    // By its ink, a small x is lower than a line of text. Its origin is negative because y is
    // measured from the baseline and grows downwards.
    const std::string ink =
        f.Eval(prefix + "Ol::Graphics::Rectangle r = c.font.GetTextExtents(\"x\", "
                        "Ol::Graphics::kTextBoundaries); return \"\" + (r.size.y < 16) + \",\" + "
                        "(r.origin.y < 0) + \",\" + (r.size.x > 5);");
    EXPECT_EQ(ink, "true,true,true");
    // DejaVu Sans at 20 units, as Debian 12's cairo and FreeType set it.
    const char* const boxes[][2] = {{"kTextBoundaries", "0,-14,27,18"},
                                    {"kTextAsTypographicLine", "0,-19,27,24"}};
    // The modes differ only vertically. The ink of Ag runs from 14 above the baseline to 4 below
    // it (-14 + 18), the typographic line from 19 above to 5 below (-19 + 24); both are 27 wide.
    for (const auto& box : boxes)
        EXPECT_EQ(
            f.Eval(prefix +
                   "Ol::Graphics::Rectangle r = c.font.GetTextExtents(\"Ag\", Ol::Graphics::" + box[0] +
                   "); return \"\" + r.origin.x + \",\" + r.origin.y + \",\" + r.size.x + \",\" + r.size.y;"),
            box[1])
            << box[0];
    EXPECT_EQ(f.Run("void writeText()"), "ok");
    canvas.surface->Flush();
    // The glyph pixels depend on the installed font and on how it is rendered, so another font
    // version can fail this check without any change in the library.
    EXPECT_EQ(FindRowDifferingFromGolden(canvas.bitmap, "text.png", 2), -1);
}

} // namespace

