#pragma once
// The script JIT compiler the engine calls for every script function: it turns the function's
// bytecode into machine code in shared executable pages and gives the engine the native entry.
// Instructions without a native translation hand over to the engine's interpreter at that
// instruction, so every function may be compiled.

#include <angelscript.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orlo::ScriptJit {

namespace assembler {
class CodePages;
}

// Option word of the compiler.
enum JitOptions : std::uint32_t
{
    NoSuspendChecks = 0x01,      // no code for suspend instructions; no suspend test after calls
    NoFpuReset = 0x02,           // kept for callers that pass it; generated code never uses the x87 unit
    NoCallBookkeeping = 0x04,    // kept for callers that pass it; registered calls always keep the
                                 // calling-function record and look at exceptions, as the interpreter
    FreeWithoutStateSave = 0x08, // frees of plain objects skip storing the program and stack pointers
    NoNativeSwitch = 0x10,       // switch tables always hand over to the interpreter
    NoNativeScriptCalls = 0x20,  // script-to-script calls and returns go through the interpreter
    StrictRefCountCalls = 0x40,  // kept for callers that pass it; reference copies always make the
                                 // engine's own calls, as the interpreter does
};

// The jump and call sites of one compiled caller that wait for a callee to be compiled.
struct CallPatch
{
    std::uint8_t* entrySlot = nullptr;  // 64-bit immediate receiving the callee's entry
    std::uint8_t* resumeSlot = nullptr; // 64-bit immediate receiving the callee's first resume address
    const void* callerEntry = nullptr;  // the caller's entry, so its records go with it
    const void* fallback = nullptr;     // what entrySlot holds while the callee has no code
};

class asCJITCompiler final : public AngelScript::asIJITCompiler
{
public:
    explicit asCJITCompiler(std::uint32_t options);
    ~asCJITCompiler() override;
    asCJITCompiler(const asCJITCompiler&) = delete;
    asCJITCompiler& operator=(const asCJITCompiler&) = delete;

    // 0 with *output set; 1 (output untouched) for a function without bytecode; negative when the
    // function could not be compiled (output cleared, one message to the engine): it runs interpreted.
    int CompileFunction(AngelScript::asIScriptFunction* function,
                        AngelScript::asJITFunction* output) override;
    void ReleaseJITFunction(AngelScript::asJITFunction function) override;

    std::uint32_t Options() const { return m_options; }
    // Registered functions the filter accepts are called directly from generated code where their
    // interface allows, the others through the engine. A C++ exception a direct callee throws is
    // caught in the compiled frame and raised in the script as the engine's call raises it. None by
    // default.
    using DirectCallFilter = bool (*)(AngelScript::asIScriptFunction* function);
    void SetDirectCallFilter(DirectCallFilter filter) { m_directCalls = filter; }
    bool CallsDirectly(AngelScript::asIScriptFunction* function) const
    {
        return m_directCalls != nullptr && m_directCalls(function);
    }
    // Pages the compiled function with this entry holds.
    std::size_t PagesOf(AngelScript::asJITFunction function) const;
    std::size_t PendingCallPatches() const;
    // What the code pages take is charged here (the skin's script memory): refused, a function
    // is not compiled and runs interpreted. Set before the first compilation.
    void SetCodeCharge(std::function<bool(std::size_t)> take, std::function<void(std::size_t)> give);
    // Call-site and page records visited by compiles and releases so far (each release visits its
    // own records, not all there are).
    std::size_t RecordsVisited() const;
    // Test hook: the next compilation that reaches this instruction index fails there (negative: none).
    void FailAtInstructionForTesting(int index) { m_failAt = index; }

private:
    friend class FunctionCompiler;

    mutable std::recursive_mutex m_lock;
    std::unique_ptr<assembler::CodePages> m_pages;
    std::uint32_t m_options;
    using PendingCallPatches_t = std::multimap<AngelScript::asIScriptFunction*, CallPatch>;
    PendingCallPatches_t m_pendingCallPatches;
    // The pending patches of each caller (by its entry), so its release erases its own: a
    // release scanned every pending patch (4,096 functions x 64 call sites: 23 s to unload).
    std::map<const void*, std::vector<PendingCallPatches_t::iterator>> m_patchesByCaller;
    std::map<const void*, AngelScript::asIScriptFunction*> m_functionByEntry;
    std::size_t m_recordsVisited = 0;
    int m_failAt = -1;
    int m_writeDepth = 0; // compilations and releases in progress (under m_lock)
    DirectCallFilter m_directCalls = nullptr;
};

// Whether this process can run generated code: the linked engine is the version the compiler was
// built against and the system gives code pages. Otherwise the reason, for one warning.
bool IsJitAvailable(std::string* reason = nullptr);

// The engine's compiler creator: a compiler with option word 0 (suspend checks on, so script
// threads stay abortable) that calls registered functions directly where their interface allows,
// or null when the JIT is not available.
AngelScript::asIJITCompiler* CreateEngineJitCompiler();

} // namespace Orlo::ScriptJit
