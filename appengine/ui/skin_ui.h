#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/ownership.h"
#include "core/thread_invoker.h"
#include "core/value_holders.h"

namespace Orlo::Graphics {
class I2DGraphics;
} // namespace Orlo::Graphics

namespace Orlo::GUI {
class ICreatableWidget;
class ILightWidget;
class ISystemObjectDestroy;
class IWidget;
} // namespace Orlo::GUI

namespace Orlo::Layout {
class ILayoutCell;
} // namespace Orlo::Layout

namespace Orlo::AppEngine {

class CSkinModel;
class ISkinUI;

// Something an open list opens when its window opens: a window's controller, or the open list
// of a nested skin's data. Open answers whether it is open afterwards.
class ISkinOpenItem
{
public:
    virtual bool OpenItem() = 0;
    virtual void CloseItem() = 0;
    virtual void SetItemEnabled(bool enabled) = 0;
    virtual ~ISkinOpenItem() = default;
};

// The ordered things that open when a window opens or a skin starts: owned commands and
// borrowed items, each remembered as done once it succeeded.
class ISkinWidgetOpenList : public virtual ISkinOpenItem
{
public:
    virtual void AddCommand(Core::TIReturnCommand<bool>* command) = 0;
    virtual void AddWindow(ISkinOpenItem* item) = 0;
    virtual void RemoveWindow(ISkinOpenItem* item) = 0;
    virtual void CloseAll() = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class CWidgetOpenList final : public virtual ISkinWidgetOpenList, public virtual Core::TIReturnCommand<bool>
{
public:
    CWidgetOpenList() = default;
    CWidgetOpenList(const CWidgetOpenList&) = delete;
    CWidgetOpenList& operator=(const CWidgetOpenList&) = delete;
    ~CWidgetOpenList() override { Clear(); }

    void AddCommand(Core::TIReturnCommand<bool>* command) override;
    void AddWindow(ISkinOpenItem* item) override;
    void RemoveWindow(ISkinOpenItem* item) override;
    void CloseAll() override;
    bool IsEnabled() const override { return m_enabled; }
    void SetEnabled(bool enabled) override;
    // Runs every pending entry in order, each once; true when every entry is done.
    bool Execute() override;
    // A suspended list (a retired collection item's) opens nothing and tells its entries nothing
    // while it keeps them; closing still reaches them. Resumed, it opens what is pending when
    // enabled.
    void SetSuspended(bool suspended);
    bool IsSuspended() const { return m_suspended; }
    // Runs only the first pending entry (a window controller's list: the window itself).
    bool RunFirstPending();
    // The entries Execute looked at on the calling thread so far: tests count a run's steps by it.
    static uint64_t GetStepCount();
    // Deletes the commands and drops every entry.
    void Clear();
    size_t GetCount() const { return m_entries.size(); }

    // ISkinOpenItem: a nested skin's list joined to its parent's.
    bool OpenItem() override { return Execute(); }
    void CloseItem() override { CloseAll(); }
    void SetItemEnabled(bool enabled) override { SetEnabled(enabled); }

private:
    struct Entry
    {
        std::unique_ptr<Core::TIReturnCommand<bool>> command;
        ISkinOpenItem* item = nullptr;
        // Rising in the list's order (entries are only added at the end): found again after a
        // run moved it, and where a run left off.
        uint64_t serial = 0;
        bool done = false;
    };
    static bool RunEntry(Entry& entry);
    void Append(Entry entry);
    // The first entry whose serial is serial or above.
    std::vector<Entry>::iterator FindFrom(uint64_t serial);
    bool RunAndMark(Entry& entry);

    std::vector<Entry> m_entries;
    uint64_t m_nextSerial = 1;
    bool m_enabled = true;
    bool m_suspended = false;
};

// The host of a skin as a load sees it: description, report settings, refresh priority,
// background, window opacity and right-click action.
class ISkinWidget
{
public:
    virtual GUI::ICreatableWidget* GetNativeWidget() = 0;
    virtual GUI::ILightWidget* GetRootLightWidget() = 0;
    virtual void SetSkinAuthor(const char* text) = 0;
    virtual void SetSkinComment(const char* text) = 0;
    virtual void SetSkinName(const char* text) = 0;
    virtual void SetSkinLanguageVersion(const char* text) = 0;
    virtual void SetEngineVersion(const char* text) = 0;
    virtual void SetShowInfo(bool show) = 0;
    virtual void SetShowWarnings(bool show) = 0;
    virtual void SetShowMessages(bool show) = 0;
    virtual void SetLogFilePath(const char* path) = 0;
    virtual ISkinUI& GetSkinUI() = 0;
    virtual void SetRefreshPriority(int mode) = 0;
    virtual bool IsAlive() const = 0;
    virtual Core::IEventProvider& GetAliveChangedEvent() = 0;
    // Takes the graphics (the skin background); the previous one is deleted.
    virtual void SetGraphics(Graphics::I2DGraphics* graphics) = 0;
    virtual void SetWindowOpacity(double opacity) = 0;
    virtual double GetWindowOpacity() const = 0;
    virtual void SetRightClickAction(Core::ICommand* action, int ownership) = 0;
    void SetRightClickAction(Core::ICommand* action) { SetRightClickAction(action, 0); }
    virtual Core::ICommand* GetRightClickAction() const = 0;
    virtual ~ISkinWidget() = default;
};

// The description and report settings a SKIN element gives its host, kept by both kinds of
// host. A text setter given no text empties the field.
class CSkinInfoRecord : public virtual ISkinWidget
{
public:
    const char* GetSkinAuthor() const { return m_author.c_str(); }
    const char* GetSkinComment() const { return m_comment.c_str(); }
    const char* GetSkinName() const { return m_name.c_str(); }
    const char* GetSkinLanguageVersion() const { return m_languageVersion.c_str(); }
    const char* GetEngineVersion() const { return m_engineVersion.c_str(); }
    bool GetShowMessages() const { return m_showMessages; }
    bool GetShowWarnings() const { return m_showWarnings; }
    bool GetShowInfo() const { return m_showInfo; }
    const char* GetLogFilePath() const { return m_logFilePath.c_str(); }

    void SetSkinAuthor(const char* text) override { m_author = text ? text : ""; }
    void SetSkinComment(const char* text) override { m_comment = text ? text : ""; }
    void SetSkinName(const char* text) override { m_name = text ? text : ""; }
    void SetSkinLanguageVersion(const char* text) override { m_languageVersion = text ? text : ""; }
    void SetEngineVersion(const char* text) override { m_engineVersion = text ? text : ""; }
    void SetShowInfo(bool show) override { m_showInfo = show; }
    void SetShowWarnings(bool show) override { m_showWarnings = show; }
    void SetShowMessages(bool show) override { m_showMessages = show; }
    void SetLogFilePath(const char* path) override { m_logFilePath = path ? path : ""; }

protected:
    std::string m_author, m_comment, m_name, m_languageVersion, m_engineVersion;
    bool m_showWarnings = true;
    bool m_showInfo = false;
    bool m_showMessages = true;
    std::string m_logFilePath;
};

// What a load registers and finds: the registration lists of what it creates, the skin model,
// zoom, open list and GUI thread invoker. A nested skin's data has its enclosing skin's as
// parent and follows its alive state.
class ISkinUI : public virtual Core::ICapture, public virtual Core::IDisconnect
{
public:
    virtual void RegisterFontFile(const char* path) = 0;
    virtual void RegisterSystemObject(GUI::ISystemObjectDestroy* object) = 0;
    virtual void RegisterNativeWidget(GUI::IWidget* widget) = 0;
    virtual void RegisterLightWidget(GUI::ILightWidget* widget) = 0;
    virtual void RegisterTopLevelCell(Layout::ILayoutCell* cell) = 0;
    virtual void RegisterTableRow(Layout::ILayoutCell* row) = 0;
    virtual void AddConnection(Core::ICommand* command) = 0;
    virtual void WatchCapture(Core::IConstCapture* capture) = 0;
    virtual void UnwatchCapture(Core::IConstCapture* capture) = 0;
    virtual void WatchCaptureBegin(Core::IConstCapture* capture) = 0;
    virtual void WatchCaptureEnd(Core::IConstCapture* capture) = 0;
    virtual ISkinWidgetOpenList& GetOpenList() = 0;
    virtual void SetParentOpenList(ISkinWidgetOpenList* parent) = 0;
    virtual void AddReleaseCommand(Core::ICommand* command) = 0;
    virtual void RemoveReleaseCommand(Core::ICommand* command) = 0;
    virtual int GetRefreshPriority() const = 0;
    virtual void SetRefreshPriorityValue(int priority) = 0;
    virtual double GetZoom() const = 0;
    virtual double GetDPIScale() const = 0;
    virtual CSkinModel& GetModel() = 0;
    virtual System::IThreadInvoker* GetGUIThreadInvoker() const = 0;
    virtual bool IsAlive() const = 0;
    virtual Core::IEventProvider& GetAliveChangedEvent() = 0;
};

} // namespace Orlo::AppEngine
