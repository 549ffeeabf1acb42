#include "gui/desktop_clipboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/clipboard_formats.h"
#include "win32/clipboard.h"

using namespace Orlo;

namespace {

std::vector<std::string> FormatNames(System::IClipboard& clipboard)
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(clipboard.CreateFormatsIterator());
    std::vector<std::string> out;
    for (names->First(); !names->IsDone(); names->Next())
        out.emplace_back(names->GetValue());
    return out;
}

TEST(DesktopClipboard, CarriesTheFrameworkFormatsByNameOverTheWindowLayer)
{
    GUI::CDesktopClipboard clipboard;
    ASSERT_TRUE(clipboard.Empty());
    const uint32_t start = clipboard.GetSequenceNumber();
    ASSERT_TRUE(GUI::SetTextInDataObject(clipboard, "Gr\xC3\xBC\xC3\x9F" "e"));
    ASSERT_TRUE(clipboard.SetData("<p/>", 4, "_Tarvo_-[Preset]-{7}type"));
    EXPECT_NE(clipboard.GetSequenceNumber(), start);
    EXPECT_FALSE(clipboard.SetData("x", 1, ""));
    EXPECT_FALSE(clipboard.SetData(nullptr, 1, "_Tarvo_-[Preset]-{7}type"));

    // The window layer sees the predefined name as CF_UNICODETEXT.
    EXPECT_TRUE(Win32::IsClipboardFormatAvailable(Win32::CF_UNICODETEXT));
    char* text = nullptr;
    ASSERT_TRUE(GUI::GetTextFromDataObject(clipboard, text));
    EXPECT_STREQ(text, "Gr\xC3\xBC\xC3\x9F" "e");
    delete[] text;
    std::unique_ptr<Core::IConstBuffer> preset(clipboard.GetData("_Tarvo_-[Preset]-{7}type"));
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(preset->GetBuffer()), preset->GetSize()), "<p/>");
    EXPECT_EQ(clipboard.GetData("_Tarvo_-[Absent]-{7}type"), nullptr);
    EXPECT_EQ(FormatNames(clipboard),
              (std::vector<std::string>{System::kUnicodeTextFormatName, "_Tarvo_-[Preset]-{7}type"}));
}

TEST(DesktopClipboard, InstalledOnlyWhenTheLayerHasADesktopClipboard)
{
    System::IClipboard& before = System::GetSystemClipboard();
    const bool installed = GUI::InstallDesktopClipboard();
    EXPECT_EQ(installed, Win32::HasDesktopClipboard());
    EXPECT_EQ(&System::GetSystemClipboard() != &before, installed);
    System::SetSystemClipboard(nullptr);
    EXPECT_EQ(&System::GetSystemClipboard(), &before);
}

} // namespace
