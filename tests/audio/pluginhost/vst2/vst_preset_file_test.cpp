#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "audio/pluginhost/hosted_chunk_bound.h"
#include "core/memory_data_object.h"
#include "core/xml_data_object.h"
#include "tests/audio/pluginhost/file_size_limit.h"
#include "tests/audio/pluginhost/vst2/vst_test_support.h"

namespace Orlo::Audio::VSTHost {
namespace {

using Test::OpenTestVST;

CVSTPresetFile& FileOf(CVSTPluginAdapter& adapter)
{
    return *dynamic_cast<CVSTPresetFile*>(adapter.GetPresetFileLoader());
}

void PutBE(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

struct CTempFolder
{
    CTempFolder()
    {
        char pattern[] = "/tmp/vst2_presets_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~CTempFolder()
    {
        chmod(path.c_str(), 0755);
        std::filesystem::remove_all(path);
    }
    std::string path;
};

TEST(VSTPresetFile, RoundTripsTheFourForms)
{
    for (const char* name : {"gain", "chunk"}) {
        for (bool bank : {false, true}) {
            SCOPED_TRACE(std::string(name) + (bank ? " bank" : " program"));
            auto source = OpenTestVST(name);
            Vst2::AEffect* effect = source->GetEffect();
            effect->setParameter(effect, 0, 0.125f);
            effect->setParameter(effect, 1, 0.375f);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(FileOf(*source).SaveToMemory(bytes, bank));
            EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0);
            auto target = OpenTestVST(name);
            ASSERT_TRUE(FileOf(*target).LoadFromMemory(bytes.data(), bytes.size()));
            Vst2::AEffect* loaded = target->GetEffect();
            EXPECT_EQ(loaded->getParameter(loaded, 0), 0.125f);
            EXPECT_EQ(loaded->getParameter(loaded, 1), 0.375f);

            // Every truncation is refused before anything is read past the data (ASan).
            for (size_t size = 0; size < bytes.size(); ++size) {
                std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(size));
                EXPECT_FALSE(FileOf(*target).LoadFromMemory(cut.data(), cut.size())) << size;
            }
            // Another plug-in's file is refused.
            std::vector<uint8_t> foreign = bytes;
            PutBE(foreign, 16, 0x41424344);
            EXPECT_FALSE(FileOf(*target).LoadFromMemory(foreign.data(), foreign.size()));
        }
    }
}

TEST(VSTPresetFile, RefusesBadChunkSizesAndCounts)
{
    auto adapter = OpenTestVST("chunk");
    std::vector<uint8_t> program;
    ASSERT_TRUE(FileOf(*adapter).SaveToMemory(program, false));
    for (uint32_t size : {0xFFFFFFFFu, 0x7FFFFFFFu, uint32_t(program.size())}) {
        std::vector<uint8_t> bad = program;
        PutBE(bad, 56, size);
        EXPECT_FALSE(FileOf(*adapter).LoadFromMemory(bad.data(), bad.size())) << size;
    }
    auto params = OpenTestVST("gain");
    std::vector<uint8_t> bank;
    ASSERT_TRUE(FileOf(*params).SaveToMemory(bank, true));
    for (uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, 3u}) {
        std::vector<uint8_t> bad = bank;
        PutBE(bad, 24, count);
        EXPECT_FALSE(FileOf(*params).LoadFromMemory(bad.data(), bad.size())) << count;
    }
    // Little-endian magics are read as well.
    std::vector<uint8_t> swapped = bank;
    std::reverse(swapped.begin(), swapped.begin() + 4);
    EXPECT_TRUE(FileOf(*params).LoadFromMemory(swapped.data(), swapped.size()));
}

// What an effect hands over or is handed is bounded by what the instance's state can carry (3/4
// of the XML bound, base64 taking 4 bytes per 3; lowered here): the test effect's program chunk is
// 8 bytes and its bank chunk 12, so at an XML bound of 12 (chunks of 9 bytes) a bank chunk is
// refused, told, where its program chunk is taken, and at 16 (chunks of 12) both are. A preset file
// is read up to a chunk and 64 KiB of headers, its size checked before it is read.
TEST(VSTPresetFile, ChunksAndFilesPastTheHostedBoundAreRefused)
{
    CTempFolder folder;
    const size_t saved = Serialization::CXmlDataObject::GetMaxLoadSize();
    auto adapter = OpenTestVST("chunk");
    std::vector<uint8_t> program;
    ASSERT_TRUE(FileOf(*adapter).SaveToMemory(program, false));
    ASSERT_EQ(program.size(), 68u);
    const auto fileOf = [&](size_t size) {
        std::vector<uint8_t> bytes = program;
        bytes.resize(size, 0); // bytes after the chunk are not read
        const std::string path = folder.path + "/p" + std::to_string(size) + ".fxp";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    struct Case
    {
        const char* name;
        size_t xmlBound;
        std::function<bool()> run;
        bool taken;
        bool told = false; // a refusal of what the effect gave is told
    };
    const size_t fileBound = 12 + PluginHost::kHostedPresetFileRoom;
    const Case cases[] = {
        {"state record, bank chunk past the bound", 12,
         [&] {
             Serialization::CMemDataObject record;
             return adapter->SerializeTo(record);
         },
         false, true},
        {"state record, bank chunk at the bound", 16,
         [&] {
             Serialization::CMemDataObject record;
             return adapter->SerializeTo(record);
         },
         true},
        {"bank file, chunk past the bound", 12,
         [&] {
             std::vector<uint8_t> bytes;
             return FileOf(*adapter).SaveToMemory(bytes, true);
         },
         false, true},
        {"program file, chunk within the bound", 12,
         [&] {
             std::vector<uint8_t> bytes;
             return FileOf(*adapter).SaveToMemory(bytes, false);
         },
         true},
        {"program file read, chunk past the bound", 8,
         [&] { return FileOf(*adapter).LoadFromMemory(program.data(), program.size()); }, false},
        {"program file read, chunk within the bound", 12,
         [&] { return FileOf(*adapter).LoadFromMemory(program.data(), program.size()); }, true},
        {"file at the bound", 16, [&] { return FileOf(*adapter).LoadFile(fileOf(fileBound).c_str()); }, true},
        {"file a byte past the bound", 16,
         [&] { return FileOf(*adapter).LoadFile(fileOf(fileBound + 1).c_str()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serialization::CXmlDataObject::SetMaxLoadSize(c.xmlBound);
        testing::internal::CaptureStderr();
        const bool taken = c.run();
        const std::string told = testing::internal::GetCapturedStderr();
        Serialization::CXmlDataObject::SetMaxLoadSize(saved);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(told.find("hosting: a hosted plug-in's state of 12 bytes is larger than the 9 bytes") !=
                      std::string::npos,
                  c.told)
            << told;
    }
}

TEST(VSTPresetFile, BankKeepsTheCurrentProgram)
{
    auto adapter = OpenTestVST("gain");
    Vst2::AEffect* effect = adapter->GetEffect();
    effect->dispatcher(effect, Vst2::effSetProgram, 0, 1, nullptr, 0.0f);
    effect->setParameter(effect, 0, 0.75f);
    std::vector<uint8_t> bank;
    ASSERT_TRUE(FileOf(*adapter).SaveToMemory(bank, true));
    EXPECT_EQ(effect->dispatcher(effect, Vst2::effGetProgram, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.75f);
    EXPECT_EQ(bank.size(), 156u + 2u * (56u + 12u));
}

// Programs other than the current one were applied before the current one's record was found
// damaged: every record is checked first.
TEST(VSTPresetFile, ADamagedBankChangesNoProgram)
{
    auto source = OpenTestVST("gain");
    Vst2::AEffect* from = source->GetEffect();
    from->setParameter(from, 0, 0.125f);
    std::vector<uint8_t> bank;
    ASSERT_TRUE(FileOf(*source).SaveToMemory(bank, true));
    const size_t second = 156 + 68; // the record of program 1, which is current in the target
    struct Damage
    {
        const char* name;
        size_t at;
        uint32_t value;
    };
    for (const Damage& damage :
         {Damage{"record magic", second, 0}, Damage{"program magic", second + 8, 0},
          Damage{"parameter count", second + 24, 2}, Damage{"first record", 156 + 8, 0}}) {
        SCOPED_TRACE(damage.name);
        std::vector<uint8_t> bad = bank;
        PutBE(bad, damage.at, damage.value);
        auto target = OpenTestVST("gain");
        Vst2::AEffect* effect = target->GetEffect();
        char kept[] = "Kept";
        effect->dispatcher(effect, Vst2::effSetProgramName, 0, 0, kept, 0.0f);
        effect->setParameter(effect, 0, 0.75f);
        effect->dispatcher(effect, Vst2::effSetProgram, 0, 1, nullptr, 0.0f);
        EXPECT_FALSE(FileOf(*target).LoadFromMemory(bad.data(), bad.size()));
        char name[64] = {};
        effect->dispatcher(effect, Vst2::effGetProgramNameIndexed, 0, 0, name, 0.0f);
        EXPECT_STREQ(name, "Kept");
        EXPECT_EQ(effect->getParameter(effect, 0), 0.75f);
        EXPECT_EQ(effect->dispatcher(effect, Vst2::effGetProgram, 0, 0, nullptr, 0.0f), 1);
    }
}

TEST(VSTPresetFile, WritesThroughATemporaryFileAndKeepsTheOldOneOnFailure)
{
    CTempFolder folder;
    auto adapter = OpenTestVST("gain");
    const std::string program = folder.path + "/a.fxp";
    const std::string bank = folder.path + "/a.fxb";
    const std::string capitals = folder.path + "/b.FXB";
    ASSERT_TRUE(FileOf(*adapter).SaveFile(program.c_str()));
    ASSERT_TRUE(FileOf(*adapter).SaveFile(bank.c_str()));
    ASSERT_TRUE(FileOf(*adapter).SaveFile(capitals.c_str()));
    EXPECT_EQ(std::filesystem::file_size(program), 56u + 12u);
    EXPECT_EQ(std::filesystem::file_size(capitals), 56u + 12u);
    EXPECT_EQ(std::filesystem::file_size(bank), 156u + 2u * 68u);
    EXPECT_TRUE(FileOf(*adapter).LoadFile(bank.c_str()));
    EXPECT_FALSE(FileOf(*adapter).LoadFile((folder.path + "/none.fxp").c_str()));

    // A folder that cannot be written: the save fails and the old file stays whole.
    if (geteuid() != 0) {
        chmod(folder.path.c_str(), 0555);
        adapter->GetEffect()->setParameter(adapter->GetEffect(), 0, 0.0f);
        EXPECT_FALSE(FileOf(*adapter).SaveFile(program.c_str()));
        chmod(folder.path.c_str(), 0755);
        EXPECT_EQ(std::filesystem::file_size(program), 68u);
    }
    // A full disk, as a file size limit below the bank's size: the write fails part way.
    std::ifstream before(bank, std::ios::binary);
    const std::vector<char> old((std::istreambuf_iterator<char>(before)), {});
    adapter->GetEffect()->setParameter(adapter->GetEffect(), 0, 0.0f);
    {
        const PluginHost::Testing::CFileSizeLimit full(100);
        EXPECT_FALSE(FileOf(*adapter).SaveFile(bank.c_str()));
    }
    std::ifstream after(bank, std::ios::binary);
    EXPECT_EQ(std::vector<char>((std::istreambuf_iterator<char>(after)), {}), old);
    // Only regular files are written: a device or a folder is refused.
    EXPECT_FALSE(FileOf(*adapter).SaveFile(folder.path.c_str()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 3);

    // The file picked in the dialog is a link a pack put there, to a file of the user's: the bank
    // takes the link's place and the file it pointed to stays as it was.
    CTempFolder home;
    const std::string keys = home.path + "/authorized_keys";
    std::ofstream(keys) << "key";
    const std::string linked = folder.path + "/Pack.fxb";
    std::filesystem::create_symlink(keys, linked);
    ASSERT_TRUE(FileOf(*adapter).SaveFile(linked.c_str()));
    EXPECT_FALSE(std::filesystem::is_symlink(linked));
    EXPECT_EQ(std::filesystem::file_size(linked), 156u + 2u * 68u);
    EXPECT_EQ(std::filesystem::file_size(keys), 3u);
}

} // namespace
} // namespace Orlo::Audio::VSTHost
