/*
 * Checks two message logs: one keeps entries in memory and filters them by level, the other writes
 * lines to a file and remembers flags about what came in. The memory tests call Log with a kind, a
 * text and a level, then read the result back through the counts and GetEntries. The file tests
 * end the log's scope before ReadBytes opens the file, so they compare what is on disk after the
 * destructor has run.
 */
#include "core/message_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/allocation_guard.h"
#include "tests/system/temp_folder.h"

namespace {

using Orlo::CoreUtilities::CFileMessageLog;
using Orlo::CoreUtilities::CMemMessageLog;

struct LevelCase
{
    unsigned logLevel;
    unsigned messageLevel;
    bool kept;
};

// Each limit is tried at equality and one above it: at log level 5 a message of level 5 is kept
// and one of level 6 is dropped.
constexpr LevelCase kLevelCases[] = {
    {CMemMessageLog::kAllLevels, CMemMessageLog::kAllLevels, true}, // inclusive, unsigned
    {CMemMessageLog::kAllLevels, 0, true},
    {0, 0, true},
    {0, 1, false},
    {5, 5, true},
    {5, 6, false},
};

TEST(MemMessageLog, KeepsAMessageWhoseLevelIsAtMostTheLogsLevel)
{
    for (const auto& c : kLevelCases) {
        SCOPED_TRACE(testing::Message() << "log " << c.logLevel << ", message " << c.messageLevel);
        CMemMessageLog log(c.logLevel);
        log.Log(0, "text", c.messageLevel);
        EXPECT_EQ(log.GetTotalCount(), c.kept ? 1u : 0u);
        // The entries are checked too, because a count can leave out an entry that is still
        // stored, as GetCount does after SetLevel.
        EXPECT_EQ(log.GetEntries().size(), c.kept ? 1u : 0u);
    }
}

std::vector<std::string> Texts(const CMemMessageLog& log)
{
    std::vector<std::string> texts;
    for (const auto& entry : log.GetEntries())
        texts.emplace_back(entry.text.GetString());
    return texts;
}

class MemMessageLogWithMessages : public testing::Test
{
protected:
    void SetUp() override
    {
        m_log.Log(0, "e1", 0);
        m_log.Log(1, "w1", 0);
        m_log.Log(1, "w2", 0); // adjacent entries of one kind
        m_log.Log(2, "i1", 0);
        m_log.Log(0, "e2", 0);
        m_log.Log(7, "other", 0);
    }

    CMemMessageLog m_log;
};

TEST_F(MemMessageLogWithMessages, CountsByKind)
{
    EXPECT_EQ(m_log.GetCount(0), 2u);
    EXPECT_EQ(m_log.GetCount(1), 2u);
    EXPECT_EQ(m_log.GetCount(2), 1u);
    EXPECT_EQ(m_log.GetCount(7), 1u); // unknown kinds are counted like any other
    EXPECT_EQ(m_log.GetCount(3), 0u);
    EXPECT_EQ(m_log.GetTotalCount(), 6u);
}

// With w1 and w2 next to each other, a loop that skips the element after an erased one would leave
// w2 behind.
TEST_F(MemMessageLogWithMessages, RemoveKindKeepsTheOrderOfTheRest)
{
    m_log.RemoveKind(1);
    EXPECT_EQ(Texts(m_log), (std::vector<std::string>{"e1", "i1", "e2", "other"}));
    EXPECT_EQ(m_log.GetTotalCount(), 4u);
    EXPECT_EQ(m_log.GetCount(0), 2u);
}

TEST_F(MemMessageLogWithMessages, ClearLeavesAUsableLog)
{
    m_log.Clear();
    EXPECT_EQ(m_log.GetTotalCount(), 0u);
    // A null text still makes an entry, and its stored text reads back as an empty string.
    m_log.Log(1, nullptr, 0);
    ASSERT_EQ(m_log.GetTotalCount(), 1u);
    EXPECT_EQ(Texts(m_log), (std::vector<std::string>{""}));
}

TEST(MemMessageLog, CountsAgainstTheCurrentLevel)
{
    CMemMessageLog log;
    log.Log(0, "stored with the open level", 3);
    EXPECT_EQ(log.GetEntries()[0].level, CMemMessageLog::kAllLevels); // the log's level, not the caller's
    log.SetLevel(10);
    // The first entry carries kAllLevels, which is above 10, so it drops out of the count but
    // stays among the entries.
    EXPECT_EQ(log.GetCount(0), 0u);
    log.Log(0, "stored at level 10", 3);
    EXPECT_EQ(log.GetCount(0), 1u);
    EXPECT_EQ(log.GetEntries().size(), 2u);
}

std::string ReadBytes(const std::filesystem::path& path)
{
    // Binary mode keeps the CR LF pairs as they are on disk. A file that cannot be opened also
    // reads as empty text, so callers assert HasFile first.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(FileMessageLog, WritesOneCrLfLinePerMessageWhateverKindOrLevel)
{
    const CTempFolder folder;
    const std::filesystem::path path = folder / "file_message_log_test.log";
    {
        CFileMessageLog log(path.string().c_str());
        ASSERT_TRUE(log.HasFile());
        log.Log(0, "first", 0);
        log.Log(9, "two\nlines", 0xFFFFFFFFu);
        log.Log(2, nullptr, 4);
        EXPECT_TRUE(log.WasLineWritten());
        // The flags follow the kind: 0 sets error, 1 warning and 2 information. Kinds 0, 9 and 2
        // came in, so only the warning flag stays unset.
        EXPECT_TRUE(log.WasErrorReceived());
        EXPECT_FALSE(log.WasWarningReceived());
        EXPECT_TRUE(log.WasInformationReceived());
    }
    // The line feed inside the second text becomes CR LF as well, and the null text leaves a bare
    // line end.
    EXPECT_EQ(ReadBytes(path), "first\r\ntwo\r\nlines\r\n\r\n");
}

TEST(FileMessageLog, WithoutAFileRecordsFlagsAndTheLastMessage)
{
    const CTempFolder folder;
    const std::filesystem::path missingFolder = folder / "no_such_folder/x.log";
    // Named so that the pointer from c_str() stays valid through the loop.
    const std::string unopenable = missingFolder.string();
    for (const char* path : {static_cast<const char*>(nullptr), unopenable.c_str()}) {
        SCOPED_TRACE(path ? path : "(null)");
        CFileMessageLog log(path);
        EXPECT_FALSE(log.HasFile());
        EXPECT_FALSE(log.WasMessageReceived());
        log.Log(1, "careful", 0);
        EXPECT_TRUE(log.WasMessageReceived());
        EXPECT_TRUE(log.WasWarningReceived());
        EXPECT_FALSE(log.WasLineWritten());
        EXPECT_STREQ(log.GetLastMessage(), "careful");
    }
    // The path includes x.log, so this shows that no file appeared there.
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
}

// A loader must learn that a message is lost: out of memory leaves Log with nothing recorded.
TEST(MessageLogs, OutOfMemoryWhileCopyingTheTextPropagates)
{
    CMemMessageLog memory;
    const CTempFolder folder;
    const std::filesystem::path path = folder / "out_of_memory.log";
    {
        CFileMessageLog file(path.string().c_str());
        ASSERT_TRUE(file.HasFile());
        {
            // Allocation fails only inside this block; the logs and the path are built before it.
            Orlo::Test::CAllocationFailure failing;
            EXPECT_THROW(memory.Log(0, "lost", 0), std::bad_alloc);
            EXPECT_THROW(file.Log(0, "lost", 0), std::bad_alloc);
        }
        EXPECT_EQ(memory.GetTotalCount(), 0u);
        EXPECT_FALSE(file.WasLineWritten());
        EXPECT_FALSE(file.WasErrorReceived());
    }
    EXPECT_EQ(ReadBytes(path), "");
}

} // namespace
