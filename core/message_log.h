#pragma once

#include <cstdio>
#include <span>
#include <vector>

#include "core/char_string.h"

namespace Orlo::Core {

// Sink for what loaders have to say about the documents they read. Kinds: 0 error, 1 warning,
// 2 information (other kinds are kept and counted but shown by no report). The level is a
// verbosity level, 0 the most important; every caller passes 0.
class IMessageLog
{
public:
    virtual void Log(int kind, const char* text, unsigned level) = 0;
    virtual ~IMessageLog() = default;
};

} // namespace Orlo::Core

namespace Orlo::CoreUtilities {

struct CMessageEntry
{
    int kind = 0;
    Core::CCharString text;
    unsigned level = 0; // the log's level when the entry was stored
};

// Keeps messages in logging order and counts them by kind. Owned by whoever loads a document;
// one thread at a time.
class CMemMessageLog : public Core::IMessageLog
{
public:
    static constexpr unsigned kAllLevels = 0xFFFFFFFFu;

    // Messages whose level is above the log's level are dropped.
    explicit CMemMessageLog(unsigned level = kAllLevels) : m_level(level) {}

    // IMessageLog: a null text is stored as the empty text.
    void Log(int kind, const char* text, unsigned level) override;

    // Removes every entry of the kind; the rest keep their order.
    virtual void RemoveKind(int kind);
    virtual void Clear();
    // Entries of the kind, and of any kind, whose recorded level is at most the log's level.
    virtual unsigned GetCount(int kind) const;
    virtual unsigned GetTotalCount() const;

    // Counting follows a changed level; entries already stored stay.
    void SetLevel(unsigned level) { m_level = level; }
    unsigned GetLevel() const { return m_level; }

    // In logging order.
    std::span<const CMessageEntry> GetEntries() const { return m_entries; }

private:
    unsigned m_level;
    std::vector<CMessageEntry> m_entries;
};

// Writes each message as one line of a text file, whatever its kind or level. A file that
// cannot be opened makes a silent sink that still records the flags and the last message.
class CFileMessageLog : public Core::IMessageLog
{
public:
    // The path is UTF-8; the file is created or truncated at once (or appended to). Null opens nothing.
    explicit CFileMessageLog(const char* path, bool append = false);
    CFileMessageLog(const CFileMessageLog&) = delete;
    CFileMessageLog& operator=(const CFileMessageLog&) = delete;
    ~CFileMessageLog() override;

    // IMessageLog
    void Log(int kind, const char* text, unsigned level) override;

    bool HasFile() const { return m_file != nullptr; }
    const char* GetPath() const { return m_path.GetString(); }
    const char* GetLastMessage() const { return m_lastMessage.GetString(); }
    bool WasMessageReceived() const { return m_messageReceived; }
    bool WasLineWritten() const { return m_lineWritten; }
    bool WasErrorReceived() const { return m_errorReceived; }
    bool WasWarningReceived() const { return m_warningReceived; }
    bool WasInformationReceived() const { return m_informationReceived; }

private:
    Core::CCharString m_lastMessage;
    Core::CCharString m_path;
    bool m_messageReceived = false;
    bool m_lineWritten = false;
    std::FILE* m_file = nullptr;
    bool m_errorReceived = false;
    bool m_warningReceived = false;
    bool m_informationReceived = false;
};

} // namespace Orlo::CoreUtilities
