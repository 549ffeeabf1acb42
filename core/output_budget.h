#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Orlo::CoreUtilities {

enum class EOutputStream
{
    kOut,   // the process's standard output
    kError, // the process's standard error
};

// What a skin writes to the host's standard output and error (its scripts' print, the warnings
// its actions' refusals raise), one budget per skin load: a host's output often goes to a file,
// which a skin printing on a timer would fill. Each line is cut after kMaxLineBytes; once the
// budget is spent one line says so and the rest is dropped. Any thread.
class COutputBudget final
{
public:
    static constexpr std::size_t kDefaultBytes = std::size_t(1) << 20;
    static constexpr std::size_t kMaxLineBytes = 400;
    static constexpr const char* kCutMark = " [...]";
    static constexpr const char* kDroppedLine =
        "warning: the skin has written 1 MB to the host's output; what it writes further is dropped\n";

    explicit COutputBudget(std::size_t bytes = kDefaultBytes, const char* droppedLine = kDroppedLine)
        : m_bytes(bytes), m_droppedLine(droppedLine)
    {
    }
    COutputBudget(const COutputBudget&) = delete;
    COutputBudget& operator=(const COutputBudget&) = delete;

    // The text as it stands, no line end added (a print may end its line in a later write).
    void Write(EOutputStream stream, std::string_view text);
    // "warning: " + text and a line end, on the standard error.
    void Warn(std::string_view text);
    // Warn, once per key under this budget, its restarts too: a refusal of one file or object
    // that comes again (a picture read on every frame, a skin reloading itself) is said once.
    void WarnOnce(std::string_view key, std::string_view text);
    // A new budget, for the skin's next load (none while a carry scope is open).
    void Restart();
    // A load the skin asked for itself goes on with what its loads before wrote: restarted at
    // each, a skin reloading itself on a timer wrote a budget per reload.
    class CCarryScope
    {
    public:
        explicit CCarryScope(COutputBudget* budget);
        ~CCarryScope();
        CCarryScope(const CCarryScope&) = delete;
        CCarryScope& operator=(const CCarryScope&) = delete;

    private:
        COutputBudget* m_budget;
    };
    // Bytes written so far under this budget.
    std::size_t GetWritten() const;
    // Whether the dropped line was written: nothing more is, until a restart.
    bool IsSpent() const;

private:
    mutable std::mutex m_lock;
    // Keys said through WarnOnce; only what was written is kept, so the budget bounds them too.
    static constexpr std::size_t kMaxSaidKeys = 1 << 14;

    std::size_t m_bytes;
    const char* m_droppedLine;
    std::unordered_set<std::size_t> m_said; // hashes of the keys
    std::size_t m_written = 0;
    bool m_spent = false;
    int m_carried = 0; // open carry scopes
    // Per stream: bytes of its current line written, and whether the line was cut.
    std::size_t m_column[2] = {0, 0};
    bool m_cut[2] = {false, false};
};

// The length of the longest start of text of at most length bytes that splits no UTF-8 character.
std::size_t CutAtCharacter(std::string_view text, std::size_t length);

// A path or name a skin gave, short enough to quote in a message (at most kMaxQuotedBytes).
constexpr int kMaxQuotedBytes = 160;
std::string ShortenQuoted(std::string_view text);

// What a thread says where no skin's budget is given (a library's warnings, the product's own
// refusals) goes to the budget of the skin it works for while a scope lives, else to the
// process's own budget, which no skin restarts.
class COutputScope final
{
public:
    explicit COutputScope(std::shared_ptr<COutputBudget> budget); // null: the enclosing one
    ~COutputScope();
    COutputScope(const COutputScope&) = delete;
    COutputScope& operator=(const COutputScope&) = delete;

private:
    std::shared_ptr<COutputBudget> m_budget;
    COutputBudget* m_previous;
};

COutputBudget& GetProcessOutput();
// The innermost scope's budget on this thread, else the process's.
COutputBudget& GetThreadOutput();

// Through the budget when there is one, else through the thread's.
void WriteOutput(COutputBudget* budget, EOutputStream stream, std::string_view text);
void WarnOutput(COutputBudget* budget, std::string_view text);

} // namespace Orlo::CoreUtilities
