#pragma once

namespace Orlo::CoreUtilities {
class CMemMessageLog;
} // namespace Orlo::CoreUtilities

// What a skin load wrote to its message log, shown to the user in one message box or written to
// a text file at the end of the load.
namespace Orlo::AppEngine {

// Where the load report's boxes go. The window layer installs its modal message boxes; without a
// sink the boxes are dropped. parentWindow is the platform window handle, or null.
class IMessageBoxSink
{
public:
    virtual void ShowErrorMessage(void* parentWindow, const char* text, const char* caption) = 0;
    virtual void ShowWarningMessage(void* parentWindow, const char* text, const char* caption) = 0;
    virtual void ShowInfoMessage(void* parentWindow, const char* text, const char* caption) = 0;
    virtual ~IMessageBoxSink() = default;
};

// Process-wide, borrowed (it must outlive its installation; null removes it). The report is shown
// on the thread that loads the skin.
void SetMessageBoxSink(IMessageBoxSink* sink);
// Where a box asked for on the calling thread goes: the thread's sink while a scope installs
// one, else the process-wide sink.
IMessageBoxSink* GetMessageBoxSink();

// Sends the boxes asked for on the calling thread to a sink of its own while it lives (an
// editor holding its load's report), whatever other threads install meanwhile. Scopes on one
// thread nest; the sink is borrowed and must outlive the scope.
class CThreadMessageBoxSinkScope
{
public:
    explicit CThreadMessageBoxSinkScope(IMessageBoxSink* sink);
    ~CThreadMessageBoxSinkScope();
    CThreadMessageBoxSinkScope(const CThreadMessageBoxSinkScope&) = delete;
    CThreadMessageBoxSinkScope& operator=(const CThreadMessageBoxSinkScope&) = delete;

private:
    IMessageBoxSink* m_previous;
};

// Shows at most one box: the errors (with warnings and infos as asked), else the warnings, else
// the infos; at most 100 messages are listed. A log without errors or reported warnings gains the
// info "Skin loading successful". filePath names the document (only its file name is shown).
void ShowLoadReport(CoreUtilities::CMemMessageLog& log, void* parentWindow, bool showWarnings, bool showInfos,
                    const char* filePath);
// The same report as lines of a text file (created or replaced, or appended to), without the
// 100-message limit.
void WriteLoadReport(CoreUtilities::CMemMessageLog& log, const char* logFilePath, bool showWarnings,
                     bool showInfos, const char* filePath, bool append = false);

} // namespace Orlo::AppEngine
