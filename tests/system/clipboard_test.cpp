#include "system/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Sys = Orlo::System;

namespace {

std::vector<std::string> FormatNames(Sys::IClipboard& clipboard)
{
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> it(clipboard.CreateFormatsIterator());
    std::vector<std::string> names;
    if (!it)
        return names;
    EXPECT_TRUE(it->IsDone()); // no current item before First
    for (it->First(); !it->IsDone(); it->Next())
        names.push_back(it->GetValue());
    return names;
}

std::string DataText(Sys::IClipboard& clipboard, const char* format)
{
    std::unique_ptr<Orlo::Core::IConstBuffer> data(clipboard.GetData(format));
    if (!data)
        return "(none)";
    return std::string(static_cast<const char*>(data->GetBuffer()), data->GetSize());
}

} // namespace

TEST(ClipboardFormats, NamesMapToStableNumbers)
{
    EXPECT_EQ(Sys::GetClipboardFormatId(nullptr), 0u);
    EXPECT_EQ(Sys::GetClipboardFormatId(""), 0u); // not a name the system registers
    EXPECT_EQ(Sys::GetClipboardFormatId("Orlo::Win32::CF_UNICODETEXT"), 13u);
    EXPECT_EQ(Sys::GetClipboardFormatId("Orlo::Win32::CF_HDROP"), 15u);

    const uint32_t id = Sys::GetClipboardFormatId("_TarvoAudio_-[a]-b");
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(Sys::GetClipboardFormatId("_TarvoAudio_-[a]-b"), id);
    EXPECT_NE(Sys::GetClipboardFormatId("_TarvoAudio_-[a]-c"), id);

    char name[64];
    EXPECT_EQ(Sys::GetClipboardFormatName(id, name, sizeof name), int(std::strlen("_TarvoAudio_-[a]-b")));
    EXPECT_STREQ(name, "_TarvoAudio_-[a]-b");
    EXPECT_EQ(Sys::GetClipboardFormatName(13, name, 6), 5); // cut to size - 1 and terminated
    EXPECT_STREQ(name, "Orlo:");
    EXPECT_EQ(Sys::GetClipboardFormatName(1, name, sizeof name), 0); // a number nobody registered
    EXPECT_STREQ(name, "");
    EXPECT_EQ(Sys::GetClipboardFormatName(13, nullptr, 10), 0);
    name[0] = 'x';
    EXPECT_EQ(Sys::GetClipboardFormatName(13, name, 0), 0);
    EXPECT_EQ(name[0], 'x');
}

TEST(Clipboard, HoldsNamedBlocksInTheOrderPlaced)
{
    Sys::CClipboard clipboard;
    EXPECT_TRUE(FormatNames(clipboard).empty());
    EXPECT_TRUE(clipboard.SetData("one", 4, "custom one"));
    EXPECT_TRUE(clipboard.SetData(u"t", 4, Sys::kUnicodeTextFormatName));
    EXPECT_TRUE(clipboard.SetData("uno", 3, "custom one")); // replaces, keeps its place

    EXPECT_EQ(FormatNames(clipboard),
              (std::vector<std::string>{"custom one", "Orlo::Win32::CF_UNICODETEXT"}));
    EXPECT_TRUE(clipboard.IsFormatAvailable("custom one"));
    EXPECT_FALSE(clipboard.IsFormatAvailable("custom two"));
    EXPECT_FALSE(clipboard.IsFormatAvailable(nullptr));
    EXPECT_EQ(DataText(clipboard, "custom one"), "uno");
    EXPECT_EQ(DataText(clipboard, "custom two"), "(none)");
    EXPECT_EQ(DataText(clipboard, nullptr), "(none)");

    EXPECT_TRUE(clipboard.Empty());
    EXPECT_TRUE(FormatNames(clipboard).empty());
    EXPECT_FALSE(clipboard.IsFormatAvailable("custom one"));
}

TEST(Clipboard, SequenceNumberCountsEveryChange)
{
    Sys::CClipboard clipboard;
    const uint32_t start = clipboard.GetSequenceNumber();
    EXPECT_FALSE(clipboard.SetData("x", 0, "f"));
    EXPECT_FALSE(clipboard.SetData(nullptr, 1, "f"));
    EXPECT_FALSE(clipboard.SetData("x", 1, nullptr));
    EXPECT_FALSE(clipboard.SetData("x", 1, ""));
    EXPECT_EQ(clipboard.GetSequenceNumber(), start); // refused data changes nothing

    EXPECT_TRUE(clipboard.SetData("x", 1, "f"));
    EXPECT_EQ(clipboard.GetSequenceNumber(), start + 1);
    EXPECT_TRUE(clipboard.SetData("y", 1, "f"));
    EXPECT_EQ(clipboard.GetSequenceNumber(), start + 2);
    EXPECT_TRUE(clipboard.Empty());
    EXPECT_EQ(clipboard.GetSequenceNumber(), start + 3);
    (void)clipboard.IsFormatAvailable("f");
    std::unique_ptr<Orlo::Core::IConstBuffer>(clipboard.GetData("f"));
    EXPECT_EQ(clipboard.GetSequenceNumber(), start + 3); // reading is no change
}

TEST(Clipboard, DataAndFormatNamesOutliveLaterChanges)
{
    Sys::CClipboard clipboard;
    ASSERT_TRUE(clipboard.SetData("payload", 8, "f"));
    std::unique_ptr<Orlo::Core::IConstBuffer> data(clipboard.GetData("f"));
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> formats(
        clipboard.CreateFormatsIterator());
    ASSERT_TRUE(data);
    ASSERT_TRUE(formats);

    ASSERT_TRUE(clipboard.SetData("other", 6, "f"));
    ASSERT_TRUE(clipboard.Empty());
    ASSERT_TRUE(clipboard.SetData("new", 4, "g"));

    EXPECT_EQ(data->GetSize(), 8u);
    EXPECT_STREQ(static_cast<const char*>(data->GetBuffer()), "payload");
    formats->First();
    ASSERT_FALSE(formats->IsDone());
    EXPECT_STREQ(formats->GetValue(), "f");
    formats->Next();
    EXPECT_TRUE(formats->IsDone());
    formats->Reset();
    EXPECT_TRUE(formats->IsDone());
}

TEST(SystemClipboard, IsOneObjectForTheProcess)
{
    Sys::IClipboard& clipboard = Sys::GetSystemClipboard();
    EXPECT_EQ(&clipboard, &Sys::GetSystemClipboard());
    ASSERT_TRUE(clipboard.Empty());
    ASSERT_TRUE(clipboard.SetData("shared", 7, "_TarvoAudio_-[x]-y"));
    EXPECT_EQ(DataText(Sys::GetSystemClipboard(), "_TarvoAudio_-[x]-y"), std::string("shared", 7));
    EXPECT_TRUE(clipboard.Empty());
}
