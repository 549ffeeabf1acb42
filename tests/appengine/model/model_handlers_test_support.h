#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "core/thread_invoker.h"
#include "tests/appengine/model/script_engine_doubles.h"
#include "tests/system/temp_folder.h"

// A model with a manual clock, a queued invoker and a recording script engine, parsed through the
// real parser and factory, for the tests of the model elements' handlers.
namespace HandlerTest {

// Keeps asynchronous commands until the test pumps them.
class CQueuedInvoker final : public Orlo::System::IThreadInvoker
{
public:
    ~CQueuedInvoker() override
    {
        for (auto [command, owned] : m_queue)
            if (owned)
                delete command;
    }
    bool InvokeSync(Orlo::Core::ICommand* command, bool takeOwnership) override
    {
        command->Execute();
        if (takeOwnership)
            delete command;
        return true;
    }
    bool InvokeAsync(Orlo::Core::ICommand* command, bool takeOwnership) override
    {
        m_queue.push_back({command, takeOwnership});
        return true;
    }
    bool IsInvokerThread() override { return true; }
    size_t GetQueued() const { return m_queue.size(); }
    void Pump()
    {
        while (!m_queue.empty()) {
            auto [command, owned] = m_queue.front();
            m_queue.pop_front();
            command->Execute();
            if (owned)
                delete command;
        }
    }

private:
    std::deque<std::pair<Orlo::Core::ICommand*, bool>> m_queue;
};

// The timers a test runs by hand: Tick runs every registered command once.
class CManualTimers final : public Orlo::System::ITimerProvider
{
public:
    void AddTimer(int periodMs, Orlo::Core::ICommand* command) override { timers.push_back({periodMs, command}); }
    void RemoveTimer(Orlo::Core::ICommand* command, bool) override
    {
        std::erase_if(timers, [&](const auto& timer) { return timer.second == command; });
    }
    void Tick()
    {
        const auto now = timers;
        for (const auto& timer : now)
            timer.second->Execute();
    }
    std::vector<std::pair<int, Orlo::Core::ICommand*>> timers;
};

struct SHandlerHarness
{
    // A model document made of body inside MODEL; with preParse only the identifiers the
    // document uses are wanted.
    bool Parse(const std::string& body, bool preParse = false)
    {
        folder.MakeFile("m.xml", "<MODEL>" + body + "</MODEL>");
        return factory.ParseModel((folder / "m.xml").c_str(), preParse);
    }
    void UseScripts() { model.SetScriptEngineFactory(&engines); }
    std::vector<std::string> Messages(int kind) const
    {
        std::vector<std::string> texts;
        for (const auto& entry : log.GetEntries())
            if (entry.kind == kind)
                texts.emplace_back(entry.text.GetString());
        return texts;
    }
    Orlo::DataModel::Objects::ICaptureParam* Param(const char* id) const
    {
        return Orlo::AppEngine::FindParamById(model.GetObjects(), id, false);
    }

    CTempFolder folder;
    Orlo::CoreUtilities::CMemMessageLog log;
    CManualTimers timers;
    CQueuedInvoker invoker;
    ScriptEngineDoubles::Journal journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory engines{journal};
    Orlo::AppEngine::CSkinParser parser{&log};
    mutable Orlo::AppEngine::CSkinModel model{&timers, &invoker, nullptr, &log};
    Orlo::AppEngine::CSkinModelFactory factory{&log, &parser, &model, nullptr};
};

} // namespace HandlerTest
