/*
 * Checks a cache that maps GDI font descriptions to reference-counted cairo font faces. Each
 * successful GetFace hands the caller a reference of its own, which the tests give back with
 * cairo_font_face_destroy, while the cache keeps another for as long as the entry lives. The tests
 * follow those references through repeated lookups, eviction, Clear and use from several threads
 * at once.
 */
#include "graphics/font_face_cache.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/utf_conversion.h"
#include "test_support.h"
#include "win32/gdi.h"

using namespace Orlo::Graphics;
using Orlo::Win32::LOGFONTW;

namespace {

std::string StyleOf(cairo_font_face_t* face)
{
    return ResolvedNames(face).second;
}

} // namespace

TEST(FontFaceCache, OneFacePerDescription)
{
    CFontFaceCache cache;
    cairo_font_face_t* plain = cache.GetFace(LogFont("DejaVu Sans"));
    ASSERT_NE(plain, nullptr);
    cairo_font_face_t* again = cache.GetFace(LogFont("DejaVu Sans"));
    EXPECT_EQ(again, plain);
    EXPECT_EQ(cache.GetSize(), 1u);
    EXPECT_EQ(cairo_font_face_get_reference_count(plain), 3u); // the cache's and our two

    // Each field that can change the resolved face gets a face of its own.
    cairo_font_face_t* bold = cache.GetFace(LogFont("DejaVu Sans", -12, 700));
    cairo_font_face_t* italic = cache.GetFace(LogFont("DejaVu Sans", -12, 400, true));
    cairo_font_face_t* larger = cache.GetFace(LogFont("DejaVu Sans", -20));
    cairo_font_face_t* other = cache.GetFace(LogFont("DejaVu Serif"));
    const std::vector<cairo_font_face_t*> faces{plain, bold, italic, larger, other};
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i + 1; j < faces.size(); ++j)
            EXPECT_NE(faces[i], faces[j]) << i << " " << j;
    EXPECT_EQ(cache.GetSize(), 5u);
    EXPECT_EQ(StyleOf(plain), "Book");
    EXPECT_EQ(StyleOf(bold), "Bold");
    EXPECT_EQ(StyleOf(italic), "Oblique");

    // The GDI handle is deleted before the comparison, so the face must not depend on it. Its
    // description equals the one bold was made from, so the lookup hits that entry and adds a
    // second reference to bold.
    cairo_font_face_t* byHandle = nullptr;
    {
        LOGFONTW logFont = LogFont("DejaVu Sans", -12, 700);
        Orlo::Win32::HFONT handle = Orlo::Win32::CreateFontIndirectW(&logFont);
        byHandle = cache.GetFace(handle);
        Orlo::Win32::DeleteObject(handle);
    }
    EXPECT_EQ(byHandle, bold);
    EXPECT_EQ(cache.GetFace(Orlo::Win32::HFONT(nullptr)), nullptr);

    // Faces we hold outlive their entries.
    cairo_font_face_destroy(again);
    // This gives back only the second reference to bold; the first must last until its style is
    // read after Clear.
    cairo_font_face_destroy(byHandle);
    for (cairo_font_face_t* face : {larger, other})
        cairo_font_face_destroy(face);
    cache.Clear();
    EXPECT_EQ(cache.GetSize(), 0u);
    EXPECT_EQ(StyleOf(bold), "Bold");
    for (cairo_font_face_t* face : {plain, bold, italic})
        cairo_font_face_destroy(face);
}

TEST(FontFaceCache, DropsTheLeastRecentlyUsedBeyondItsCapacity)
{
    CFontFaceCache cache(2);
    cairo_font_face_t* a = cache.GetFace(LogFont("DejaVu Sans", -10));
    cairo_font_face_t* b = cache.GetFace(LogFont("DejaVu Sans", -11));
    // The lookup is made only to refresh the entry's recency, so its extra reference is given back
    // at once.
    cairo_font_face_destroy(cache.GetFace(LogFont("DejaVu Sans", -10))); // a is now the most recent
    cairo_font_face_t* c = cache.GetFace(LogFont("DejaVu Sans", -12));
    EXPECT_EQ(cache.GetSize(), 2u);
    EXPECT_EQ(cairo_font_face_get_reference_count(b), 1u); // only ours is left

    cairo_font_face_t* a2 = cache.GetFace(LogFont("DejaVu Sans", -10));
    // The previous hit on -10 left -12 the oldest, so that entry makes room here. Since b is still
    // held, its address cannot be reused, and a different pointer proves a new face.
    cairo_font_face_t* b2 = cache.GetFace(LogFont("DejaVu Sans", -11));
    EXPECT_EQ(a2, a);
    EXPECT_NE(b2, b);
    EXPECT_EQ(cache.GetSize(), 2u);
    for (cairo_font_face_t* face : {a, b, c, a2, b2})
        cairo_font_face_destroy(face);
}

TEST(FontFaceCache, ManyThreadsShareFacesWhileEvicting)
{
    CFontFaceCache cache(8);
    constexpr int kThreads = 6, kDescriptions = 20, kRounds = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // As 7 and 20 share no factor, any 20 consecutive rounds visit all 20
                // descriptions; thread 1 starts 1, 8, 15, 2. With room for 8, entries keep being
                // evicted.
                const int n = (i * 7 + t) % kDescriptions;
                cairo_font_face_t* face =
                    cache.GetFace(LogFont(n % 2 ? "DejaVu Sans" : "DejaVu Serif", -8 - n, n % 3 ? 400 : 700));
                if (!face || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
                    ++failures;
                    continue;
                }
                // Thread 0 clears at rounds 0, 50 and 100 while still holding its face, so the
                // destroy below relies on the caller's own reference.
                if (i % 50 == 0 && t == 0)
                    cache.Clear();
                cairo_font_face_destroy(face);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(cache.GetSize(), 8u);
}
