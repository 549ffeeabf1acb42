#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/message_log.h"
#include "scripting/as_engine.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/script_time_limit.h"

namespace ScriptTest {

using Orlo::AngelScriptEngine::CASEngine;

// An initialised engine (with the script JIT when asked) that logs into a memory log; Text runs
// code that returns a string.
struct CEngineFixture
{
    explicit CEngineFixture(bool jit = false)
    {
        EXPECT_TRUE(engine.Init(&log, true, jit));
        engine.SetMessageLog(&log);
    }

    // The string the code returns, or "<failed>".
    std::string Text(const std::string& code)
    {
        char* text = nullptr;
        if (!engine.EvaluateToString(code.c_str(), text))
            return "<failed>";
        std::string result = text;
        delete[] text;
        return result;
    }

    bool Build(const std::string& code)
    {
        return engine.AddScriptCode("main", code.c_str()) && engine.Build();
    }

    std::vector<std::string> Messages(int kind) const
    {
        std::vector<std::string> texts;
        for (const auto& entry : log.GetEntries())
            if (entry.kind == kind)
                texts.emplace_back(entry.text.GetString());
        return texts;
    }

    Orlo::CoreUtilities::CMemMessageLog log;
    CASEngine engine;
};

// Another script time limit (seconds; 0: none) for a test's duration.
class CScriptTimeLimitScope
{
public:
    // A test that gives a run a longer turn gives the runs' share of the thread as much room: under
    // the sanitizers a few long runs would spend the default share and the next would be refused.
    explicit CScriptTimeLimitScope(double seconds)
    {
        namespace Engine = Orlo::AngelScriptEngine;
        Engine::SetScriptTimeLimit(seconds);
        if (seconds == 0)
            Engine::SetScriptShare(0, 0);
        else if (seconds > Engine::kDefaultScriptTimeLimit)
            Engine::SetScriptShare(seconds * Engine::kDefaultScriptShareWindow, Engine::kDefaultScriptShareWindow);
    }
    ~CScriptTimeLimitScope()
    {
        namespace Engine = Orlo::AngelScriptEngine;
        Engine::SetScriptTimeLimit(Engine::kDefaultScriptTimeLimit);
        Engine::SetScriptShare(Engine::kDefaultScriptShare, Engine::kDefaultScriptShareWindow);
    }
    CScriptTimeLimitScope(const CScriptTimeLimitScope&) = delete;
    CScriptTimeLimitScope& operator=(const CScriptTimeLimitScope&) = delete;
};

// Another script thread time limit (seconds; 0: none) for a test's duration.
class CScriptThreadTimeLimitScope
{
public:
    explicit CScriptThreadTimeLimitScope(double seconds)
    {
        Orlo::AngelScriptEngine::SetScriptThreadTimeLimit(seconds);
    }
    ~CScriptThreadTimeLimitScope()
    {
        Orlo::AngelScriptEngine::SetScriptThreadTimeLimit(
            Orlo::AngelScriptEngine::kDefaultScriptThreadTimeLimit);
    }
    CScriptThreadTimeLimitScope(const CScriptThreadTimeLimitScope&) = delete;
    CScriptThreadTimeLimitScope& operator=(const CScriptThreadTimeLimitScope&) = delete;
};

// Another memory budget for the engines initialised during a test.
class CScriptMemoryBudgetScope
{
public:
    explicit CScriptMemoryBudgetScope(size_t bytes) { Orlo::AngelScriptEngine::SetScriptMemoryBudget(bytes); }
    ~CScriptMemoryBudgetScope()
    {
        Orlo::AngelScriptEngine::SetScriptMemoryBudget(Orlo::AngelScriptEngine::kDefaultScriptMemoryBudget);
    }
    CScriptMemoryBudgetScope(const CScriptMemoryBudgetScope&) = delete;
    CScriptMemoryBudgetScope& operator=(const CScriptMemoryBudgetScope&) = delete;
};

// The value of a global variable of the engine's main module, read without running a script.
template <class T> T GlobalOf(const CASEngine& engine, const char* name)
{
    AngelScript::asIScriptModule* module = engine.GetModule();
    const int index = module != nullptr ? module->GetGlobalVarIndexByName(name) : -1;
    return index < 0 ? T{} : *static_cast<const T*>(module->GetAddressOfGlobalVar(index));
}

// Runs a test body with generic calls forced, then restores native calls.
class CGenericCalls
{
public:
    explicit CGenericCalls(bool on) { Orlo::AngelScriptEngine::ForceGenericCalls(on); }
    ~CGenericCalls() { Orlo::AngelScriptEngine::ForceGenericCalls(false); }
};

} // namespace ScriptTest
