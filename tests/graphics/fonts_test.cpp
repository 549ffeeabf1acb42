#include "graphics/fonts.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/utf_conversion.h"
#include "graphics/font_face_cache.h"
#include "graphics/text_measuring.h"
#include "test_support.h"
#include "tests/system/temp_folder.h"
#include "win32/gdi.h"
#include "win32/platform/font_backend.h"

using namespace Orlo::Graphics;

namespace {

struct CCounter final : Orlo::Core::ICommand
{
    int count = 0;
    void Execute() override { ++count; }
};

bool HandleAlive(Orlo::Win32::HFONT font)
{
    Orlo::Win32::LOGFONTW logFont{};
    return Orlo::Win32::GetObjectW(font, sizeof logFont, &logFont) != 0;
}

} // namespace

TEST(FontDescription, DefaultsAndChangeNotification)
{
    CFontDescription description;
    EXPECT_STREQ(description.GetFamilyName(), "");
    EXPECT_EQ(description.GetHeight(), 0);
    EXPECT_EQ(description.GetQuality(), 1);
    EXPECT_EQ(description.GetWeight(), 400);
    EXPECT_EQ(description.GetHeightKind(), 1);
    EXPECT_FALSE(description.IsItalic() || description.IsUnderline() || description.IsStrikeOut());

    CCounter counter;
    description.GetChangedEvent()->Connect(&counter);
    description.SetWeight(400);
    description.SetHeight(0, 1);
    description.CopyFrom(CFontDescription());
    EXPECT_EQ(counter.count, 0);
    description.SetHeight(12, 0);
    description.SetFamilyName("Sans");
    EXPECT_EQ(counter.count, 2);
    CFontDescription other(description);
    other.SetItalic(true);
    description.CopyFrom(other); // one notification for the whole copy
    EXPECT_EQ(counter.count, 3);
    description.GetChangedEvent()->Disconnect(&counter);
}

TEST(FontManager, EqualDescriptionsShareOneHandle)
{
    CFontManager manager;
    CFontDescription description;
    description.SetFamilyName("DejaVu Sans");
    description.SetHeight(12, 1);
    Orlo::Win32::HFONT firstHandle = nullptr;
    Orlo::Win32::HFONT changedHandle = nullptr;
    {
        CSharedFont first(&manager, description);
        CSharedFont second(&manager, description);
        firstHandle = first.GetHandle();
        EXPECT_EQ(second.GetHandle(), firstHandle);
        EXPECT_EQ(first.GetHandle(), firstHandle); // no change, no rebuild

        first.GetDescription().SetWeight(700);
        changedHandle = first.GetHandle();
        EXPECT_NE(changedHandle, firstHandle);
        EXPECT_EQ(second.GetHandle(), firstHandle);

        CFontDescription upper(description);
        upper.SetFamilyName("DEJAVU SANS");
        CSharedFont third(&manager, upper);
        EXPECT_NE(third.GetHandle(), firstHandle); // names compare byte for byte
    }
    EXPECT_FALSE(HandleAlive(firstHandle));
    EXPECT_FALSE(HandleAlive(changedHandle));
    manager.ReleaseFont(description); // not registered any more: nothing happens
}

TEST(Fonts, OwnHandlesRebuildAfterChanges)
{
    CFontDescription description;
    description.SetFamilyName("DejaVu Sans");
    description.SetHeight(12, 1);
    CFont font(description);
    Orlo::Win32::HFONT handle = font.GetHandle();
    EXPECT_EQ(font.GetPixelHeight(nullptr), 12);
    font.GetDescription().SetHeight(12, 1);
    EXPECT_EQ(font.GetHandle(), handle);
    font.GetDescription().SetHeight(20, 1);
    EXPECT_NE(font.GetHandle(), handle);
    EXPECT_FALSE(HandleAlive(handle));
    std::unique_ptr<IFont> clone(font.Clone());
    EXPECT_NE(clone->GetHandle(), font.GetHandle());
    Orlo::Win32::HFONT detached = font.DetachHandle();
    EXPECT_TRUE(HandleAlive(detached));
    Orlo::Win32::DeleteObject(detached);

    const IFontDescription& system = GetDefaultFontDescription();
    EXPECT_EQ(system.GetHeight(), 12);
    EXPECT_EQ(system.GetHeightKind(), 1);
    EXPECT_EQ(system.GetWeight(), 400);
    EXPECT_NE(GetDefaultSystemFont()->GetHandle(), nullptr);
}

TEST(TextMeasuring, ScratchMeasurementsFromTwoThreadsAgree)
{
    CFontDescription description;
    description.SetFamilyName("DejaVu Sans");
    description.SetHeight(14, 1);
    CFont font(description);
    const auto expected = MeasureText("Pellow Wah", &font, nullptr, 1.0);
    EXPECT_GT(expected.width, 0);
    EXPECT_LT(expected.y, 0);

    std::vector<Orlo::Geometry::Rectangle<double>> results(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            CFont own(description); // fonts belong to one thread each
            for (int i = 0; i < 50; ++i)
                results[size_t(t)] = MeasureText("Pellow Wah", &own, nullptr, 1.0);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(results[0], expected);
    EXPECT_EQ(results[1], expected);
}

TEST(TextMeasuring, RotatedBoundsAndUpperCase)
{
    const double size[2] = {10.2, 5.6};
    EXPECT_EQ(RotatedTextBounds(size, 0), Orlo::Core::C2DSize(13, 9));
    EXPECT_EQ(RotatedTextBounds(size, 90), Orlo::Core::C2DSize(9, 13));
    const auto diagonal = RotatedTextBounds(size, 45);
    EXPECT_NEAR(diagonal.width, (13 + 9) * 0.7071, 1.0); // rounding of the single-precision sum
    EXPECT_NEAR(diagonal.height, (13 + 9) * 0.7071, 1.0);

    // A skin may give any finite escapement and a font size that makes a huge text: the box stays
    // a size (a whole turn off a huge angle, sums past the int range held at its end).
    const double huge[2] = {3e9, 3e9};
    const auto wide = RotatedTextBounds(huge, 45);
    EXPECT_EQ(wide, Orlo::Core::C2DSize(2147483647, 2147483647));
    for (const double angle : {1e300, -1e300, 1e40}) {
        const auto turned = RotatedTextBounds(size, angle);
        EXPECT_GE(turned.width, 0) << angle;
        EXPECT_LE(turned.width, 13 + 9) << angle;
        EXPECT_GE(turned.height, 0) << angle;
        EXPECT_LE(turned.height, 13 + 9) << angle;
    }
    EXPECT_EQ(RotatedTextBounds(size, 405), RotatedTextBounds(size, 45));

    std::unique_ptr<char[]> upper(ToUpperCase("wah \xC3\xA9t\xC3\xA9"));
    EXPECT_STREQ(upper.get(), "WAH \xC3\x89T\xC3\x89");
}

namespace {

// The folder of this run's font files, removed when the program ends.
std::string FontFolderPath(const std::string& name)
{
    static const CTempFolder folder;
    return folder / name;
}

// A copy of DejaVu Sans whose family reads "Orlo" + suffix + " Sans" (the name is patched in
// place, keeping its length); the path of the copy.
std::string RenamedDejaVu(const char* suffix)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "DejaVu", to = std::string("Orlo") + suffix;
    auto replaceAll = [&data](const std::string& a, const std::string& b) {
        for (size_t at = data.find(a); at != std::string::npos; at = data.find(a, at + b.size()))
            data.replace(at, a.size(), b);
    };
    auto utf16 = [](const std::string& text) {
        std::string wide;
        for (char c : text) {
            wide.push_back('\0');
            wide.push_back(c);
        }
        return wide;
    };
    replaceAll(from, to);
    replaceAll(utf16(from), utf16(to));
    const std::string path = FontFolderPath(std::string(suffix) + ".ttf");
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

std::string FileOf(const char* family)
{
    return Orlo::Win32::Platform::GetFontFile(LogFont(family));
}

} // namespace

TEST(PrivateFonts, AFileIsFoundByItsFamilyUntilRemoved)
{
    const std::string ours = RenamedDejaVu("pf");
    const std::string theirs = RenamedDejaVu("tf");
    // A font the host added to the current configuration stays through our changes.
    ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(theirs.c_str())));
    EXPECT_NE(FileOf("Orlopf Sans"), ours);

    EXPECT_TRUE(AddPrivateFont(ours.c_str()));
    EXPECT_TRUE(AddPrivateFont(ours.c_str())); // still one registration
    EXPECT_EQ(FileOf("Orlopf Sans"), ours);
    EXPECT_EQ(FileOf("orlopf sans"), ours);
    EXPECT_EQ(FileOf("Orlotf Sans"), theirs);

    EXPECT_NE(RemovePrivateFont(ours.c_str()), 0);
    EXPECT_NE(FileOf("Orlopf Sans"), ours);
    EXPECT_EQ(RemovePrivateFont(ours.c_str()), 0); // registered once: nothing left to remove
    EXPECT_EQ(FileOf("Orlotf Sans"), theirs);

    EXPECT_FALSE(AddPrivateFont("/tmp/no such font.ttf"));
    EXPECT_FALSE(AddPrivateFont(nullptr));
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
}

namespace {

// A font collection of the renamed DejaVu Sans whose header lists its one face as many times as
// faces says (a few bytes each); its path.
std::string Collection(const char* suffix, int faces)
{
    const std::string font = RenamedDejaVu(suffix);
    std::string data;
    {
        std::ifstream in(font, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(font.c_str());
    auto put = [](std::string& text, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            text[at + i] = char(value >> (24 - 8 * i));
    };
    auto get = [&data](size_t at) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | uint8_t(data[at + i]);
        return value;
    };
    // The tables move behind the collection's header.
    const uint32_t header = 12 + 4 * uint32_t(faces);
    const int tables = uint8_t(data[4]) << 8 | uint8_t(data[5]);
    for (int t = 0; t < tables; ++t)
        put(data, 12 + 16 * t + 8, get(12 + 16 * t + 8) + header);
    std::string collection(header, '\0');
    collection.replace(0, 4, "ttcf");
    put(collection, 4, 0x00010000);
    put(collection, 8, uint32_t(faces));
    for (int i = 0; i < faces; ++i)
        put(collection, 12 + 4 * i, header);
    const std::string path = FontFolderPath(std::string(suffix) + ".ttc");
    std::ofstream(path, std::ios::binary) << collection << data;
    return path;
}

} // namespace

// Each face of a private font takes its own tables in memory, and a small collection file may
// list thousands: a file of more than 128 faces is refused, and so is one that would take all
// the private fonts past 512 faces, until another is removed.
TEST(PrivateFonts, FacesAreBoundedByFileAndInAll)
{
    const std::string two = Collection("c2", 2);
    EXPECT_TRUE(AddPrivateFont(two.c_str()));
    EXPECT_EQ(FileOf("Orloc2 Sans"), two);
    EXPECT_NE(RemovePrivateFont(two.c_str()), 0);

    const std::string many = Collection("cm", 129);
    EXPECT_FALSE(AddPrivateFont(many.c_str()));
    EXPECT_NE(FileOf("Orlocm Sans"), many);

    std::vector<std::string> files;
    for (const char* suffix : {"c3", "c4", "c5", "c6", "c7"})
        files.push_back(Collection(suffix, 120));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(AddPrivateFont(files[i].c_str())) << i;
    EXPECT_FALSE(AddPrivateFont(files[4].c_str()));
    EXPECT_NE(RemovePrivateFont(files[0].c_str()), 0);
    EXPECT_TRUE(AddPrivateFont(files[4].c_str()));
    EXPECT_EQ(FileOf("Orloc7 Sans"), files[4]);
    for (size_t i = 1; i < files.size(); ++i)
        RemovePrivateFont(files[i].c_str());
    for (const std::string& file : files)
        std::remove(file.c_str());
    std::remove(two.c_str());
    std::remove(many.c_str());
}

namespace {

// The family of the file the process's face cache resolves the family to.
std::string CachedFamilyOf(const char* family)
{
    cairo_font_face_t* face = CFontFaceCache::GetInstance().GetFace(LogFont(family));
    if (!face)
        return {};
    const std::string resolved = ResolvedNames(face).first;
    cairo_font_face_destroy(face);
    return resolved;
}

} // namespace

TEST(PrivateFonts, CachedFacesFollowAddingAndRemoving)
{
    const std::string ours = RenamedDejaVu("cf");
    EXPECT_NE(CachedFamilyOf("Orlocf Sans"), "Orlocf Sans"); // a fallback, now cached
    ASSERT_TRUE(AddPrivateFont(ours.c_str()));
    EXPECT_EQ(CachedFamilyOf("Orlocf Sans"), "Orlocf Sans");
    EXPECT_NE(RemovePrivateFont(ours.c_str()), 0);
    EXPECT_NE(CachedFamilyOf("Orlocf Sans"), "Orlocf Sans");
    std::remove(ours.c_str());
}
