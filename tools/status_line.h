#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace Orlo::Tools {

// One line on a terminal that is written over as a wait or a render goes on, and cleared before
// the next message; shown at most a few times a second, so that the terminal does not slow the
// work. Nothing when not shown (err is no terminal).
class CStatusLine
{
public:
    // err: null for none.
    CStatusLine(std::ostream* err, bool shown) : m_err(err), m_shown(err && shown) {}
    CStatusLine(const CStatusLine&) = delete;
    CStatusLine& operator=(const CStatusLine&) = delete;
    ~CStatusLine() { Clear(); }
    bool IsShown() const { return m_shown; }
    // Whether Show would write now; text worth making only then.
    bool IsDue() const;
    void Show(const std::string& text);
    void Clear();

private:
    std::ostream* m_err;
    bool m_shown;
    bool m_written = false;
    size_t m_width = 0;
    std::chrono::steady_clock::time_point m_last;
};

} // namespace Orlo::Tools
