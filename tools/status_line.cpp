#include "tools/status_line.h"

#include <algorithm>

namespace Orlo::Tools {

bool CStatusLine::IsDue() const
{
    return m_shown && (!m_written || std::chrono::steady_clock::now() - m_last >= std::chrono::milliseconds(250));
}

void CStatusLine::Show(const std::string& text)
{
    if (!IsDue())
        return;
    m_last = std::chrono::steady_clock::now();
    // A shorter text than the last is padded, so that nothing of the last stays behind it.
    const size_t width = m_width;
    m_width = std::max(m_width, text.size());
    *m_err << '\r' << text << std::string(width > text.size() ? width - text.size() : 0, ' ') << std::flush;
    m_written = true;
}

void CStatusLine::Clear()
{
    if (m_written)
        *m_err << '\r' << std::string(m_width, ' ') << '\r' << std::flush;
    m_written = false;
}

} // namespace Orlo::Tools
