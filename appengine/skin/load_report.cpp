/*
 * Turns the messages collected during a skin load into one message box or into lines of a log
 * file. Both reports follow the same order: errors decide first, then warnings if they are to be
 * shown, and otherwise a success entry is added to the caller's log and the infos are reported if
 * wanted. The box goes to the sink GetMessageBoxSink picks, and without a sink nothing is
 * displayed. The two differ in what they filter, and only the box limits its length.
 */
#include "appengine/skin/load_report.h"

#include <atomic>

#include "core/char_string.h"
#include "core/message_log.h"
#include "system/paths.h"

namespace Orlo::AppEngine {

namespace {

constexpr int kError = 0;
constexpr int kWarning = 1;
constexpr int kInfo = 2;
constexpr int kMaxListedMessages = 100;
constexpr const char* kSuccess = "Skin loading successful";
constexpr const char* kOverflow = "\nToo many messages emitted, stopping now.";

// Both sinks are borrowed: nothing here deletes them, so a sink must outlive its registration.
std::atomic<IMessageBoxSink*> g_sink{nullptr};
thread_local IMessageBoxSink* t_sink = nullptr;

Core::CCharString FileNameOf(const char* filePath, const char* fallback)
{
    Core::CCharString name;
    if (filePath != nullptr && filePath[0] != '\0')
        name.Adopt(System::GetFileName(filePath));
    // Covers a missing path as well as one that yields no file name.
    if (name.IsEmpty())
        name = fallback;
    return name;
}

// Lists the messages the filter accepts after the heading, at most 100 of them.
template <class Prefix>
Core::CCharString ListMessages(const char* heading, const Core::CCharString& name,
                               const CoreUtilities::CMemMessageLog& log, Prefix prefix)
{
    Core::CCharString text(heading);
    text.Append(name);
    text.Append(":");
    const auto entries = log.GetEntries();
    int listed = 0;
    std::size_t index = 0;
    // Only accepted messages count towards the maximum; index also moves past the skipped ones.
    for (; index < entries.size() && listed < kMaxListedMessages; ++index) {
        const char* kindPrefix = prefix(entries[index].kind);
        if (kindPrefix == nullptr)
            continue;
        text.Append("\n- ");
        text.Append(kindPrefix);
        text.Append(entries[index].text);
        ++listed;
    }
    // With exactly 100 accepted entries index equals the size and no note is added; with 101 the
    // loop stops at index 100 and the note follows.
    if (listed == kMaxListedMessages && index < entries.size())
        text.Append(kOverflow);
    return text;
}

// Null tells ListMessages to skip the entry. Errors always get a prefix, whatever the flags say.
const char* KindPrefix(int kind, bool showWarnings, bool showInfos)
{
    if (kind == kError)
        return "error: ";
    if (kind == kWarning && showWarnings)
        return "warning: ";
    if (kind == kInfo && showInfos)
        return "info: ";
    return nullptr;
}

} // namespace

void SetMessageBoxSink(IMessageBoxSink* sink)
{
    g_sink.store(sink);
}

IMessageBoxSink* GetMessageBoxSink()
{
    // A thread's own sink goes first. A scope opened with null therefore falls back to the
    // process-wide sink rather than silencing the thread.
    return t_sink ? t_sink : g_sink.load();
}

// Saves the sink in force so scopes can nest. They must end in reverse order, on the thread that
// opened them, for the right one to come back.
CThreadMessageBoxSinkScope::CThreadMessageBoxSinkScope(IMessageBoxSink* sink) : m_previous(t_sink)
{
    t_sink = sink;
}

CThreadMessageBoxSinkScope::~CThreadMessageBoxSinkScope()
{
    t_sink = m_previous;
}

void ShowLoadReport(CoreUtilities::CMemMessageLog& log, void* parentWindow, bool showWarnings, bool showInfos,
                    const char* filePath)
{
    const Core::CCharString name = FileNameOf(filePath, "the skin");
    IMessageBoxSink* sink = GetMessageBoxSink();
    if (log.GetCount(kError) > 0) {
        const Core::CCharString text =
            ListMessages("There were errors while loading ", name, log,
                         [&](int kind) { return KindPrefix(kind, showWarnings, showInfos); });
        if (sink != nullptr)
            sink->ShowErrorMessage(parentWindow, text.GetString(), "OUIML Loading Error");
        return;
    }
    // Warnings that are not to be shown do not stop here; the load is then reported as successful.
    if (log.GetCount(kWarning) > 0 && showWarnings) {
        const Core::CCharString text =
            ListMessages("There were warnings while loading ", name, log, [&](int kind) {
                return kind == kError ? nullptr : KindPrefix(kind, true, showInfos);
            });
        if (sink != nullptr)
            sink->ShowWarningMessage(parentWindow, text.GetString(), "OUIML Warning");
        return;
    }
    // Logged before the list is built so the info box can include it. The entry goes into the
    // caller's log even when no box is shown.
    log.Log(kInfo, kSuccess, 0);
    if (!showInfos)
        return;
    // The empty prefix is not null, so infos are listed, just without a label.
    const Core::CCharString text = ListMessages("Information logged while loading ", name, log,
                                                [](int kind) { return kind == kInfo ? "" : nullptr; });
    if (sink != nullptr)
        sink->ShowInfoMessage(parentWindow, text.GetString(), "OUIML Info");
}

void WriteLoadReport(CoreUtilities::CMemMessageLog& log, const char* logFilePath, bool showWarnings,
                     bool showInfos, const char* filePath, bool append)
{
    CoreUtilities::CFileMessageLog file(logFilePath, append);
    // The fallback name is a parameter because the error and warning headings use different ones.
    auto heading = [&](const char* text, const char* fallback) {
        Core::CCharString line(text);
        line.Append(FileNameOf(filePath, fallback));
        line.Append(":");
        return line;
    };
    if (log.GetCount(kError) > 0) {
        file.Log(kError, heading("There were errors while loading ", "the OUIML file").GetString(), 0);
        // Once there is an error every entry is written, regardless of showWarnings and showInfos
        // and without the box's limit of 100.
        for (const auto& entry : log.GetEntries())
            file.Log(entry.kind, entry.text.GetString(), 0);
        return;
    }
    if (log.GetCount(kWarning) > 0 && showWarnings) {
        file.Log(kWarning, heading("There were warnings while loading ", "the skin").GetString(), 0);
        for (const auto& entry : log.GetEntries()) {
            // Infos accompany the warnings here whatever showInfos says, while the box lists them
            // only when asked.
            if (entry.kind == kWarning || entry.kind == kInfo)
                file.Log(entry.kind, entry.text.GetString(), 0);
        }
        return;
    }
    // Added before the loop below, which then writes it to the file with the other infos.
    log.Log(kInfo, kSuccess, 0);
    if (!showInfos)
        return;
    // Unlike the error and warning cases, the infos are written without a heading line.
    for (const auto& entry : log.GetEntries()) {
        if (entry.kind == kInfo)
            file.Log(entry.kind, entry.text.GetString(), 0);
    }
}

} // namespace Orlo::AppEngine
