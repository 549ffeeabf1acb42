/*
 * Checks the clipboard object that stores data under format names on top of the window layer's
 * clipboard. Tests that look at contents empty the clipboard first, since it is shared by the
 * whole process, and then compare what the object reports with what the layer holds. The last test
 * replaces the system clipboard and puts the earlier one back.
 */
#include "gui/desktop_clipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/clipboard_formats.h"
#include "win32/clipboard.h"

using namespace Orlo;

namespace {

// Takes ownership of the iterator and copies the names, so the result does not depend on its life.
// The clipboard must be free: while another thread holds it, the iterator can be null.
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
    // The literal is split before the e because a hex escape would otherwise take that letter as
    // one more digit.
    ASSERT_TRUE(GUI::SetTextInDataObject(clipboard, "Gr\xC3\xBC\xC3\x9F" "e"));
    ASSERT_TRUE(clipboard.SetData("<p/>", 4, "_Tarvo_-[Preset]-{7}type"));
    EXPECT_NE(clipboard.GetSequenceNumber(), start);
    EXPECT_FALSE(clipboard.SetData("x", 1, ""));
    // The refused call must leave the earlier data of this format in place; it is read back below.
    EXPECT_FALSE(clipboard.SetData(nullptr, 1, "_Tarvo_-[Preset]-{7}type"));

    // The window layer sees the predefined name as CF_UNICODETEXT.
    EXPECT_TRUE(Win32::IsClipboardFormatAvailable(Win32::CF_UNICODETEXT));
    char* text = nullptr;
    ASSERT_TRUE(GUI::GetTextFromDataObject(clipboard, text));
    EXPECT_STREQ(text, "Gr\xC3\xBC\xC3\x9F" "e");
    // The text comes as an array that the caller deletes.
    delete[] text;
    std::unique_ptr<Core::IConstBuffer> preset(clipboard.GetData("_Tarvo_-[Preset]-{7}type"));
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(preset->GetBuffer()), preset->GetSize()), "<p/>");
    EXPECT_EQ(clipboard.GetData("_Tarvo_-[Absent]-{7}type"), nullptr);
    EXPECT_EQ(FormatNames(clipboard),
              (std::vector<std::string>{System::kUnicodeTextFormatName, "_Tarvo_-[Preset]-{7}type"}));
}

// A format the layer knows no name for is listed as an empty name, not left out.
TEST(DesktopClipboard, ListsAFormatWithoutANameAsAnEmptyName)
{
    GUI::CDesktopClipboard clipboard;
    ASSERT_TRUE(clipboard.Empty());
    ASSERT_TRUE(Win32::OpenClipboard(nullptr));
    // Two bytes: the letter and its closing zero.
    Win32::HGLOBAL block = Win32::GlobalAlloc(Win32::GMEM_MOVEABLE, 2);
    std::memcpy(Win32::GlobalLock(block), "a", 2);
    Win32::GlobalUnlock(block);
    // After success the clipboard owns the block, so it is not freed here.
    EXPECT_NE(Win32::SetClipboardData(1, block), nullptr); // CF_TEXT
    Win32::CloseClipboard();
    // Storing by name adds to the contents and does not clear them, so the nameless format stays
    // first in the list.
    ASSERT_TRUE(clipboard.SetData("<p/>", 4, "_Tarvo_-[Preset]-{7}type"));
    EXPECT_EQ(FormatNames(clipboard), (std::vector<std::string>{"", "_Tarvo_-[Preset]-{7}type"}));
}

// Another thread holding the clipboard for a moment delays an operation; held for longer than
// the retries last, the operation fails.
TEST(DesktopClipboard, WaitsForAClipboardHeldElsewhere)
{
    GUI::CDesktopClipboard clipboard;
    for (const int heldMs : {20, 300}) {
        SCOPED_TRACE(heldMs);
        // Makes sure the other thread has the clipboard open before the first attempt starts.
        std::promise<void> opened;
        std::thread holder([&opened, heldMs] {
            Win32::OpenClipboard(nullptr);
            opened.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
            Win32::CloseClipboard();
        });
        opened.get_future().wait();
        // In the 300 ms round both calls have to give up while the holder still sleeps, so their
        // retries together must take less than that.
        const bool emptied = clipboard.Empty();
        const std::unique_ptr<Containers::IConstValueIterator<const char*>> names(
            clipboard.CreateFormatsIterator());
        holder.join();
        EXPECT_EQ(emptied, heldMs < 90);
        EXPECT_EQ(names != nullptr, heldMs < 90);
    }
}

TEST(DesktopClipboard, InstalledOnlyWhenTheLayerHasADesktopClipboard)
{
    System::IClipboard& before = System::GetSystemClipboard();
    const bool installed = GUI::InstallDesktopClipboard();
    EXPECT_EQ(installed, Win32::HasDesktopClipboard());
    EXPECT_EQ(&System::GetSystemClipboard() != &before, installed);
    // Null brings back the clipboard that was in use at the start.
    System::SetSystemClipboard(nullptr);
    EXPECT_EQ(&System::GetSystemClipboard(), &before);
}

} // namespace
