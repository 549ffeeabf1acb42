// A skin's script section, compiled by the skins' script engine interpreted and with the script
// JIT; then each global function without parameters runs in both within the script time limit.
// Where both runs end by themselves, their results must agree (return value bit for bit, or the
// script exception's text and line). An input grows itself: the lines between "//repeat N" and
// "//end" come N times, "$" in them the repetition's number, so that a few hundred bytes make the
// large scripts whose compile the engine bounds (many locals, functions, globals, constants,
// classes, cases, terms, a long string).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/message_log.h"
#include "scripting/as_engine.h"
#include "scripting/script_time_limit.h"

using namespace Orlo::AngelScriptEngine;

namespace {

constexpr size_t kMaxText = 64 * 1024;
// What an input may grow to: past the compiler's bounds, not much past the script text's.
constexpr size_t kMaxExpanded = size_t(3) << 20;
constexpr int kMaxFunctions = 8;
// A run that has not ended by then is aborted (an endless loop must not stall the fuzzer).
constexpr double kTimeLimit = 0.05;

struct SRun
{
    int state = -1;
    uint64_t bits = 0;
    std::string text;
    std::string exception;
    int line = 0;
};

struct SEngine
{
    explicit SEngine(bool jit)
    {
        ready = engine.Init(&log, true, jit);
        engine.SetMessageLog(&log);
        engine.GetRandom().Seed(1); // both engines draw the same numbers
    }

    bool Build(const std::string& text)
    {
        return ready && engine.AddScriptCode("fuzz", text.c_str()) && engine.Build();
    }

    SRun Run(asIScriptFunction* function)
    {
        SRun run;
        asIScriptContext* context = engine.GetContext();
        CTimedRun timed(engine.GetEngine(), context);
        if (context->Prepare(function) < 0)
            return run;
        run.state = context->Execute();
        timed.Ended(run.state);
        if (run.state == asEXECUTION_FINISHED) {
            const int type = function->GetReturnTypeId();
            if (type == engine.GetStringTypeId()) {
                run.text = *static_cast<const std::string*>(context->GetAddressOfReturnValue());
            } else if (type > asTYPEID_VOID && type <= asTYPEID_DOUBLE) {
                const int size = engine.GetEngine()->GetSizeOfPrimitiveType(type);
                std::memcpy(&run.bits, context->GetAddressOfReturnValue(), size_t(size));
            }
        } else if (run.state == asEXECUTION_EXCEPTION) {
            run.exception = context->GetExceptionString();
            run.line = context->GetExceptionLineNumber();
        }
        return run;
    }

    // Whether a run of this engine was aborted by the time limit, so results may differ.
    bool TimedOut() const
    {
        for (const auto& entry : log.GetEntries())
            if (std::strstr(entry.text.GetString(), "time limit") != nullptr ||
                std::strstr(entry.text.GetString(), "took too long to compile") != nullptr)
                return true;
        return false;
    }

    Orlo::CoreUtilities::CMemMessageLog log;
    CASEngine engine;
    bool ready = false;
};

std::string Expand(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size() && out.size() < kMaxExpanded) {
        const size_t start = text.find("//repeat ", pos);
        if (start == std::string::npos)
            break;
        const size_t bodyStart = text.find('\n', start);
        const size_t end = bodyStart == std::string::npos ? bodyStart : text.find("//end", bodyStart);
        if (end == std::string::npos)
            break;
        out.append(text, pos, start - pos);
        const long count = std::strtol(text.c_str() + start + 9, nullptr, 10);
        const std::string body = text.substr(bodyStart + 1, end - bodyStart - 1);
        for (long i = 0; i < count && out.size() < kMaxExpanded; ++i)
            for (const char c : body)
                if (c == '$')
                    out += std::to_string(i);
                else
                    out += c;
        pos = end + 5;
    }
    if (pos < text.size())
        out.append(text, pos, std::string::npos);
    return out;
}

void Mismatch(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "script_compile: interpreted and compiled runs differ: %s %s\n", what,
                 detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool limited = [] {
        SetScriptTimeLimit(kTimeLimit);
        return true;
    }();
    (void)limited;
    if (size > kMaxText)
        return 0;
    const std::string text = Expand(std::string(reinterpret_cast<const char*>(data), size));

    SEngine interpreted(false);
    SEngine compiled(true);
    const bool built = interpreted.Build(text);
    const bool builtCompiled = compiled.Build(text);
    if (built != builtCompiled && !interpreted.TimedOut() && !compiled.TimedOut())
        Mismatch("build", built ? "(interpreted built)" : "(compiled built)");
    if (!built || !builtCompiled)
        return 0;

    asIScriptModule* module = interpreted.engine.GetModule();
    asIScriptModule* other = compiled.engine.GetModule();
    const asUINT count = module->GetFunctionCount();
    if (other->GetFunctionCount() != count)
        Mismatch("function count", std::to_string(count));
    for (asUINT i = 0, run = 0; i < count && run < kMaxFunctions; ++i) {
        asIScriptFunction* function = module->GetFunctionByIndex(i);
        if (function->GetParamCount() != 0)
            continue;
        // The same text builds the same functions in the same order.
        const std::string declaration = function->GetDeclaration(true, true, false);
        asIScriptFunction* twin = other->GetFunctionByIndex(i);
        if (declaration != twin->GetDeclaration(true, true, false))
            Mismatch("function", declaration);
        ++run;
        const SRun a = interpreted.Run(function);
        const SRun b = compiled.Run(twin);
        if (a.state == asEXECUTION_ABORTED || b.state == asEXECUTION_ABORTED || interpreted.TimedOut() ||
            compiled.TimedOut())
            return 0; // the time limit ends runs wherever it finds them
        if (a.state != b.state)
            Mismatch("state",
                     declaration + ": " + std::to_string(a.state) + " vs " + std::to_string(b.state));
        if (a.bits != b.bits || a.text != b.text)
            Mismatch("result", declaration);
        if (a.exception != b.exception || a.line != b.line)
            Mismatch("exception", declaration + ": " + a.exception + " vs " + b.exception);
    }
    return 0;
}
