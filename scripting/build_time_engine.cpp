/*
 * Plugs CASEngine into the skin parser behind AppEngine's interface. Static initialization
 * registers a factory, and each object the factory returns owns a separate engine and forwards the
 * parser's calls to it. Only the sandbox argument and the string result are adapted on the way.
 */
#include "appengine/skin/build_time_script.h"
#include "scripting/as_engine.h"
#include "scripting/sandbox_handle.h"

namespace Orlo::AngelScriptEngine {

namespace {

// The skin parser's engine for build-time scripts.
class CBuildTimeScriptEngine final : public AppEngine::IBuildTimeScriptEngine
{
public:
    void SetSandbox(std::shared_ptr<AppEngine::IScriptSandbox> sandbox) override
    {
        // The engine gets what LimitsOf returns, not the sandbox, and this object gives up its
        // shared reference on return.
        m_engine.SetSandbox(CScriptSandboxHandle::LimitsOf(sandbox.get()));
    }
    bool Init(Core::IMessageLog* log, bool garbageCollection, bool nativeCompiler) override
    {
        return m_engine.Init(log, garbageCollection, nativeCompiler);
    }
    bool AddScriptFile(const char* path, Core::IMessageLog* log) override
    {
        return m_engine.AddScriptFile(path, log);
    }
    bool BuildModule(Core::IMessageLog* log) override { return m_engine.Build(log); }
    bool EvaluateString(const char* expression, char** result, Core::IMessageLog* log) override
    {
        // Starts as null so that *result is defined even if evaluation fails without text; result
        // itself must not be null.
        char* text = nullptr;
        const bool ok = m_engine.EvaluateToString(expression, text, log);
        *result = text;
        return ok;
    }
    void Shutdown() override { m_engine.Reset(); }
    void AllowFolder(const char* folder) override { m_engine.AddAllowedFolder(folder); }
    void ShareWriteQuota(const System::CFileGate* gate) override { m_engine.ShareFileQuota(gate); }

private:
    CASEngine m_engine;
};

std::unique_ptr<AppEngine::IBuildTimeScriptEngine> CreateEngine()
{
    return std::make_unique<CBuildTimeScriptEngine>();
}

// Linking the scripting library gives every skin parser of the program its engine.
[[maybe_unused]] const bool g_installed = [] {
    // Wanted for its side effect while the constant is initialized; nothing reads the bool.
    AppEngine::SetBuildTimeScriptEngineCreator(&CreateEngine);
    return true;
}();

} // namespace

} // namespace Orlo::AngelScriptEngine
