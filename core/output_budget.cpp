/*
 * Limits how much text reaches standard output and error. Write trims each line to a fixed length,
 * charges the result against a byte budget and, under one lock, puts it out or closes the budget
 * with a final notice. Warnings are built as lines and take the same path. A thread-local pointer,
 * set and restored by nested scopes, picks the budget when a caller gives none, with a
 * process-wide one as fallback.
 */
#include "core/output_budget.h"

#include "core/char_string.h"
#include "core/text_shortening.h"
#include "core/work_clock.h"

#include <algorithm>

namespace Orlo::CoreUtilities {

namespace {

std::FILE* StreamOf(EOutputStream stream)
{
    return stream == EOutputStream::kOut ? stdout : stderr;
}

void Put(std::FILE* file, std::string_view text)
{
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), file);
}

} // namespace

std::size_t CutAtCharacter(std::string_view text, std::size_t length)
{
    // Returning here also keeps text[length] below within the text.
    if (length >= text.size())
        return text.size();
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to its first
    // byte: a two-byte character cut at length 1 gives 0.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

void COutputBudget::Write(EOutputStream stream, std::string_view text)
{
    const int s = stream == EOutputStream::kOut ? 0 : 1;
    std::lock_guard guard(m_lock);
    if (m_spent || text.empty())
        return;
    std::string kept;
    std::size_t column = m_column[s];
    bool cut = m_cut[s];
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // A line cut in an earlier write stays silent until its line end arrives.
        if (!cut) {
            // The min keeps the unsigned subtraction from wrapping. With column 390 and a 30-byte
            // piece, room is 10: ten bytes go in, then the cut mark.
            const std::size_t room = kMaxLineBytes - std::min(column, kMaxLineBytes);
            const std::size_t taken = CutAtCharacter(line, room);
            kept.append(line.substr(0, taken));
            column += taken;
            if (taken < line.size()) {
                kept += kCutMark;
                cut = true;
            }
        }
        // No line end yet: column and cut carry over to the next write on this stream.
        if (end == text.size())
            break;
        kept += '\n';
        column = 0;
        cut = false;
        text.remove_prefix(end + 1);
    }
    // A write that does not fit is dropped whole; cut marks and line ends count towards the budget
    // too.
    if (m_written + kept.size() > m_bytes) {
        m_spent = true;
        // Ends a half-written line, so that the notice starts on its own.
        if (m_column[s] != 0)
            Put(StreamOf(stream), "\n");
        Put(StreamOf(stream), m_droppedLine);
        std::fflush(StreamOf(stream));
        m_column[s] = 0;
        m_cut[s] = false;
        return;
    }
    m_written += kept.size();
    m_column[s] = column;
    m_cut[s] = cut;
    Put(StreamOf(stream), kept);
}

void COutputBudget::Warn(std::string_view text)
{
    std::string line = "warning: ";
    line.append(text.substr(0, kMaxLineBytes)); // the rest would be cut anyway
    line += '\n';
    Write(EOutputStream::kError, line);
}

void COutputBudget::WarnOnce(std::string_view key, std::string_view text)
{
    const std::size_t hash = std::hash<std::string_view>()(key);
    {
        // This block must end before Warn, because Write takes the same non-recursive mutex.
        std::lock_guard guard(m_lock);
        if (m_spent || m_said.count(hash) != 0)
            return;
        // Once the set is full, new keys are not remembered and their warnings repeat, within the
        // byte budget.
        if (m_said.size() < kMaxSaidKeys)
            m_said.insert(hash);
    }
    Warn(text);
}

void COutputBudget::Restart()
{
    std::lock_guard guard(m_lock);
    if (m_carried > 0)
        return;
    // The said keys and the column state stay, as the streams may still be in the middle of a
    // line.
    m_written = 0;
    m_spent = false;
}

COutputBudget::CCarryScope::CCarryScope(COutputBudget* budget) : m_budget(budget)
{
    if (m_budget) {
        std::lock_guard guard(m_budget->m_lock);
        ++m_budget->m_carried;
    }
}

COutputBudget::CCarryScope::~CCarryScope()
{
    if (m_budget) {
        std::lock_guard guard(m_budget->m_lock);
        --m_budget->m_carried;
    }
}

std::size_t COutputBudget::GetWritten() const
{
    std::lock_guard guard(m_lock);
    return m_written;
}

bool COutputBudget::IsSpent() const
{
    std::lock_guard guard(m_lock);
    return m_spent;
}

std::string ShortenQuoted(std::string_view text)
{
    constexpr std::string_view kMark = "...";
    if (text.size() <= std::size_t(kMaxQuotedBytes))
        return std::string(text);
    // Shortening reads the whole text: only what could still matter is handed to it.
    const std::string start(text.substr(0, CutAtCharacter(text, std::size_t(kMaxQuotedBytes) * 4)));
    // The limit passed is 160 - 3 = 157, which leaves room for the mark added below.
    const Core::CCharString shortened =
        ShortenText(Core::CCharString(start.c_str()), kMaxQuotedBytes - int(kMark.size()), false);
    return std::string(shortened.GetString()) + std::string(kMark);
}

namespace {

thread_local COutputBudget* t_output = nullptr;

// A host's call made while a modal loop of ours waits on its own stack says nothing for a skin.
COutputBudget*& OutputSlot()
{
    return t_output;
}
[[maybe_unused]] const bool kOutputInContext = Core::TWorkContextPart<COutputBudget*, &OutputSlot>::Add();

} // namespace

// The previous pointer is saved even for a null budget, since the destructor restores it
// regardless. Scopes must therefore end on their own thread in reverse order; the shared pointer
// keeps the budget alive while t_output points to it.
COutputScope::COutputScope(std::shared_ptr<COutputBudget> budget) : m_budget(std::move(budget)), m_previous(t_output)
{
    if (m_budget)
        t_output = m_budget.get();
}

COutputScope::~COutputScope()
{
    t_output = m_previous;
}

COutputBudget& GetProcessOutput()
{
    // Never destroyed: threads may still warn while the process exits.
    static COutputBudget* const output = new COutputBudget(
        COutputBudget::kDefaultBytes, "warning: 1 MB written to the host's output; further lines dropped\n");
    return *output;
}

COutputBudget& GetThreadOutput()
{
    return t_output ? *t_output : GetProcessOutput();
}

void WriteOutput(COutputBudget* budget, EOutputStream stream, std::string_view text)
{
    (budget ? *budget : GetThreadOutput()).Write(stream, text);
}

void WarnOutput(COutputBudget* budget, std::string_view text)
{
    (budget ? *budget : GetThreadOutput()).Warn(text);
}

} // namespace Orlo::CoreUtilities
