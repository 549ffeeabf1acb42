/*
 * Runtime routines with C linkage that generated code calls for work it leaves to the engine:
 * calling registered functions, entering and leaving script functions, making, freeing and sharing
 * objects, powers and number conversions. Those given a context work on its registers, call stack
 * and status, so the stack pointer there must be current before the call. Routines that enter a
 * script function only set up its frame; their result tells the caller whether and where to
 * continue. JitReturnFromScript later takes such a frame down again.
 */
#include "scripting/jit/runtime.h"

#include "scripting/jit/engine_offsets.h"

#include "as_module.h"
#include "as_texts.h"

#include <cmath>
#include <cstring>

using namespace AngelScript;

extern "C" {

// Returns bytes, not words: 3 argument words give 12. The stack pointer is not moved here, so the
// caller has to release that amount.
std::uint64_t JitCallSystemFunction(int id, asIScriptContext* context)
{
    const int words = CallSystemFunction(id, static_cast<asCContext*>(context));
    return static_cast<std::uint64_t>(words) * 4u;
}

// Expects the object pointer on top of the VM stack and one int above it. The result is the bytes
// to release, 12 with two-word pointers. A null object raises a script exception and returns 0,
// leaving the stack as it was.
std::uint64_t JitCallThiscall1(int id, asIScriptContext* context)
{
    auto* c = static_cast<asCContext*>(context);
    asDWORD* sp = c->m_regs.stackPointer;
    void* object = *reinterpret_cast<void**>(sp);
    if (object == nullptr) {
        c->SetInternalException(TXT_NULL_POINTER_ACCESS);
        return 0;
    }
    const int argument = *reinterpret_cast<int*>(sp + AS_PTR_SIZE);
    // Set for the duration of the call and still set while the catch block runs; it is cleared
    // only after both paths meet.
    c->m_callingSystemFunction = c->m_engine->scriptFunctions[id];
    void* result = nullptr;
    try {
        result = c->m_engine->CallObjectMethodRetPtr(object, argument, c->m_callingSystemFunction);
    } catch (...) {
        // The C++ exception ends here instead of unwinding into generated code. The result stays
        // null, so the value register is cleared, and the arguments still count as released.
        c->HandleAppException();
    }
    c->m_callingSystemFunction = nullptr;
    *reinterpret_cast<asPWORD*>(&c->m_regs.valueRegister) = reinterpret_cast<asPWORD>(result);
    return 4u * (AS_PTR_SIZE + 1);
}

// Writes the object register only when the cast succeeds; a null handle or an unrelated type
// leaves it as it was. The object must be a script object, because its type is read through
// asCScriptObject.
void JitCastHandle(asSVMRegisters* registers, void** reference, std::uint32_t typeId)
{
    if (reference == nullptr || *reference == nullptr)
        return;
    auto* object = static_cast<asCScriptObject*>(*reference);
    auto* type = static_cast<asCObjectType*>(object->GetObjectType());
    auto* engine = static_cast<asCScriptEngine*>(registers->ctx->GetEngine());
    asCObjectType* to = engine->GetObjectTypeFromTypeId(static_cast<int>(typeId));
    if (type->Implements(to) || type->DerivesFrom(to)) {
        registers->objectType = nullptr;
        registers->objectRegister = object;
        // The object register holds a reference of its own, beside the one the source handle
        // keeps.
        object->AddRef();
    }
}

namespace {

// The compiled entry of a script function whose code starts with a resume point that has an address.
void* ResumableEntry(asCScriptFunction* function, void** resume)
{
    if (function == nullptr || function->funcType != asFUNC_SCRIPT || function->scriptData == nullptr ||
        function->scriptData->jitFunction == nullptr)
        return nullptr;
    asUINT length = 0;
    asDWORD* code = function->GetByteCode(&length);
    // The first instruction must be a JitEntry, one opcode word followed by a pointer-sized
    // operand, so at least 3 words with two-word pointers. A zero operand means no resume address
    // was stored. The output parameter is written only on success.
    if (code == nullptr || length < 1 + AS_PTR_SIZE || *reinterpret_cast<asBYTE*>(code) != asBC_JitEntry)
        return nullptr;
    const asPWORD address = *reinterpret_cast<asPWORD*>(code + 1);
    if (address == 0)
        return nullptr;
    *resume = reinterpret_cast<void*>(address);
    return reinterpret_cast<void*>(function->scriptData->jitFunction);
}

} // namespace

// Null has two meanings: the context is no longer active, or the callee is already set up but has
// no compiled entry to jump to. The caller has to look at the status to tell them apart.
void* JitPrepareInterfaceCall(asIScriptContext* context, asIScriptFunction* method, void** resume)
{
    auto* c = static_cast<asCContext*>(context);
    c->CallInterfaceMethod(static_cast<asCScriptFunction*>(method));
    if (c->m_status != asEXECUTION_ACTIVE)
        return nullptr;
    // The method passed in is the interface's declaration; the implementation chosen for the
    // object is the context's current function by now.
    return ResumableEntry(c->m_currentFunction, resume);
}

void* JitPrepareFunctionPointerCall(asIScriptContext* context, asIScriptFunction* function, void** resume)
{
    auto* c = static_cast<asCContext*>(context);
    auto* f = static_cast<asCScriptFunction*>(function);
    c->CallScriptFunction(f);
    if (c->m_status != asEXECUTION_ACTIVE)
        return nullptr;
    return ResumableEntry(f, resume);
}

// Returns true on overflow, in which case the result is not written. The operation code decides
// the type behind all three pointers.
bool JitPower(std::uint32_t op, void* result, const void* base, const void* exponent)
{
    bool overflow = false;
    switch (op) {
    case asBC_POWi: {
        const int r = as_powi(*static_cast<const int*>(base), *static_cast<const int*>(exponent), overflow);
        if (!overflow)
            *static_cast<int*>(result) = r;
        break;
    }
    case asBC_POWu: {
        const asDWORD r =
            as_powu(*static_cast<const asDWORD*>(base), *static_cast<const asDWORD*>(exponent), overflow);
        if (!overflow)
            *static_cast<asDWORD*>(result) = r;
        break;
    }
    case asBC_POWi64: {
        const asINT64 r =
            as_powi64(*static_cast<const asINT64*>(base), *static_cast<const asINT64*>(exponent), overflow);
        if (!overflow)
            *static_cast<asINT64*>(result) = r;
        break;
    }
    case asBC_POWu64: {
        const asQWORD r =
            as_powu64(*static_cast<const asQWORD*>(base), *static_cast<const asQWORD*>(exponent), overflow);
        if (!overflow)
            *static_cast<asQWORD*>(result) = r;
        break;
    }
    case asBC_POWf: {
        const float r = powf(*static_cast<const float*>(base), *static_cast<const float*>(exponent));
        // Positive infinity counts as overflow: 10 to the power 39 exceeds the float range of
        // about 3.4e38.
        overflow = r == float(HUGE_VAL);
        if (!overflow)
            *static_cast<float*>(result) = r;
        break;
    }
    case asBC_POWd:
    case asBC_POWdi: {
        // An int exponent widens to double exactly, so both operations can share one path.
        const double e =
            op == asBC_POWd ? *static_cast<const double*>(exponent) : *static_cast<const int*>(exponent);
        const double r = pow(*static_cast<const double*>(base), e);
        overflow = r == HUGE_VAL;
        if (!overflow)
            *static_cast<double*>(result) = r;
        break;
    }
    default:
        overflow = true;
        break;
    }
    return overflow;
}

bool JitPrepareScriptCall(asIScriptContext* context, asIScriptFunction* function)
{
    auto* c = static_cast<asCContext*>(context);
    c->CallScriptFunction(static_cast<asCScriptFunction*>(function));
    return c->m_status == asEXECUTION_ACTIVE;
}

bool JitReturnFromScript(asIScriptContext* context, std::uint32_t argumentWords)
{
    auto* c = static_cast<asCContext*>(context);
    const asUINT length = c->m_callStack.GetLength();
    // The length is tested first because the unsigned subtraction would wrap on an empty call
    // stack. A zero first word in the last frame also ends this execution, as there is no script
    // caller to resume.
    if (length == 0 || c->m_callStack[length - Orlo::ScriptJit::EngineLayout::kCallFrameWords] == 0) {
        c->m_status = asEXECUTION_FINISHED;
        return false;
    }
    c->PopCallState();
    // Must follow PopCallState, which restores the caller's stack pointer with the arguments still
    // on it. The stack grows downwards, so adding pops them.
    c->m_regs.stackPointer += argumentWords;
    return true;
}

// Clears the variable after freeing it, so a second call on the same variable does nothing.
void JitFreeVariable(asIScriptEngine* engine, void** variable, void* objectType)
{
    if (*variable == nullptr)
        return;
    auto* e = static_cast<asCScriptEngine*>(engine);
    auto* type = static_cast<asCObjectType*>(objectType);
    if (type->flags & asOBJ_REF) {
        if (type->beh.release)
            e->CallObjectMethod(*variable, type->beh.release);
    } else {
        // The contents go before the memory: a destructor if there is one, else the elements of a
        // list buffer.
        if (type->beh.destruct)
            e->CallObjectMethod(*variable, type->beh.destruct);
        else if (type->flags & asOBJ_LIST_PATTERN)
            e->DestroyList(static_cast<asBYTE*>(*variable), type);
        e->CallFree(*variable);
    }
    *variable = nullptr;
}

void JitCopyReference(asIScriptEngine* engine, void** destination, void* object, void* objectType)
{
    auto* e = static_cast<asCScriptEngine*>(engine);
    auto* type = static_cast<asCObjectType*>(objectType);
    if (!(type->flags & (asOBJ_NOCOUNT | asOBJ_VALUE))) {
        // The new reference is taken before the old one is dropped. Assigning an object to itself
        // at count 1 then goes 1, 2, 1; the other order would reach 0 and destroy it.
        if (object != nullptr && type->beh.addref)
            e->CallObjectMethod(object, type->beh.addref);
        if (*destination != nullptr && type->beh.release)
            e->CallObjectMethod(*destination, type->beh.release);
    }
    *destination = object;
}

void JitCallBehaviour(asIScriptEngine* engine, void* object, asIScriptFunction* function)
{
    auto* f = static_cast<asCScriptFunction*>(function);
    static_cast<asCScriptEngine*>(engine)->CallObjectMethod(object, f->sysFuncIntf, f);
}

// Unlike JitCallBehaviour, takes the system interface from the caller instead of reading it from
// the function.
void JitCallObjectMethod(asIScriptEngine* engine, void* object, void* systemInterface,
                         asIScriptFunction* function)
{
    static_cast<asCScriptEngine*>(engine)->CallObjectMethod(
        object, static_cast<asSSystemFunctionInterface*>(systemInterface),
        static_cast<asCScriptFunction*>(function));
}

bool JitAllocScriptObject(asIScriptContext* context, void* objectType, asIScriptFunction* constructor,
                          const asDWORD* next)
{
    auto* c = static_cast<asCContext*>(context);
    auto* type = static_cast<asCObjectType*>(objectType);
    auto* f = static_cast<asCScriptFunction*>(constructor);
    auto* memory = static_cast<asDWORD*>(c->m_engine->CallAlloc(type));
    ScriptObject_Construct(type, reinterpret_cast<asCScriptObject*>(memory));
    asDWORD*& sp = c->m_regs.stackPointer;
    // The variable's address lies beyond the constructor arguments, so it has to be read before
    // the object pointer is pushed. With one int argument it is at sp + 1 now, and would be at sp
    // + 3 afterwards.
    auto** variable = *reinterpret_cast<asDWORD***>(sp + f->GetSpaceNeededForArguments());
    if (variable != nullptr)
        *variable = memory;
    sp -= AS_PTR_SIZE;
    *reinterpret_cast<asPWORD*>(sp) = reinterpret_cast<asPWORD>(memory);
    // Set before the call, because the new frame saves it as the place to return to.
    c->m_regs.programPointer = const_cast<asDWORD*>(next);
    c->CallScriptFunction(f);
    return c->m_status == asEXECUTION_ACTIVE;
}

bool JitAllocObject(asIScriptContext* context, void* objectType, int constructor, const asDWORD* next)
{
    auto* c = static_cast<asCContext*>(context);
    auto* type = static_cast<asCObjectType*>(objectType);
    void* memory = c->m_engine->CallAlloc(type);
    // A reference to the context's own stack pointer, so the pushed object is visible to
    // CallSystemFunction.
    asDWORD*& sp = c->m_regs.stackPointer;
    if (constructor != 0) {
        sp -= AS_PTR_SIZE;
        *reinterpret_cast<asPWORD*>(sp) = reinterpret_cast<asPWORD>(memory);
        // Pops the object and the arguments together, which leaves the variable's address on top,
        // just as when there is no constructor.
        sp += CallSystemFunction(constructor, c);
    }
    auto** variable = *reinterpret_cast<void***>(sp);
    sp += AS_PTR_SIZE;
    if (variable != nullptr)
        *variable = memory;
    c->m_regs.programPointer = const_cast<asDWORD*>(next);
    // As the interpreter decides after the constructor: a suspension it asked for first (the
    // object stays made), then an exception (there is no object to destroy, only its memory).
    if (c->m_regs.doProcessSuspend) {
        if (c->m_doSuspend) {
            c->m_status = asEXECUTION_SUSPENDED;
            return false;
        }
        if (c->m_status != asEXECUTION_ACTIVE) {
            // The variable is cleared along with the memory, so later cleanup cannot free it a
            // second time.
            c->m_engine->CallFree(memory);
            if (variable != nullptr)
                *variable = nullptr;
            return false;
        }
    }
    return c->m_status == asEXECUTION_ACTIVE;
}

// The caller owns the buffer, which belongs to the library's allocator and must be released
// through it.
void* JitAllocZeroed(std::uint32_t size)
{
    void* buffer = asAllocMem(size);
    std::memset(buffer, 0, size);
    return buffer;
}

asIScriptFunction* JitBoundScriptFunction(asIScriptEngine* engine, int importId)
{
    auto* e = static_cast<asCScriptEngine*>(engine);
    // An import id is the index with a flag bit set: FUNC_IMPORTED | 5 gives 5. Null comes back
    // for an index out of range, an empty slot, an unbound import or a binding to something other
    // than a script function.
    const auto index = static_cast<asUINT>(importId & ~FUNC_IMPORTED);
    if (index >= e->importedFunctions.GetLength() || e->importedFunctions[index] == nullptr)
        return nullptr;
    const int id = e->importedFunctions[index]->boundFunctionId;
    if (id < 0)
        return nullptr;
    asCScriptFunction* f = e->GetScriptFunction(id);
    return f != nullptr && f->funcType == asFUNC_SCRIPT ? f : nullptr;
}

// A signed conversion would turn values from 2^63 upwards negative; the unsigned cast keeps them
// positive.
double JitUInt64ToDouble(std::uint64_t value)
{
    return static_cast<double>(value);
}

// Converts straight to float, since going through double could round twice.
float JitUInt64ToFloat(std::uint64_t value)
{
    return static_cast<float>(value);
}
}
