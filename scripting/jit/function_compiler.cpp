#include "scripting/jit/function_compiler.h"

#include "scripting/jit/compiler.h"
#include "scripting/jit/engine_offsets.h"
#include "scripting/jit/runtime.h"

#include <algorithm>

namespace Orlo::ScriptJit {

using namespace assembler;
using namespace AngelScript;
namespace Layout = EngineLayout;

namespace {

std::uint32_t EmitterOptions(std::uint32_t options)
{
    // NoCallBookkeeping asks for nothing: without the calling-function record the engine refuses
    // a callee's exception, and the script would run on into what the refused call returned.
    std::uint32_t bits = NoFpuResetBit;
    if (options & NoSuspendChecks)
        bits |= NoSuspendCheck;
    return bits;
}

bool IsJump(asEBCInstr op)
{
    switch (op) {
    case asBC_JMP:
    case asBC_JZ:
    case asBC_JNZ:
    case asBC_JS:
    case asBC_JNS:
    case asBC_JP:
    case asBC_JNP:
    case asBC_JLowZ:
    case asBC_JLowNZ:
        return true;
    default:
        return false;
    }
}

// Room every instruction may take without asking: an exit to the interpreter and a jump.
constexpr std::uint32_t kInstructionRoom = 64;
constexpr std::size_t kExitsPerBatch = 32;

bool IsConditionalBranch(asEBCInstr op)
{
    return IsJump(op) && op != asBC_JMP;
}

// The branch's condition on the flags of cmp a, b for the interpreter's comparison result.
JumpType FusedCondition(asEBCInstr branch, bool isUnsigned)
{
    switch (branch) {
    case asBC_JZ:
    case asBC_JLowZ:
        return IfEqual;
    case asBC_JNZ:
    case asBC_JLowNZ:
        return IfNotEqual;
    case asBC_JS:
        return isUnsigned ? IfBelow : IfLess;
    case asBC_JNS:
        return isUnsigned ? IfAboveOrEqual : IfGreaterOrEqual;
    case asBC_JP:
        return isUnsigned ? IfAbove : IfGreater;
    default: // asBC_JNP
        return isUnsigned ? IfBelowOrEqual : IfLessOrEqual;
    }
}

} // namespace

asUINT InstructionWords(asEBCInstr op)
{
    const asSBCInfo& info = asBCInfo[static_cast<asBYTE>(op)];
    if (info.bc != op)
        return 0;
    return static_cast<asUINT>(asBCTypeSize[info.type]);
}

FunctionCompiler::FunctionCompiler(asCJITCompiler& jit, asIScriptFunction* function, asDWORD* byteCode,
                                   asUINT length, CodePages::Function& code)
    : w(*code.writer), m_jit(jit), m_function(function), m_byteCode(byteCode), m_length(length), m_code(code),
      m_calls(
          *code.writer, &m_current, [this](JumpType type, bool skip) { EmitConditionalExit(type, skip); },
          EmitterOptions(jit.Options()))
{
}

void FunctionCompiler::MarkJumpTargets()
{
    m_targets.assign(m_length + 1, JumpTarget{});
    for (asUINT i = 0; i < m_length;) {
        const auto op = static_cast<asEBCInstr>(*reinterpret_cast<const asBYTE*>(m_byteCode + i));
        const asUINT words = InstructionWords(op);
        if (words == 0 || words > m_length - i)
            throw AssemblerError("Bytecode instruction outside the function.");
        if (IsJump(op)) {
            const std::int64_t target =
                static_cast<std::int64_t>(i) + 2 + *reinterpret_cast<const int*>(m_byteCode + i + 1);
            if (target < 0 || target >= static_cast<std::int64_t>(m_length))
                throw AssemblerError("Jump target outside the function.");
            m_targets[static_cast<std::size_t>(target)].marked = true;
        }
        i += words;
    }
}

void FunctionCompiler::EnsureCodeRoom(std::uint32_t bytes)
{
    m_jit.m_pages->EnsureCodeRoom(m_code, bytes);
}

void FunctionCompiler::BindTarget(asUINT index)
{
    JumpTarget& t = m_targets[index];
    t.native = w.cursor;
    for (std::uint8_t* slot : t.pending)
        w.ResolveLongJump(slot);
    t.pending.clear();
}

void FunctionCompiler::Compile()
{
    EmitEntryStub();
    EmitExitStub();
    // A callee not compiled yet: answers that it did not return (the interpreter runs it).
    m_unlinkedCallee = w.cursor;
    w.Xor(w.Reg(rax, 32), w.Reg(rax, 32));
    w.Ret();
    m_exitEmitted = true;
    const int failAt = m_jit.m_failAt;
    for (asUINT i = 0; i < m_length;) {
        m_current = m_byteCode + i;
        const auto op = static_cast<asEBCInstr>(*reinterpret_cast<const asBYTE*>(m_current));
        m_next = m_current + InstructionWords(op);
        m_jit.m_pages->CheckPageExceeded(m_code);
        if (failAt >= 0 && static_cast<asUINT>(failAt) == i)
            throw AssemblerError("Injected failure.");
        // The exits go where nothing runs through, or every few dozen behind a jump.
        if (m_exitEmitted || m_deferredExits.size() >= kExitsPerBatch)
            FlushExits(!m_exitEmitted);
        if (m_targets[i].marked)
            m_cacheIn = {};
        // A jump target after code that has left (a return, say) is compiled as well: only jumps
        // of compiled code reach it, and they bring the registers of compiled code.
        EnsureCodeRoom(kInstructionRoom);
        BindTarget(i);
        i += TranslateInstruction(i, op);
        m_cacheIn = m_cacheOut;
        m_cacheOut = {};
    }
    if (!m_exitEmitted) {
        EnsureCodeRoom(kInstructionRoom);
        EmitExitToVM(m_byteCode + m_length, true);
    }
    FlushExits(false);
    for (const JumpTarget& t : m_targets)
        if (!t.pending.empty())
            throw AssemblerError("Jump target inside an instruction.");
    // Switch tables get the native addresses of their jumps; they live as long as the code.
    for (SwitchTable& table : m_switchTables) {
        for (asUINT k = 0; k < table.entries; ++k)
            table.addresses[k] = m_targets[table.firstEntry + 2 * k].native;
        m_jit.m_pages->AddTable(m_code.entry, std::move(table.addresses));
    }
    m_switchTables.clear();
}

asUINT FunctionCompiler::TranslateInstruction(asUINT index, asEBCInstr op)
{
    if (const asUINT fused = TranslateSameConstants(index, op))
        return fused;
    if (const asUINT fused = TranslateConstantOperand(index, op))
        return fused;
    if (const asUINT fused = TranslateComparisonAndBranch(index, op))
        return fused;
    if (const asUINT fused = TranslateFieldPointerRead(index, op))
        return fused;
    if (const asUINT fused = TranslateResultCopy(index, op))
        return fused;
    switch (op) {
    case asBC_JitEntry:
        TranslateJitEntry();
        break;
    case asBC_SUSPEND:
        TranslateSuspend();
        break;
    case asBC_CALLSYS:
    case asBC_Thiscall1: // the interpreter's fast path for obj.method(int); the same call here
        TranslateCallSystem();
        break;
    case asBC_CALL:
        EnsureCodeRoom(256);
        TranslateScriptCall();
        break;
    case asBC_CALLINTF:
        EnsureCodeRoom(256);
        TranslateInterfaceCall();
        break;
    case asBC_CallPtr:
        EnsureCodeRoom(256);
        TranslateFunctionPointerCall();
        break;
    case asBC_CALLBND:
        EnsureCodeRoom(512);
        TranslateBoundCall();
        break;
    case asBC_ALLOC:
        EnsureCodeRoom(512);
        TranslateAlloc();
        break;
    case asBC_RET:
        if (m_jit.Options() & NoNativeScriptCalls) {
            EmitExitToVM(m_current, true);
            break;
        }
        EnsureCodeRoom(kInstructionRoom);
        TranslateReturn();
        break;
    case asBC_JMPP:
        if (m_jit.Options() & NoNativeSwitch) {
            EmitExitToVM(m_current, true);
            break;
        }
        EnsureCodeRoom(kInstructionRoom);
        TranslateSwitch(index);
        break;
    default:
        EnsureCodeRoom(256);
        if (TranslateValue(op) || TranslateBranch(index, op) || TranslateObject(op))
            break;
        // Not translated: the interpreter runs this instruction and goes on from there.
        EmitExitToVM(m_current, true);
        break;
    }
    return InstructionWords(op);
}

asUINT FunctionCompiler::TranslateComparisonAndBranch(asUINT index, asEBCInstr op)
{
    if (op != asBC_CMPi && op != asBC_CMPIi && op != asBC_CMPu && op != asBC_CMPIu)
        return 0;
    const asUINT words = InstructionWords(op);
    const asUINT at = index + words;
    const asDWORD* next = JoinableNext();
    if (next == nullptr || !IsConditionalBranch(OpAt(next)))
        return 0;
    const asEBCInstr branch = OpAt(next);
    const auto target = static_cast<asUINT>(static_cast<std::int64_t>(at) + 2 +
                                            *reinterpret_cast<const int*>(m_byteCode + at + 1));
    // The comparison's result is left unwritten: only when nothing after the branch reads it.
    if (ValueRegisterRead(at + 2) || ValueRegisterRead(target))
        return 0;
    const asDWORD* bc = m_current;
    const RegisterOperand eax = w.Reg(rax, 32);
    LoadVariable(asBC_SWORDARG0(bc), 32);
    if (op == asBC_CMPi || op == asBC_CMPu) {
        w.Cmp(eax, Var(asBC_SWORDARG1(bc), 32));
    } else {
        w.MovImmediate(w.Reg(rcx, 32), asBC_DWORDARG(bc));
        w.Cmp(eax, w.Reg(rcx, 32));
    }
    EmitJumpToInstruction(FusedCondition(branch, op == asBC_CMPu || op == asBC_CMPIu), target);
    CacheVariable(asBC_SWORDARG0(bc), 32);
    return words + 2;
}

const asDWORD* FunctionCompiler::JoinableNext() const
{
    const auto at = static_cast<asUINT>(m_next - m_byteCode);
    return at < m_length && !m_targets[at].marked ? m_next : nullptr;
}

asUINT FunctionCompiler::TranslateSameConstants(asUINT index, asEBCInstr op)
{
    if (op != asBC_SetV4)
        return 0;
    const asUINT words = InstructionWords(op);
    const asDWORD value = asBC_DWORDARG(m_current);
    short variables[3] = {asBC_SWORDARG0(m_current), 0, 0};
    int count = 1;
    for (asUINT at = index + words; count < 3 && at + words <= m_length && !m_targets[at].marked;
         at += words) {
        const asDWORD* next = m_byteCode + at;
        if (*reinterpret_cast<const asBYTE*>(next) != asBC_SetV4 || asBC_DWORDARG(next) != value)
            break;
        variables[count++] = asBC_SWORDARG0(next);
    }
    if (count == 1)
        return 0;
    const RegisterOperand eax = w.Reg(rax, 32);
    if (value == 0)
        w.Xor(eax, eax);
    else
        w.MovImmediate(eax, value);
    for (int k = 0; k < count; ++k)
        w.Mov(Var(variables[k], 32), eax);
    CacheVariable(variables[count - 1], 32);
    return words * static_cast<asUINT>(count);
}

asUINT FunctionCompiler::TranslateFieldPointerRead(asUINT, asEBCInstr op)
{
    if (op != asBC_ADDSi)
        return 0;
    const asDWORD* next = JoinableNext();
    if (next == nullptr || OpAt(next) != asBC_RDSPtr)
        return 0;
    // A null object leaves at the field's address, with the object still on the stack (after a
    // push of the object pointer from a variable, rax already holds it).
    const RegisterOperand rax64 = w.Reg(rax, 64);
    LoadTop();
    EmitNullCheck(rax64);
    w.Mov(rax64, At(w, rax, asBC_SWORDARG0(m_current), 64));
    w.Mov(At(w, r13, 0, 64), rax64);
    CacheTop();
    return InstructionWords(op) + InstructionWords(asBC_RDSPtr);
}

asUINT FunctionCompiler::TranslateResultCopy(asUINT, asEBCInstr op)
{
    if (op != asBC_CpyRtoV4)
        return 0;
    const asDWORD* copy = JoinableNext();
    if (copy == nullptr || OpAt(copy) != asBC_CpyVtoV4 || asBC_SWORDARG1(copy) != asBC_SWORDARG0(m_current))
        return 0;
    w.Mov(Var(asBC_SWORDARG0(m_current), 32), w.Reg(rbx, 32));
    w.Mov(Var(asBC_SWORDARG0(copy), 32), w.Reg(rbx, 32));
    return InstructionWords(op) + InstructionWords(asBC_CpyVtoV4);
}

namespace {

// Whether a call of this function leaves the whole low half of the value register written: a
// primitive of 4 or 8 bytes or a reference. Other calls may leave it as it was.
bool CallSetsValueRegister(asIScriptEngine* engine, int id)
{
    auto* e = static_cast<asCScriptEngine*>(engine);
    if (id < 0 || static_cast<asUINT>(id) >= e->scriptFunctions.GetLength() ||
        e->scriptFunctions[id] == nullptr)
        return false;
    const asCDataType& type = e->scriptFunctions[id]->returnType;
    if (type.IsReference())
        return true;
    const int size = type.GetSizeInMemoryBytes();
    return type.IsPrimitive() && !type.IsObjectHandle() && (size == 4 || size == 8);
}

} // namespace

bool FunctionCompiler::ValueRegisterRead(asUINT index) const
{
    // Follows the code (through unconditional jumps and calls) up to the next instruction that
    // sets the low half; anything else that leaves the line (a branch, a return) counts as a read.
    // A call reads nothing of the caller's value register (the context's state saved with it is
    // only looked at once the function has ended); one returning a primitive sets it.
    asUINT steps = 0;
    for (asUINT i = index; i < m_length && ++steps < 64;) {
        const auto op = static_cast<asEBCInstr>(*reinterpret_cast<const asBYTE*>(m_byteCode + i));
        if (op == asBC_JMP) {
            i = static_cast<asUINT>(static_cast<std::int64_t>(i) + 2 +
                                    *reinterpret_cast<const int*>(m_byteCode + i + 1));
            continue;
        }
        if (IsConditionalBranch(op))
            return true;
        switch (op) {
        case asBC_CALL:
        case asBC_CALLSYS:
        case asBC_CALLINTF:
            if (CallSetsValueRegister(m_function->GetEngine(), asBC_INTARG(m_byteCode + i)))
                return false;
            i += InstructionWords(op);
            break;
        // Set the whole low half without reading it.
        case asBC_CMPi:
        case asBC_CMPu:
        case asBC_CMPIi:
        case asBC_CMPIu:
        case asBC_CMPf:
        case asBC_CMPd:
        case asBC_CMPIf:
        case asBC_CMPi64:
        case asBC_CMPu64:
        case asBC_CmpPtr:
        case asBC_CpyVtoR4:
        case asBC_CpyVtoR8:
        case asBC_LDG:
        case asBC_LDV:
        case asBC_LoadThisR:
        case asBC_LoadRObjR:
        case asBC_LoadVObjR:
        case asBC_PopRPtr:
        case asBC_LdGRdR4:
        case asBC_Thiscall1:
            return false;
        // Read it: copies and pushes of it, tests and branches on it, accesses through it, the
        // end of the function, and the switch (it leaves the line).
        case asBC_CpyRtoV4:
        case asBC_CpyRtoV8:
        case asBC_PshRPtr:
        case asBC_TZ:
        case asBC_TNZ:
        case asBC_TS:
        case asBC_TNS:
        case asBC_TP:
        case asBC_TNP:
        case asBC_ClrHi:
        case asBC_RDR1:
        case asBC_RDR2:
        case asBC_RDR4:
        case asBC_RDR8:
        case asBC_WRTV1:
        case asBC_WRTV2:
        case asBC_WRTV4:
        case asBC_WRTV8:
        case asBC_INCi8:
        case asBC_INCi16:
        case asBC_INCi:
        case asBC_INCi64:
        case asBC_DECi8:
        case asBC_DECi16:
        case asBC_DECi:
        case asBC_DECi64:
        case asBC_INCf:
        case asBC_DECf:
        case asBC_INCd:
        case asBC_DECd:
        case asBC_RET:
        case asBC_JMPP:
        case asBC_STR:
            return true;
        default:
            // Everything else neither reads nor sets it (the calls left out above only save it
            // with the context's state); an opcode of no known size counts as a read.
            if (InstructionWords(op) == 0)
                return true;
            i += InstructionWords(op);
            break;
        }
    }
    return steps >= 64;
}

void FunctionCompiler::TranslateSwitch(asUINT index)
{
    // The asBC_JMP instructions after the switch are its table, one per value.
    asUINT entries = 0;
    for (asUINT at = index + 1;
         at + 1 < m_length && *reinterpret_cast<const asBYTE*>(m_byteCode + at) == asBC_JMP; at += 2)
        ++entries;
    SwitchTable table{std::make_unique<void*[]>(entries), index + 1, entries};
    w.Mov(w.Reg(rax, 32), At(w, r12, -4 * static_cast<std::int32_t>(asBC_SWORDARG0(m_current)), 32));
    // A value outside the table: the interpreter decides (it never happens in compiled scripts).
    w.Cmp(w.Reg(rax, 32), entries);
    EmitConditionalExit(IfAboveOrEqual, false);
    w.MovImmediate(w.Reg(rcx, 64), reinterpret_cast<std::uint64_t>(table.addresses.get()));
    w.Mov(w.Reg(rcx, 64), At(w, rcx, 0, 64) + w.Reg(rax, 64) * 8);
    w.Jump(w.Reg(rcx, 64));
    m_switchTables.push_back(std::move(table));
}

void FunctionCompiler::TranslateScriptCall()
{
    auto* engine = static_cast<asCScriptEngine*>(m_function->GetEngine());
    asCScriptFunction* callee = engine->scriptFunctions[asBC_INTARG(m_current)];
    // The context pushes the call as the interpreter would: its call stack, stack growth and
    // limits stay the engine's. The record then points at the callee.
    EmitStoreState(m_next, true);
    CallCdecl(w, reinterpret_cast<const void*>(&JitPrepareScriptCall),
              {CallArgument::Mem(At(w, rbp, Layout::kContext)), CallArgument::Ptr(callee)});
    EmitEnterScriptFunction(callee);
}

void FunctionCompiler::TranslateAlloc()
{
    auto* engine = static_cast<asCScriptEngine*>(m_function->GetEngine());
    auto* type = reinterpret_cast<asCObjectType*>(asBC_PTRARG(m_current));
    const int constructor = asBC_INTARG(m_current + AS_PTR_SIZE);
    EmitStoreState(m_current, true);
    if (type->flags & asOBJ_SCRIPT_OBJECT) {
        // The constructor runs like any script call, entered in machine code when it can be.
        asCScriptFunction* f = engine->scriptFunctions[constructor];
        CallCdecl(w, reinterpret_cast<const void*>(&JitAllocScriptObject),
                  {CallArgument::Mem(At(w, rbp, Layout::kContext)), CallArgument::Ptr(type),
                   CallArgument::Ptr(f), CallArgument::Ptr(m_next)});
        EmitEnterScriptFunction(f);
        return;
    }
    CallCdecl(w, reinterpret_cast<const void*>(&JitAllocObject),
              {CallArgument::Mem(At(w, rbp, Layout::kContext)), CallArgument::Ptr(type),
               CallArgument::Const(static_cast<std::uint32_t>(constructor)), CallArgument::Ptr(m_next)});
    // A constructor that raised or suspended: the record already points past the instruction.
    w.Cmp(w.Reg(rax, 8), 0);
    std::uint8_t* running = w.PrepareLongJump(IfNotEqual);
    EmitReturnToCaller(false);
    w.ResolveLongJump(running);
    w.Mov(w.Reg(r13, 64), At(w, rbp, Layout::kStackPointer));
    w.Mov(w.Reg(rbx, 64), At(w, rbp, Layout::kValueRegister));
}

void FunctionCompiler::TranslateBoundCall()
{
    // An unbound import or one bound to anything but a script function: the interpreter decides.
    CallCdecl(w, reinterpret_cast<const void*>(&JitBoundScriptFunction),
              {CallArgument::Ptr(m_function->GetEngine()),
               CallArgument::Const(static_cast<std::uint32_t>(asBC_INTARG(m_current)))});
    EmitNullCheck(w.Reg(rax, 64));
    w.Mov(w.Reg(rcx, 64), w.Reg(rax, 64));
    EmitRunTimeScriptCall();
}

void FunctionCompiler::EmitEnterScriptFunction(asCScriptFunction* callee)
{
    asUINT calleeLength = 0;
    asDWORD* calleeCode = callee->GetByteCode(&calleeLength);
    const bool resumable = calleeCode != nullptr && calleeLength > 0 &&
                           *reinterpret_cast<const asBYTE*>(calleeCode) == asBC_JitEntry;
    if ((m_jit.Options() & NoNativeScriptCalls) || !resumable) {
        // The interpreter runs the callee (or sees the failed call).
        EmitReturnToCaller(true);
        return;
    }
    w.Cmp(w.Reg(rax, 8), 0);
    std::uint8_t* running = w.PrepareLongJump(IfNotEqual);
    EmitReturnToCaller(false);
    w.ResolveLongJump(running);

    // Enter the callee's code with the same record, at its first resume point.
    const void* entry = nullptr;
    const void* resume = nullptr;
    if (callee == m_function && m_firstResume != nullptr) {
        entry = m_code.entry;
        resume = m_firstResume;
    } else if (callee->scriptData->jitFunction != nullptr &&
               *reinterpret_cast<const asPWORD*>(calleeCode + 1) != 0) {
        entry = reinterpret_cast<const void*>(callee->scriptData->jitFunction);
        resume = reinterpret_cast<const void*>(*reinterpret_cast<const asPWORD*>(calleeCode + 1));
    }
    w.Mov(w.Reg(rdi, 64), w.Reg(rbp, 64));
    std::uint8_t* resumeSlot = w.MovPatchable(w.Reg(rsi, 64), reinterpret_cast<std::uint64_t>(resume));
    std::uint8_t* entrySlot =
        w.MovPatchable(w.Reg(rax, 64), reinterpret_cast<std::uint64_t>(entry ? entry : m_unlinkedCallee));
    if (entry == nullptr) {
        // Linked when the callee is compiled; until then the call returns at once and the
        // interpreter runs the callee.
        m_jit.m_patchesByCaller[m_code.entry].push_back(m_jit.m_pendingCallPatches.emplace(
            callee, CallPatch{entrySlot, resumeSlot, m_code.entry, m_unlinkedCallee}));
    }
    w.Call(w.Reg(rax, 64));
    EmitCallCheck();
}

void FunctionCompiler::EmitStoreState(const asDWORD* programPointer, bool valueRegister)
{
    // What a called routine may inspect (the debugger interface, an exception's position) or what
    // the context saves when it pushes a call.
    w.MovQword(At(w, rbp, Layout::kProgramPointer), reinterpret_cast<std::uint64_t>(programPointer));
    w.Mov(At(w, rbp, Layout::kStackPointer), w.Reg(r13, 64));
    w.Mov(At(w, rbp, Layout::kStackFramePointer), w.Reg(r12, 64));
    if (valueRegister)
        w.Mov(At(w, rbp, Layout::kValueRegister), w.Reg(rbx, 64));
}

bool FunctionCompiler::TranslateObject(asEBCInstr op)
{
    if (op == asBC_Cast) {
        w.Mov(w.Reg(rsi, 64), At(w, r13, 0, 64));
        CallCdecl(w, reinterpret_cast<const void*>(&JitCastHandle),
                  {CallArgument::Reg(w.Reg(rbp, 64)), CallArgument::Reg(w.Reg(rsi, 64)),
                   CallArgument::Const(asBC_DWORDARG(m_current))});
        w.Add(w.Reg(r13, 64), 8);
        return true;
    }
    if (op != asBC_FREE && op != asBC_REFCPY && op != asBC_RefCpyV)
        return false;
    asIScriptEngine* engine = m_function->GetEngine();
    const asDWORD* bc = m_current;
    auto* type = reinterpret_cast<asCObjectType*>(asBC_PTRARG(bc));
    const RegisterOperand rax64 = w.Reg(rax, 64);
    const RegisterOperand rcx64 = w.Reg(rcx, 64);
    const MemoryOperand variable = At(w, r12, -4 * static_cast<std::int32_t>(asBC_SWORDARG0(bc)), 64);
    switch (op) {
    case asBC_FREE:
        if ((type->flags & asOBJ_REF) && !type->beh.release) {
            w.MovQword(variable, 0);
            return true;
        }
        // Freeing a value without destructor or list runs no code that could read the context's
        // position, so the option may leave it out.
        if (!(m_jit.Options() & FreeWithoutStateSave) || type->beh.release || type->beh.destruct ||
            (type->flags & asOBJ_LIST_PATTERN))
            EmitStoreState(m_current, false);
        w.Lea(rax64, variable);
        CallCdecl(w, reinterpret_cast<const void*>(&JitFreeVariable),
                  {CallArgument::Ptr(engine), CallArgument::Reg(rax64), CallArgument::Ptr(type)});
        return true;
    case asBC_REFCPY:
    case asBC_RefCpyV:
        if (op == asBC_REFCPY) {
            w.Mov(rax64, At(w, r13, 0, 64));
            w.Add(w.Reg(r13, 64), 8);
        } else {
            w.Lea(rax64, variable);
        }
        if (type->flags & (asOBJ_NOCOUNT | asOBJ_VALUE)) {
            w.Mov(rcx64, At(w, r13, 0, 64));
            w.Mov(At(w, rax, 0, 64), rcx64);
            return true;
        }
        EmitStoreState(m_current, false);
        CallCdecl(w, reinterpret_cast<const void*>(&JitCopyReference),
                  {CallArgument::Ptr(engine), CallArgument::Reg(rax64), CallArgument::Mem(At(w, r13, 0, 64)),
                   CallArgument::Ptr(type)});
        return true;
    default:
        return false;
    }
}

void FunctionCompiler::TranslateInterfaceCall()
{
    auto* engine = static_cast<asCScriptEngine*>(m_function->GetEngine());
    asCScriptFunction* method = engine->scriptFunctions[asBC_INTARG(m_current)];
    EmitStoreState(m_next, true);
    // The resolved method's resume address comes back in the frame's first scratch slot.
    w.Lea(w.Reg(rax, 64), At(w, rsp, 0, 64));
    CallCdecl(w, reinterpret_cast<const void*>(&JitPrepareInterfaceCall),
              {CallArgument::Mem(At(w, rbp, Layout::kContext)), CallArgument::Ptr(method),
               CallArgument::Reg(w.Reg(rax, 64))});
    EmitEnterResolved();
}

void FunctionCompiler::TranslateFunctionPointerCall()
{
    // A null pointer or a function that is not a script function: the interpreter decides.
    w.Mov(w.Reg(rcx, 64), At(w, r12, -4 * static_cast<std::int32_t>(asBC_SWORDARG0(m_current)), 64));
    EmitNullCheck(w.Reg(rcx, 64));
    w.Mov(w.Reg(rax, 32), At(w, rcx, Layout::kFunctionType, 32));
    w.Cmp(w.Reg(rax, 32), asFUNC_SCRIPT);
    EmitConditionalExit(IfNotEqual, false);
    EmitRunTimeScriptCall();
}

void FunctionCompiler::EmitRunTimeScriptCall()
{
    EmitStoreState(m_next, true);
    w.Mov(w.Reg(rsi, 64), w.Reg(rcx, 64));
    w.Lea(w.Reg(rdx, 64), At(w, rsp, 0, 64));
    CallCdecl(w, reinterpret_cast<const void*>(&JitPrepareFunctionPointerCall),
              {CallArgument::Mem(At(w, rbp, Layout::kContext)), CallArgument::Reg(w.Reg(rsi, 64)),
               CallArgument::Reg(w.Reg(rdx, 64))});
    EmitEnterResolved();
}

void FunctionCompiler::EmitEnterResolved()
{
    if (m_jit.Options() & NoNativeScriptCalls) {
        EmitReturnToCaller(true);
        return;
    }
    // No code to enter (or the call failed): the interpreter goes on from the record.
    w.And(w.Reg(rax, 64), w.Reg(rax, 64));
    std::uint8_t* enter = w.PrepareLongJump(IfNotEqual);
    EmitReturnToCaller(false);
    w.ResolveLongJump(enter);
    w.Mov(w.Reg(rdi, 64), w.Reg(rbp, 64));
    w.Mov(w.Reg(rsi, 64), At(w, rsp, 0, 64));
    w.Call(w.Reg(rax, 64));
    EmitCallCheck();
}

void FunctionCompiler::TranslateReturn()
{
    w.Mov(At(w, rbp, Layout::kValueRegister), w.Reg(rbx, 64));
    CallCdecl(
        w, reinterpret_cast<const void*>(&JitReturnFromScript),
        {CallArgument::Mem(At(w, rbp, Layout::kContext)), CallArgument::Const(asBC_WORDARG0(m_current))});
    // Either way the record is what the interpreter would leave: the caller's position, or the end.
    // The routine's answer goes back in al: a compiled caller goes on only when the call was popped.
    EmitReturnFromCall();
}

void FunctionCompiler::TranslateJitEntry()
{
    // The interpreter passes this address when it meets the instruction.
    *reinterpret_cast<asPWORD*>(const_cast<asDWORD*>(m_current) + 1) = reinterpret_cast<asPWORD>(w.cursor);
    if (m_firstResume == nullptr)
        m_firstResume = w.cursor;
    m_exitEmitted = false;
}

void FunctionCompiler::TranslateSuspend()
{
    if (m_jit.Options() & NoSuspendChecks)
        return;
    // A pending suspension, abort, exception or line callback: the interpreter runs this
    // instruction, so each behaves exactly as it does there.
    w.CompareByte(At(w, rbp, Layout::kDoProcessSuspend, 8), 0);
    EmitConditionalExit(IfNotEqual, false);
}

void FunctionCompiler::TranslateCallSystem()
{
    auto* engine = static_cast<asCScriptEngine*>(m_function->GetEngine());
    const int id = *reinterpret_cast<const int*>(m_current + 1);
    asCScriptFunction* callee = engine->scriptFunctions[id];
    EnsureCodeRoom(1024);
    if (*reinterpret_cast<const asBYTE*>(m_current) == asBC_Thiscall1)
        m_calls.EmitThiscall1(callee, m_jit.CallsDirectly(callee));
    else
        m_calls.EmitSystemCall(callee, nullptr, 0, m_jit.CallsDirectly(callee));
}

void ClearResumeAddresses(asDWORD* byteCode, asUINT length)
{
    for (asUINT i = 0; i < length;) {
        const auto op = static_cast<asEBCInstr>(*reinterpret_cast<const asBYTE*>(byteCode + i));
        const asUINT words = InstructionWords(op);
        if (words == 0 || words > length - i)
            return;
        if (op == asBC_JitEntry)
            *reinterpret_cast<asPWORD*>(byteCode + i + 1) = 0;
        i += words;
    }
}

// ---- frame

void FunctionCompiler::EmitEntryStub()
{
    // Entered as asJITFunction(registers in rdi, resume address in rsi).
    w.Push(w.Reg(r13));
    w.Push(w.Reg(r12));
    w.Push(w.Reg(rbx));
    w.Push(w.Reg(rbp));
    w.Push(w.Reg(r14));
    w.Sub(w.Reg(rsp, 64), kFrameScratch);
    w.Mov(w.Reg(r14, 64), w.Reg(rsp, 64));
    w.Mov(w.Reg(rbp, 64), w.Reg(rdi, 64));
    w.Mov(w.Reg(r12, 64), At(w, rbp, Layout::kStackFramePointer));
    w.Mov(w.Reg(r13, 64), At(w, rbp, Layout::kStackPointer));
    w.Mov(w.Reg(rbx, 64), At(w, rbp, Layout::kValueRegister));
    w.Jump(w.Reg(rsi, 64));
    // Return address plus the frame: a multiple of 16 at every call.
    w.stackDepth = 8 + kFrameBytes;
}

namespace {

void EmitFrameRelease(CodeWriter& w)
{
    w.Add(w.Reg(rsp, 64), kFrameScratch);
    w.Pop(w.Reg(r14));
    w.Pop(w.Reg(rbp));
    w.Pop(w.Reg(rbx));
    w.Pop(w.Reg(r12));
    w.Pop(w.Reg(r13));
    w.Ret();
}

} // namespace

void FunctionCompiler::EmitExitStub()
{
    m_exitStub = w.cursor;
    w.Mov(At(w, rbp, Layout::kProgramPointer), w.Reg(r10, 64));
    w.Mov(At(w, rbp, Layout::kStackFramePointer), w.Reg(r12, 64));
    w.Mov(At(w, rbp, Layout::kStackPointer), w.Reg(r13, 64));
    w.Mov(At(w, rbp, Layout::kValueRegister), w.Reg(rbx, 64));
    // A compiled caller must not go on: the interpreter continues from the record.
    w.Xor(w.Reg(rax, 32), w.Reg(rax, 32));
    EmitFrameRelease(w);
}

void FunctionCompiler::EmitExitToVM(const asDWORD* at, bool setExitEmitted)
{
    w.MovImmediate(w.Reg(r10, 64), reinterpret_cast<std::uint64_t>(at));
    w.JumpTo(Always, m_exitStub);
    m_exitEmitted = setExitEmitted;
}

void FunctionCompiler::EmitConditionalExit(JumpType type, bool skipInstruction)
{
    EmitConditionalExitAt(type, skipInstruction ? m_next : m_current);
}

void FunctionCompiler::EmitConditionalExitAt(JumpType type, const asDWORD* at)
{
    m_deferredExits.push_back({w.PrepareLongJump(type), at});
}

void FunctionCompiler::FlushExits(bool reachable)
{
    if (m_deferredExits.empty())
        return;
    std::sort(m_deferredExits.begin(), m_deferredExits.end(),
              [](const DeferredExit& a, const DeferredExit& b) { return a.at < b.at; });
    EnsureCodeRoom(static_cast<std::uint32_t>(24 * m_deferredExits.size() + 16));
    std::uint8_t* over = reachable ? w.PrepareLongJump(Always) : nullptr;
    // One exit per bytecode address.
    for (std::size_t k = 0; k < m_deferredExits.size(); ++k) {
        w.ResolveLongJump(m_deferredExits[k].slot);
        if (k + 1 < m_deferredExits.size() && m_deferredExits[k + 1].at == m_deferredExits[k].at)
            continue;
        w.MovImmediate(w.Reg(r10, 64), reinterpret_cast<std::uint64_t>(m_deferredExits[k].at));
        w.JumpTo(Always, m_exitStub);
    }
    m_deferredExits.clear();
    if (over != nullptr)
        w.ResolveLongJump(over);
}

void FunctionCompiler::EmitReturnToCaller(bool endsCode)
{
    // Answers a compiled caller that the call did not come back to it (eax 0).
    if (m_returnStub == nullptr) {
        m_returnStub = w.cursor;
        w.Xor(w.Reg(rax, 32), w.Reg(rax, 32));
        if (m_frameRelease != nullptr) {
            w.JumpTo(Always, m_frameRelease);
        } else {
            m_frameRelease = w.cursor;
            EmitFrameRelease(w);
        }
    } else {
        w.JumpTo(Always, m_returnStub);
    }
    if (endsCode)
        m_exitEmitted = true;
}

void FunctionCompiler::EmitReturnFromCall()
{
    if (m_frameRelease == nullptr) {
        m_frameRelease = w.cursor;
        EmitFrameRelease(w);
    } else {
        w.JumpTo(Always, m_frameRelease);
    }
    m_exitEmitted = true;
}

void FunctionCompiler::EmitCallCheck()
{
    // Only the callee's own return answers al = 1, with the record back at this call's resume
    // point; any other way out (a failed call, an exit to the interpreter anywhere deeper, a
    // suspension) answers 0 and every compiled frame hands over. A program pointer equal to the
    // resume point proves nothing: a deeper frame of this function failing at this very call
    // leaves it so.
    w.Cmp(w.Reg(rax, 8), 0);
    std::uint8_t* returned = w.PrepareLongJump(IfNotEqual);
    EmitReturnToCaller(false);
    w.ResolveLongJump(returned);
    // And the context must still be running, as the interpreter goes on after a call only then.
    w.Mov(w.Reg(rax, 64), At(w, rbp, Layout::kContext));
    w.Mov(w.Reg(rcx, 32), At(w, rax, Layout::kContextState, 32));
    w.Cmp(w.Reg(rcx, 32), asEXECUTION_ACTIVE);
    std::uint8_t* running = w.PrepareLongJump(IfEqual);
    EmitReturnToCaller(false);
    w.ResolveLongJump(running);
    w.Mov(w.Reg(r13, 64), At(w, rbp, Layout::kStackPointer));
    w.Mov(w.Reg(rbx, 64), At(w, rbp, Layout::kValueRegister));
}

} // namespace Orlo::ScriptJit
