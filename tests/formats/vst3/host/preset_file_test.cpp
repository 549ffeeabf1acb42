/*
 * Writes a small VST 3 preset to a byte vector, checks fixed positions in it, reads it back, and
 * converts class ids to and from text. The damage test patches single fields of the same bytes and
 * expects a refusal with a matching message. Its offsets follow from the sizes of the two states,
 * so a change to MakePreset has to be carried over to them.
 */
#include "formats/vst3/host/preset_file.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace Orlo::Audio::VST3Host;
using Orlo::VST3::Uid;

namespace {

VST3Preset MakePreset()
{
    VST3Preset preset;
    preset.classId = Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000001);
    // The two states differ in length and content, so swapped chunks would show.
    preset.componentState = {'c', 'o', 'm', 'p'};
    preset.controllerState = {'c', 't'};
    return preset;
}

TEST(VST3Preset, WritesTheDocumentedLayoutAndReadsItBack)
{
    const std::vector<char> bytes = WriteVST3Preset(MakePreset());
    ASSERT_TRUE(IsVST3Preset(bytes));
    EXPECT_EQ(std::string(bytes.data() + 8, 32), "6F726C6F47414E318A11C0DE00000001");
    int64_t listOffset = 0;
    std::memcpy(&listOffset, bytes.data() + 40, 8);
    // The header takes 48 bytes, then come 4 bytes of component state and 2 of controller state,
    // which puts the list at 54.
    EXPECT_EQ(listOffset, 48 + 4 + 2);
    EXPECT_EQ(std::string(bytes.data() + listOffset, 4), "List");
    // The list is a 4-byte id, a 4-byte count and two 20-byte entries (id 4, offset 8, size 8), so
    // the file ends at 54 + 8 + 40 = 102.
    EXPECT_EQ(bytes.size(), static_cast<size_t>(listOffset) + 8 + 2 * 20);

    VST3Preset read;
    std::string error;
    ASSERT_TRUE(ReadVST3Preset(bytes, read, error)) << error;
    EXPECT_EQ(read.classId, MakePreset().classId);
    EXPECT_EQ(read.componentState, MakePreset().componentState);
    EXPECT_EQ(read.controllerState, MakePreset().controllerState);
}

TEST(VST3Preset, RefusesDamagedFilesWithoutReadingOutsideThem)
{
    const std::vector<char> good = WriteVST3Preset(MakePreset());
    // Copies the good file and overwrites width bytes at offset with the low bytes of value, which
    // relies on a little-endian machine; -1 with width 4 becomes four 0xFF bytes.
    auto with = [&](size_t offset, int64_t value, size_t width) {
        std::vector<char> bytes = good;
        std::memcpy(bytes.data() + offset, &value, width);
        return bytes;
    };
    const size_t listOffset = 54;
    struct Case { const char* name; std::vector<char> bytes; const char* expected; };
    // The first entry starts at 62, its offset field at 66 and its size field at 74. A count of 3
    // would need 60 bytes of entries where only 40 follow.
    const Case cases[] = {
        {"other magic", with(0, 0x33545358, 4), "not a VST 3 preset"},
        {"truncated header", std::vector<char>(good.begin(), good.begin() + 20), "not a VST 3 preset"},
        {"class id not hex", with(8, 0x5A5A5A5A, 4), "no valid class"},
        {"list offset beyond the end", with(40, 4096, 8), "chunk list is damaged"},
        {"list offset inside the header", with(40, 8, 8), "chunk list is damaged"},
        {"more entries than fit", with(listOffset + 4, 3, 4), "chunk list is damaged"},
        {"negative entry count", with(listOffset + 4, -1, 4), "chunk list is damaged"},
        {"chunk beyond the end", with(listOffset + 8 + 12, 1 << 20, 8), "outside"},
        {"negative chunk offset", with(listOffset + 8 + 4, -8, 8), "outside"},
        {"no component chunk", with(listOffset + 8, 0x78787878, 4), "no component state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VST3Preset read;
        std::string error;
        EXPECT_FALSE(ReadVST3Preset(c.bytes, read, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(ClassIdFromText, ReadsBothCasesAndRefusesOtherText)
{
    Uid id{};
    EXPECT_TRUE(ClassIdFromText("6f726c6f47414e318a11c0de00000001", id));
    EXPECT_EQ(ClassIdToText(id), "6F726C6F47414E318A11C0DE00000001");
    // One digit short, 31 instead of 32; the next text has the right length but ends in a letter
    // that is no hex digit.
    EXPECT_FALSE(ClassIdFromText("6F726C6F47414E318A11C0DE0000000", id));
    EXPECT_FALSE(ClassIdFromText("6F726C6F47414E318A11C0DE0000000G", id));
}

} // namespace
