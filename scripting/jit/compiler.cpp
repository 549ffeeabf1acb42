/*
 * Compiles script functions to machine code and links compiled callers to their callees. Records
 * of waiting call sites are keyed by callee: compiling the callee writes its addresses into the
 * callers' slots, releasing it restores their fallbacks, and a record stays until its caller is
 * released. Compile and release share one lock and one depth counter. A failed compilation
 * releases what it had built and reports a warning. The free functions at the end probe whether
 * the JIT can run and create the compiler.
 */
#include "scripting/jit/compiler.h"

#include "scripting/jit/code_pages.h"
#include "scripting/jit/engine_offsets.h"
#include "scripting/jit/function_compiler.h"
#include "scripting/jit/runtime.h"

#include <cstdio>
#include <cstring>

namespace Orlo::ScriptJit {

using namespace AngelScript;

namespace {

// Seals the pages a compilation or release wrote when the outermost one ends, on every way out:
// no code runs from a page that still has a writable view. (A failed compilation releases its
// function inside itself.)
class SealOnExit
{
public:
    SealOnExit(assembler::CodePages& pages, int& depth) : m_pages(pages), m_depth(depth) { ++m_depth; }
    ~SealOnExit()
    {
        // A failed compile counts 1, its inner release 2 and back to 1, so only the compile's own
        // exit reaches 0 and seals.
        if (--m_depth == 0)
            m_pages.Seal();
    }
    SealOnExit(const SealOnExit&) = delete;
    SealOnExit& operator=(const SealOnExit&) = delete;

private:
    assembler::CodePages& m_pages;
    int& m_depth;
};

const void* ModuleHint()
{
    return reinterpret_cast<const void*>(&JitCallSystemFunction);
}

void ReportFailure(asIScriptFunction* function, const char* reason)
{
    asIScriptEngine* engine = function->GetEngine();
    if (engine == nullptr)
        return;
    std::string text = "Function '";
    text += function->GetDeclaration(true, true, false);
    text += "' runs interpreted: no machine code (";
    text += reason;
    text += ")";
    const char* section = function->GetScriptSectionName();
    engine->WriteMessage(section ? section : "", 0, 0, asMSGTYPE_WARNING, text.c_str());
}

} // namespace

asCJITCompiler::asCJITCompiler(std::uint32_t options)
    : m_pages(std::make_unique<assembler::CodePages>(ModuleHint())), m_options(options)
{
}

// Defaulted here because unique_ptr must see the full CodePages type to delete it, and the header
// only declares it.
asCJITCompiler::~asCJITCompiler() = default;

int asCJITCompiler::CompileFunction(asIScriptFunction* function, asJITFunction* output)
{
    asUINT length = 0;
    asDWORD* byteCode = function != nullptr ? function->GetByteCode(&length) : nullptr;
    if (byteCode == nullptr || length == 0)
        return 1;

    // The mutex is recursive because fail calls ReleaseJITFunction, which locks it again on this
    // thread.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Declared after the lock, so it is destroyed first and the pages are sealed while the lock is
    // still held.
    SealOnExit seal(*m_pages, m_writeDepth);
    const void* entry = nullptr;
    auto fail = [&](const char* reason) {
        ClearResumeAddresses(byteCode, length);
        if (entry != nullptr)
            ReleaseJITFunction(reinterpret_cast<asJITFunction>(const_cast<void*>(entry)));
        *output = nullptr;
        // Disarms the test hook, so the next compilation does not fail too.
        m_failAt = -1;
        ReportFailure(function, reason);
        return -1;
    };
    try {
        assembler::CodePages::Function code = m_pages->Begin();
        entry = code.entry;
        *output = reinterpret_cast<asJITFunction>(code.entry);
        FunctionCompiler fc(*this, function, byteCode, length, code);
        fc.MarkJumpTargets();
        fc.Compile();
        // Callers compiled before this function learn where it starts.
        if (std::uint8_t* resume = fc.FirstResume()) {
            // The records stay after patching: releasing this function needs them to restore the
            // fallbacks, and compiling it again needs them to link anew. Without a resume address
            // the callers are left unlinked.
            auto [from, to] = m_pendingCallPatches.equal_range(function);
            for (auto it = from; it != to; ++it) {
                ++m_recordsVisited;
                m_pages->Patch(it->second.entrySlot, reinterpret_cast<std::uint64_t>(code.entry));
                m_pages->Patch(it->second.resumeSlot, reinterpret_cast<std::uint64_t>(resume));
            }
        }
        // Reached only on success; after a failure the release in fail gives up the current page
        // instead.
        m_pages->Finish(code);
        m_functionByEntry[code.entry] = function;
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown error");
    }
}

void asCJITCompiler::ReleaseJITFunction(asJITFunction function)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    SealOnExit seal(*m_pages, m_writeDepth);
    const void* entry = reinterpret_cast<const void*>(function);
    // Callers that were linked to this code go back to their fallback before the code goes.
    if (auto it = m_functionByEntry.find(entry); it != m_functionByEntry.end()) {
        auto [from, to] = m_pendingCallPatches.equal_range(it->second);
        for (auto p = from; p != to; ++p) {
            ++m_recordsVisited;
            // A recursive function is its own caller: these slots belong to the code being
            // released and need no fallback.
            if (p->second.callerEntry == entry)
                continue;
            m_pages->Patch(p->second.entrySlot, reinterpret_cast<std::uint64_t>(p->second.fallback));
            m_pages->Patch(p->second.resumeSlot, 0);
        }
        m_functionByEntry.erase(it);
    }
    m_pages->Release(entry);
    // Removes the records of calls this function makes, or a later compile of a callee would patch
    // slots in pages no longer held. Erasing from a multimap leaves its other iterators valid, so
    // the stored ones can be used in turn.
    if (auto own = m_patchesByCaller.find(entry); own != m_patchesByCaller.end()) {
        for (const auto& patch : own->second) {
            ++m_recordsVisited;
            m_pendingCallPatches.erase(patch);
        }
        m_patchesByCaller.erase(own);
    }
}

std::size_t asCJITCompiler::PagesOf(asJITFunction function) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pages->PagesOf(reinterpret_cast<const void*>(function));
}

std::size_t asCJITCompiler::PendingCallPatches() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pendingCallPatches.size();
}

void asCJITCompiler::SetCodeCharge(std::function<bool(std::size_t)> take,
                                   std::function<void(std::size_t)> give)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Dropping a page gives its bytes back whether or not they were charged, so setting this after
    // a page exists would return bytes never taken.
    m_pages->SetCharge(std::move(take), std::move(give));
}

std::size_t asCJITCompiler::RecordsVisited() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_recordsVisited + m_pages->RecordsVisited();
}

bool IsJitAvailable(std::string* reason)
{
    // The engine offsets are fixed from the headers at build time, so a library of another version
    // at run time is refused.
    if (std::strcmp(asGetLibraryVersion(), ANGELSCRIPT_VERSION_STRING) != 0) {
        if (reason)
            *reason = std::string("the script engine is version ") + asGetLibraryVersion() +
                      ", the JIT was built for " + ANGELSCRIPT_VERSION_STRING;
        return false;
    }
    try {
        assembler::CodePages probe(ModuleHint());
        probe.Release(probe.Begin().entry);
    } catch (const std::exception& e) {
        if (reason)
            *reason = e.what();
        return false;
    }
    return true;
}

asIJITCompiler* CreateEngineJitCompiler()
{
    // A static local is initialised once, even with several threads calling, so the probe and its
    // warning run once per process.
    static const bool available = [] {
        std::string reason;
        if (IsJitAvailable(&reason))
            return true;
        std::fprintf(stderr, "Script JIT unavailable, scripts are interpreted: %s\n", reason.c_str());
        return false;
    }();
    if (!available)
        return nullptr;
    // Application exceptions are caught at direct calls, so every function may be called directly.
    auto* compiler = new asCJITCompiler(0);
    compiler->SetDirectCallFilter([](AngelScript::asIScriptFunction*) { return true; });
    return compiler;
}

} // namespace Orlo::ScriptJit
