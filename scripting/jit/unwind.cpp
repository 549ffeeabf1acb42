#include "scripting/jit/unwind.h"

#include "scripting/jit/engine_offsets.h"
#include "scripting/jit/function_compiler.h"

#include "as_context.h"

#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <unwind.h>
#include <vector>

extern "C" {
void __register_frame(void* begin);
void __deregister_frame(void* begin);

// Where the personality routine resumes a compiled frame whose direct call threw: rax holds the
// exception, rdx the call's return address, rbp the register record, rsp is the call site's.
// It hands the exception to OrloJitCatchApplicationException, then goes on after the call's
// marker as if the callee had returned zero (the code there sees the script exception). It looks
// like a function called from there, so an exception the handling itself throws unwinds on
// through the compiled frame (from past the marker, where it is not caught again).
void OrloJitExceptionLanding();
void OrloJitCatchApplicationException(_Unwind_Exception* exception, AngelScript::asSVMRegisters* registers);
_Unwind_Reason_Code OrloJitPersonality(int version, _Unwind_Action actions,
                                       _Unwind_Exception_Class exceptionClass, _Unwind_Exception* exception,
                                       _Unwind_Context* context);
}

asm(R"(
    .text
    .p2align 4
    .globl OrloJitExceptionLanding
    .hidden OrloJitExceptionLanding
    .type OrloJitExceptionLanding, @function
OrloJitExceptionLanding:
    .cfi_startproc
    leaq 8(%rdx), %rdx
    pushq %rdx
    subq $8, %rsp
    .cfi_def_cfa_offset 16
    movq %rax, %rdi
    movq %rbp, %rsi
    call OrloJitCatchApplicationException
    addq $8, %rsp
    .cfi_def_cfa_offset 8
    xorl %eax, %eax
    xorl %edx, %edx
    xorps %xmm0, %xmm0
    xorps %xmm1, %xmm1
    ret
    .cfi_endproc
    .size OrloJitExceptionLanding, .-OrloJitExceptionLanding
)");

extern "C" void OrloJitCatchApplicationException(_Unwind_Exception* exception,
                                                 AngelScript::asSVMRegisters* registers)
{
    // As inside the engine's catch (...): the application's translation callback may rethrow it,
    // and what the handling throws (an exception callback's throw) leaves as from that catch.
    abi::__cxa_begin_catch(exception);
    std::exception_ptr thrown;
    try {
        if (auto* context = static_cast<AngelScript::asCContext*>(registers->ctx))
            context->HandleAppException();
    } catch (...) {
        thrown = std::current_exception();
    }
    abi::__cxa_end_catch();
    if (thrown)
        std::rethrow_exception(thrown);
}

namespace {

// rangeEnd: the end of the registered code (the frame's language data), so that a return address
// near it is never read past.
bool IsDirectCallSite(std::uintptr_t returnAddress, std::uintptr_t rangeEnd)
{
    if (returnAddress >= rangeEnd || rangeEnd - returnAddress < 2 * sizeof(std::uint32_t))
        return false;
    std::uint32_t marker[2];
    std::memcpy(marker, reinterpret_cast<const void*>(returnAddress), sizeof marker);
    return marker[0] == Orlo::ScriptJit::kDirectCallMarkerOpcode &&
           marker[1] == Orlo::ScriptJit::kDirectCallMarkerTag;
}

} // namespace

extern "C" _Unwind_Reason_Code OrloJitPersonality(int version, _Unwind_Action actions,
                                                  _Unwind_Exception_Class, _Unwind_Exception* exception,
                                                  _Unwind_Context* context)
{
    if (version != 1)
        return _URC_FATAL_PHASE1_ERROR;
    // Forced unwinds (thread cancellation) and calls other than direct ones pass through.
    const std::uintptr_t returnAddress = _Unwind_GetIP(context);
    const auto rangeEnd = reinterpret_cast<std::uintptr_t>(_Unwind_GetLanguageSpecificData(context));
    if ((actions & _UA_FORCE_UNWIND) || !IsDirectCallSite(returnAddress, rangeEnd))
        return _URC_CONTINUE_UNWIND;
    if (actions & _UA_SEARCH_PHASE)
        return _URC_HANDLER_FOUND;
    if (!(actions & _UA_HANDLER_FRAME))
        return _URC_CONTINUE_UNWIND;
    _Unwind_SetGR(context, __builtin_eh_return_data_regno(0), reinterpret_cast<_Unwind_Word>(exception));
    _Unwind_SetGR(context, __builtin_eh_return_data_regno(1), returnAddress);
    _Unwind_SetIP(context, reinterpret_cast<_Unwind_Ptr>(&OrloJitExceptionLanding));
    return _URC_INSTALL_CONTEXT;
}

namespace Orlo::ScriptJit {

namespace {

// DWARF numbers of the registers the frame saves.
enum DwarfRegister : std::uint8_t
{
    kDwarfRbx = 3,
    kDwarfRbp = 6,
    kDwarfR12 = 12,
    kDwarfR13 = 13,
    kDwarfR14 = 14,
    kDwarfReturnAddress = 16,
};

struct FrameWriter
{
    std::vector<std::uint8_t> bytes;

    void U8(std::uint8_t v) { bytes.push_back(v); }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void U64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            U8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void Uleb(std::uint32_t v)
    {
        do {
            std::uint8_t b = v & 0x7F;
            v >>= 7;
            U8(v != 0 ? static_cast<std::uint8_t>(b | 0x80) : b);
        } while (v != 0);
    }
    // Pads a record begun at `start` (its length field) to 8 bytes and fills in its length.
    void Close(std::size_t start)
    {
        while ((bytes.size() - start) % 8 != 0)
            U8(0); // DW_CFA_nop
        const auto length = static_cast<std::uint32_t>(bytes.size() - start - 4);
        std::memcpy(bytes.data() + start, &length, 4);
    }
};

} // namespace

UnwindRegistration::UnwindRegistration(const void* begin, std::size_t bytes)
{
    FrameWriter f;
    // CIE: every call site of generated code lies in a frame set up by the entry stub, which keeps
    // r14 at its stack pointer: the caller's frame is r14 + kFrameBytes + 8, with the return
    // address and the five saved registers just below it.
    const std::size_t cie = f.bytes.size();
    f.U32(0);
    f.U32(0); // CIE id
    f.U8(1);  // version
    for (char c : {'z', 'P', 'L', 'R', '\0'})
        f.U8(static_cast<std::uint8_t>(c));
    f.Uleb(1);  // code alignment
    f.U8(0x78); // data alignment -8
    f.U8(kDwarfReturnAddress);
    f.Uleb(11);
    f.U8(0x00); // personality: absolute pointer
    f.U64(reinterpret_cast<std::uint64_t>(&OrloJitPersonality));
    f.U8(0x00); // language data: absolute pointer
    f.U8(0x00); // FDE addresses: absolute pointers
    f.U8(0x0C); // DW_CFA_def_cfa r14, frame
    f.Uleb(kDwarfR14);
    f.Uleb(static_cast<std::uint32_t>(kFrameBytes + 8));
    // DW_CFA_offset: register at CFA - 8 * n (push order r13, r12, rbx, rbp, r14).
    const std::pair<std::uint8_t, std::uint8_t> saved[] = {{kDwarfReturnAddress, 1}, {kDwarfR13, 2},
                                                           {kDwarfR12, 3},           {kDwarfRbx, 4},
                                                           {kDwarfRbp, 5},           {kDwarfR14, 6}};
    for (const auto& [reg, slot] : saved) {
        f.U8(static_cast<std::uint8_t>(0x80 | reg));
        f.Uleb(slot);
    }
    f.Close(cie);

    // FDE: the whole range.
    const std::size_t fde = f.bytes.size();
    f.U32(0);
    f.U32(static_cast<std::uint32_t>(f.bytes.size() - cie)); // back to the CIE
    f.U64(reinterpret_cast<std::uint64_t>(begin));
    f.U64(bytes);
    f.Uleb(8); // language data: the end of the range
    f.U64(reinterpret_cast<std::uint64_t>(begin) + bytes);
    f.Close(fde);
    f.U32(0); // end of the list

    m_frames = std::make_unique<std::uint64_t[]>((f.bytes.size() + 7) / 8);
    std::memcpy(m_frames.get(), f.bytes.data(), f.bytes.size());
    __register_frame(m_frames.get());
}

UnwindRegistration::~UnwindRegistration()
{
    __deregister_frame(m_frames.get());
}

} // namespace Orlo::ScriptJit
