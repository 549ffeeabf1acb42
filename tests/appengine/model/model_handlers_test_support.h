#pragma once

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
#include "tests/appengine/model/factory_test_support.h"
#include "tests/appengine/model/script_engine_doubles.h"
#include "tests/datamodel/link_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"

// A model with a manual clock, a queued invoker and a recording script engine, parsed through the
// real parser and factory, for the tests of the model elements' handlers.
namespace HandlerTest {

// Keeps asynchronous commands until the test pumps them; refuses them when told.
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
        if (refuse) {
            if (takeOwnership) // as every invoker does with a call it refuses
                delete command;
            return false;
        }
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
    // Deletes what is queued unrun, as a queue that is cleared does.
    void Drop()
    {
        for (auto [command, owned] : std::exchange(m_queue, {}))
            if (owned)
                delete command;
    }
    bool refuse = false;

private:
    std::deque<std::pair<Orlo::Core::ICommand*, bool>> m_queue;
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
    std::vector<std::string> Messages(int kind) const { return FactoryTest::MessagesOf(log, kind); }
    Orlo::DataModel::Objects::ICaptureParam* Param(const char* id) const
    {
        return Orlo::AppEngine::FindParamById(model.GetObjects(), id, false);
    }

    CTempFolder folder;
    Orlo::CoreUtilities::CMemMessageLog log;
    Orlo::Tests::CManualTimers timers;
    CQueuedInvoker invoker;
    ScriptEngineDoubles::Journal journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory engines{journal};
    Orlo::AppEngine::CSkinParser parser{&log};
    mutable Orlo::AppEngine::CSkinModel model{&timers, &invoker, nullptr, &log};
    Orlo::AppEngine::CSkinModelFactory factory{&log, &parser, &model, nullptr};
};

} // namespace HandlerTest
