#pragma once

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appengine/model/script_engine.h"
#include "core/command.h"

// A script engine that records every call in a journal shared with its factory, for tests of the
// code that drives a model's scripts. Results are set through the public flags.
namespace ScriptEngineDoubles {

using Orlo::AppEngine::CScriptEngineOptions;
using Orlo::AppEngine::IAppScriptEngine;

using Journal = std::vector<std::string>;

class CFakeScriptEngine final : public IAppScriptEngine
{
public:
    CFakeScriptEngine(Journal& journal, CScriptEngineOptions options) : options(options), m_journal(journal)
    {
    }
    ~CFakeScriptEngine() override { m_journal.push_back("delete engine"); }

    bool SetObjectClass(const char* path, const char* className) override
    {
        return Record("SetObjectClass " + Text(path) + " " + Text(className));
    }
    bool DeclareObjects(Orlo::Runtime::IConstDynamicObjectsDictionary*, Orlo::Core::IMessageLog*) override
    {
        return Record("DeclareObjects");
    }
    bool AttachObjects(Orlo::Runtime::IConstDynamicObjectsDictionary*, Orlo::Core::IMessageLog*) override
    {
        return Record("AttachObjects");
    }
    bool AddScriptFile(const char* path, Orlo::Core::IMessageLog*) override
    {
        return Record("AddScriptFile " + Text(path));
    }
    bool AddScriptCode(const char* section, const char* code, Orlo::Core::IMessageLog*, int) override
    {
        codes.push_back(Text(code));
        return Record("AddScriptCode " + Text(section));
    }
    bool EnableLibrary(const char* name) override { return Record("EnableLibrary " + Text(name)); }
    // A command that records its code when it runs.
    Orlo::Core::ICommand* CreateScriptCommand(const char* code, const char* thisId, const char*, int) override
    {
        Record("CreateScriptCommand " + Text(thisId));
        if (!result)
            return nullptr;
        auto command =
            Orlo::Core::MakeCommand([this, text = Text(code)] { m_journal.push_back("run " + text); });
        return command.release();
    }
    bool Build(Orlo::Core::IMessageLog*) override { return Record("Build"); }
    void Disconnect() override { m_journal.push_back("disconnect engine"); }
    // Records the hand-overs, with the thread that asked, in takes when given.
    void TakeThread(bool take) override
    {
        if (takes)
            takes->emplace_back(take, std::this_thread::get_id());
    }

    // Runs onStop when given: a run its owner stops from another thread ends as a script's would.
    void StopScriptsFromAnyThread() override
    {
        if (onStop)
            onStop();
    }

    CScriptEngineOptions options;
    bool result = true;
    std::function<void()> onStop;
    // The code of every section, in order.
    std::vector<std::string> codes;
    std::vector<std::pair<bool, std::thread::id>>* takes = nullptr;

private:
    static std::string Text(const char* text) { return text ? text : "(null)"; }
    bool Record(std::string line)
    {
        m_journal.push_back(std::move(line));
        return result;
    }

    Journal& m_journal;
};

// Fails as often as told, then makes recording engines.
class CFakeScriptEngineFactory final : public Orlo::AppEngine::IAppScriptEngineFactory
{
public:
    explicit CFakeScriptEngineFactory(Journal& journal, int failures = 0)
        : m_journal(journal), m_failures(failures)
    {
    }
    IAppScriptEngine* CreateEngine(const CScriptEngineOptions* options) override
    {
        m_journal.push_back("create engine");
        if (m_failures > 0) {
            --m_failures;
            return nullptr;
        }
        return new CFakeScriptEngine(m_journal, options ? *options : CScriptEngineOptions{});
    }

private:
    Journal& m_journal;
    int m_failures;
};

} // namespace ScriptEngineDoubles
