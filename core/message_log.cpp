#include "core/message_log.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace Orlo::CoreUtilities {

void CMemMessageLog::Log(int kind, const char* text, unsigned level)
{
    if (level > m_level)
        return;
    // Out of memory goes on to the loader: a dropped error would count the load as clean.
    m_entries.push_back(CMessageEntry{kind, Core::CCharString(text ? text : ""), m_level});
}

void CMemMessageLog::RemoveKind(int kind)
{
    std::erase_if(m_entries, [kind](const CMessageEntry& entry) { return entry.kind == kind; });
}

void CMemMessageLog::Clear()
{
    m_entries.clear();
}

unsigned CMemMessageLog::GetCount(int kind) const
{
    return static_cast<unsigned>(
        std::count_if(m_entries.begin(), m_entries.end(), [&](const CMessageEntry& entry) {
            return entry.kind == kind && entry.level <= m_level;
        }));
}

unsigned CMemMessageLog::GetTotalCount() const
{
    return static_cast<unsigned>(
        std::count_if(m_entries.begin(), m_entries.end(),
                      [&](const CMessageEntry& entry) { return entry.level <= m_level; }));
}

CFileMessageLog::CFileMessageLog(const char* path, bool append) : m_path(path ? path : "")
{
    // Paths are UTF-8 on this platform. The caller chose the file (a skin's report in its data
    // folder's "Logs", checked to be no link): a link put at the name since is not followed.
    if (path) {
        const int fd = ::open(
            path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
            0666);
        m_file = fd >= 0 ? ::fdopen(fd, append ? "a" : "w") : nullptr;
        if (!m_file && fd >= 0)
            ::close(fd);
    }
}

CFileMessageLog::~CFileMessageLog()
{
    if (m_file)
        std::fclose(m_file);
}

void CFileMessageLog::Log(int kind, const char* text, unsigned /*level*/)
{
    m_messageReceived = true;
    const char* safeText = text ? text : "";
    m_lastMessage = safeText; // out of memory goes on to the caller, as for the memory log
    if (m_file) {
        // Log files keep CR LF line ends on every platform, as text-mode files had them, also
        // for line feeds inside a message. Write errors are ignored.
        for (const char* c = safeText; *c; ++c) {
            if (*c == '\n')
                std::fputc('\r', m_file);
            std::fputc(*c, m_file);
        }
        std::fputs("\r\n", m_file);
        m_lineWritten = true;
    }
    switch (kind) {
    case 0:
        m_errorReceived = true;
        break;
    case 1:
        m_warningReceived = true;
        break;
    case 2:
        m_informationReceived = true;
        break;
    default:
        break;
    }
}

} // namespace Orlo::CoreUtilities
