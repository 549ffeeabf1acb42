/*
 * Emits the x86-64 code that calls C++ from compiled script code, in the System V register order.
 * A general layer places explicit arguments, aligns the stack and cleans up after the call; the
 * emitter for registered functions uses it for its helper calls. For a registered function the
 * signature decides at compile time between a direct call, which reads its arguments straight from
 * the VM stack, and a call through the engine's dispatcher. Both first store the program pointer
 * and stack pointers in the VM register record, and afterwards test for a suspension or exception
 * that must hand over to the interpreter. They share r13 as the VM stack pointer, rbx as the value
 * register and scratch slots at fixed offsets from rsp, which are valid only while rsp stands
 * where the entry stub left it.
 */
#include "scripting/jit/native_calls.h"

#include "scripting/jit/engine_offsets.h"
#include "scripting/jit/runtime.h"
#include "scripting/jit/unwind.h"

#include <vector>

namespace Orlo::ScriptJit {

using namespace assembler;
namespace Layout = EngineLayout;

namespace {

constexpr std::uint8_t kIntArguments[kIntArgumentRegisters] = {rdi, rsi, rdx, rcx, r8, r9};

bool IsArgumentRegister(std::uint8_t code)
{
    for (std::uint8_t r : kIntArguments)
        if (r == code)
            return true;
    return false;
}

// Registers written so far while loading arguments: a later-emitted argument must not read one.
class WrittenSet
{
public:
    // One bit per register code in a 32-bit mask, so codes must stay below 32.
    void Add(std::uint8_t code) { m_bits |= 1u << code; }
    bool Has(std::uint8_t code) const { return (m_bits >> code) & 1u; }
    // Throws while code is being emitted, so a clash of registers ends the compilation instead of
    // passing a wrong argument at run time.
    void CheckSource(std::uint8_t code) const
    {
        if (Has(code))
            throw AssemblerError("Invalid out-of-order use of argument register.");
    }

private:
    std::uint32_t m_bits = 0;
};

} // namespace

// Answers the 64-bit form; callers that load a 32-bit value narrow bitMode on the copy they get.
RegisterOperand IntArgumentRegister(CodeWriter& w, int position)
{
    if (position < 0 || position >= kIntArgumentRegisters)
        throw AssemblerError("Integer64 argument index out of bounds");
    return w.Reg(kIntArguments[position], 64);
}

RegisterOperand FloatArgumentRegister(CodeWriter& w, int position)
{
    if (position < 0 || position >= kFloatArgumentRegisters)
        throw AssemblerError("Float64 argument index out of bounds");
    return w.Reg(static_cast<std::uint8_t>(xmm0 + position), 64);
}

// Pads before the n bytes of stack arguments are pushed, so that rsp is a multiple of 16 at the
// call. With stackDepth 8, n = 8 needs nothing, while n = 0 subtracts 8. The padding lies above
// the arguments, which must start right at rsp.
void AlignStackForCall(CodeWriter& w, std::int32_t n)
{
    const std::int32_t r = (w.stackDepth + n) % 16;
    if (r != 0)
        w.Sub(w.Reg(rsp, 64), static_cast<std::uint32_t>(16 - r));
}

// Works out the same padding again and drops it with the arguments: stackDepth 8 and n = 16 leave
// a remainder of 8, so 24 bytes go. stackDepth must therefore read the same here as in
// AlignStackForCall. Only rsp and the flags change, so a result in rax or xmm0 survives.
void RestoreStackAfterCall(CodeWriter& w, std::int32_t n)
{
    const std::int32_t r = (w.stackDepth + n) % 16;
    if (r != 0)
        n += 16 - r;
    if (n != 0)
        w.Add(w.Reg(rsp, 64), static_cast<std::uint32_t>(n));
}

// Assigns positions from the first argument on, then emits the loads from the last to the first,
// so that pushed arguments end up in order. An argument may thus come from a register that a later
// argument fills only if it is that argument's own place: with three integer arguments, rdx as the
// source of the first throws, because the third has already been loaded there. Returns the bytes
// pushed, without padding, for RestoreStackAfterCall.
std::int32_t PrepareCdeclCall(CodeWriter& w, std::initializer_list<CallArgument> arguments)
{
    // Positions: integer and float classes count separately; what does not fit goes on the stack.
    struct Placed
    {
        const CallArgument* argument;
        bool isFloat;
        int position; // register index within its class, or -1 on the stack
    };
    std::vector<Placed> placed;
    int ints = 0;
    int floats = 0;
    int stackArguments = 0;
    for (const CallArgument& a : arguments) {
        bool isFloat = false;
        if (a.kind == CallArgument::Register) {
            // rsp is no usable source, since padding and pushes move it before the argument is
            // read.
            if (!a.reg.IsXmm() && (a.reg.code == rsp || a.reg.code == r15))
                throw AssemblerError("Cannot use this register for cdecl call wrapper.");
            isFloat = a.reg.IsXmm();
        } else if (a.kind == CallArgument::Memory) {
            const MemoryOperand& m = a.mem;
            if (m.absoluteAddress == 0) {
                const bool indexed = m.scale != 0;
                auto bad = [&](std::uint8_t code) {
                    // With several arguments, an address based on an argument register is refused
                    // outright, whatever the order; a single argument has no other load that could
                    // overwrite its base.
                    return code == rsp || code == r15 || (arguments.size() > 1 && IsArgumentRegister(code));
                };
                if (bad(m.base) || (indexed && bad(m.index)))
                    throw AssemblerError("Cannot use this register for cdecl call wrapper address.");
            }
            isFloat = m.isFloat;
        }
        int position = -1;
        // The classes fill up independently: seven integers and one double put six integers in
        // registers, the seventh on the stack and the double in xmm0.
        if (isFloat ? floats < kFloatArgumentRegisters : ints < kIntArgumentRegisters)
            position = isFloat ? floats++ : ints++;
        else
            ++stackArguments;
        placed.push_back(Placed{&a, isFloat, position});
    }
    const std::int32_t size = 8 * stackArguments;
    AlignStackForCall(w, size);

    WrittenSet written;
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        const CallArgument& a = *it->argument;
        const bool onStack = it->position < 0;
        switch (a.kind) {
        case CallArgument::Register: {
            written.CheckSource(a.reg.code);
            if (onStack) {
                if (a.reg.IsXmm()) {
                    // There is no push for xmm registers, so the slot is made by hand. A 32-bit
                    // float fills only its lower half; the callee does not read the rest.
                    w.Sub(w.Reg(rsp, 64), 8);
                    w.Mov(At(w, rsp, 0, a.reg.EffectiveBitMode() == 32 ? 32 : 64), a.reg);
                } else {
                    w.Push(a.reg);
                }
                break;
            }
            RegisterOperand target =
                a.reg.IsXmm() ? FloatArgumentRegister(w, it->position) : IntArgumentRegister(w, it->position);
            target.bitMode = a.reg.bitMode;
            // A value already in place needs no move, but its register is still marked as written
            // below, so that an argument emitted later cannot count on it as a source by accident.
            if (target.code != a.reg.code)
                w.Mov(target, a.reg);
            written.Add(target.code);
            break;
        }
        case CallArgument::Memory:
            if (onStack) {
                MemoryOperand m = a.mem;
                // A stack slot is 8 bytes wide, so the push reads 8 bytes from the address even
                // for a narrower operand; these must be readable.
                m.bitMode = 64;
                w.Push(m);
                break;
            }
            if (it->isFloat) {
                RegisterOperand target = FloatArgumentRegister(w, it->position);
                w.Mov(target, a.mem);
                written.Add(target.code);
            } else {
                RegisterOperand target = IntArgumentRegister(w, it->position);
                target.bitMode = a.mem.bitMode == 64 ? 64 : 32;
                MemoryOperand m = a.mem;
                // Narrower operands are read as 32 bits, which also clears the upper half of the
                // target register. The operand's address must therefore have 4 readable bytes.
                if (m.bitMode != 64)
                    m.bitMode = 32;
                w.Mov(target, m);
                written.Add(target.code);
            }
            break;
        case CallArgument::Constant32:
        case CallArgument::Pointer:
            if (onStack) {
                // The 2-byte push sign-extends its operand, so it serves only up to 127; 128 would
                // arrive as a negative number.
                if (a.value <= 127) {
                    w.Byte(0x6A);
                    w.Byte(static_cast<std::uint8_t>(a.value));
                } else {
                    // The full value: push imm32 would sign-extend.
                    w.MovImmediate(w.Reg(r11, 64), a.value);
                    w.Push(w.Reg(r11));
                    // r11 now holds the constant, so an argument emitted after this one may no
                    // longer come from it.
                    written.Add(r11);
                }
                break;
            }
            {
                RegisterOperand target = IntArgumentRegister(w, it->position);
                // A 32-bit constant goes through the 32-bit register name, which clears the upper
                // half; a pointer needs all 64 bits.
                target.bitMode = a.kind == CallArgument::Pointer ? 64 : 32;
                w.MovImmediate(target, a.value);
                written.Add(target.code);
            }
            break;
        }
    }
    return size;
}

// Emits a complete call. The result stays in rax or xmm0, while the other caller-saved registers
// must be taken as lost; rbx, rbp and r12 to r15 survive by the calling convention.
void CallCdecl(CodeWriter& w, const void* target, std::initializer_list<CallArgument> arguments)
{
    const std::int32_t size = PrepareCdeclCall(w, arguments);
    w.Call(target);
    RestoreStackAfterCall(w, size);
}

// ---- registered functions

SystemCallEmitter::SystemCallEmitter(CodeWriter& w, const std::uint32_t* const* currentInstruction,
                                     ConditionalExit conditionalExit, std::uint32_t optionBits)
    : m_w(w), m_current(currentInstruction), m_conditionalExit(std::move(conditionalExit)),
      m_optionBits(optionBits)
{
}

namespace {

using AngelScript::asCScriptFunction;
using AngelScript::asSSystemFunctionInterface;

// How a parameter travels. The class settles both the kind of register on the C++ side and the
// bytes it takes on the VM stack.
enum class ParameterClass
{
    Unsupported,
    Pointer,  // reference or handle: 8 bytes, integer class
    Variable, // ?: reference and type id, 12 bytes
    Float,
    Double,
    Int32,
    Int64,
};

// The order of the tests matters. The ? type comes first because such a parameter is a reference
// too and would lose its type id as a plain pointer. References and handles come before objects,
// so only objects passed by value end up unsupported.
ParameterClass Classify(const AngelScript::asCDataType& type)
{
    if (type.GetTokenType() == AngelScript::ttQuestion)
        return ParameterClass::Variable;
    if (type.IsReference() || type.IsObjectHandle())
        return ParameterClass::Pointer;
    if (type.IsObject() || type.IsFuncdef())
        return ParameterClass::Unsupported;
    if (type.IsFloatType())
        return ParameterClass::Float;
    if (type.IsDoubleType())
        return ParameterClass::Double;
    if (type.IsPrimitive() || type.IsEnumType()) {
        // Small primitives take a whole 4-byte word on the VM stack, so they count as Int32.
        const int words = type.GetSizeOnStackDWords();
        return words == 1   ? ParameterClass::Int32
               : words == 2 ? ParameterClass::Int64
                            : ParameterClass::Unsupported;
    }
    return ParameterClass::Unsupported;
}

// Sizes on the VM stack, which is packed in 4-byte words, unlike the C++ stack with 8 bytes per
// argument. Unsupported answers 0.
int VmBytes(ParameterClass c)
{
    switch (c) {
    case ParameterClass::Pointer:
    case ParameterClass::Double:
    case ParameterClass::Int64:
        return 8;
    case ParameterClass::Variable:
        return 12;
    case ParameterClass::Float:
    case ParameterClass::Int32:
        return 4;
    default:
        return 0;
    }
}

// The add-reference behaviour of a returned auto handle's type, or null when it has none
// (uncounted types, function handles): those returns go through the engine.
asIScriptFunction* ReturnAddRef(asCScriptFunction* function)
{
    AngelScript::asCObjectType* type = CastToObjectType(function->returnType.GetTypeInfo());
    if (type == nullptr || (type->flags & AngelScript::asOBJ_NOCOUNT) || type->beh.addref <= 0)
        return nullptr;
    return function->GetEngine()->GetFunctionById(type->beh.addref);
}

bool AnyAutoHandle(const asSSystemFunctionInterface& intf)
{
    for (asUINT i = 0; i < intf.paramAutoHandles.GetLength(); ++i)
        if (intf.paramAutoHandles[i])
            return true;
    return false;
}

} // namespace

// Answers whether EmitNativeCall can lay out this call by itself. Everything it does not recognise
// is refused, which costs speed only, since the engine's dispatcher then makes the call.
bool SystemCallEmitter::SupportsDirectCall(asCScriptFunction* function)
{
    const asSSystemFunctionInterface* intf = function->sysFuncIntf;
    // hostReturnSize counts 4-byte words, so a result of more than 8 bytes is refused here. An
    // auto handle result is accepted only when there is an add-reference behaviour that
    // EmitNativeCall can call.
    if (intf == nullptr || intf->takesObjByVal || AnyAutoHandle(*intf) ||
        (intf->returnAutoHandle && ReturnAddRef(function) == nullptr) ||
        intf->hostReturnSize > 2 || intf->compositeOffset != 0 || intf->isCompositeIndirect)
        return false;
    switch (intf->callConv) {
    case AngelScript::ICC_CDECL:
    case AngelScript::ICC_STDCALL:
    case AngelScript::ICC_CDECL_OBJLAST:
    case AngelScript::ICC_CDECL_OBJFIRST:
    case AngelScript::ICC_THISCALL:
    case AngelScript::ICC_VIRTUAL_THISCALL:
        break;
    default:
        return false;
    }
    // An object returned by value comes back through a hidden pointer only; register-returned
    // objects (whose class decides between rax:rdx and xmm0:xmm1) take the engine path.
    if (function->DoesReturnOnStack() && !intf->hostReturnInMemory)
        return false;
    // The script side and the C++ side must agree on the hidden return pointer: here C++ expects
    // one for which the script pushed no address.
    if (!function->DoesReturnOnStack() && intf->hostReturnInMemory)
        return false;
    if (!function->DoesReturnOnStack() && !function->returnType.IsReference() &&
        !function->returnType.IsObjectHandle() && function->returnType.IsObject())
        return false;
    int bytes = 0;
    for (asUINT i = 0; i < function->parameterTypes.GetLength(); ++i) {
        const ParameterClass c = Classify(function->parameterTypes[i]);
        if (c == ParameterClass::Unsupported)
            return false;
        bytes += VmBytes(c);
    }
    // The offsets in EmitNativeCall and the bytes it pops rest on these sizes, so they must add up
    // to the engine's own count: an int, a double and a ? make 4 + 8 + 12 = 24 bytes, which needs
    // a paramSize of 6.
    return bytes == 4 * intf->paramSize;
}

// A null objectRegister means that the object, if the convention has one, lies on top of the VM
// stack. The options of the whole compilation are added to those of the call site.
void SystemCallEmitter::EmitSystemCall(asCScriptFunction* function, const RegisterOperand* objectRegister,
                                       std::uint32_t callSiteBits, bool allowDirect)
{
    const std::uint32_t bits = callSiteBits | m_optionBits;
    if (allowDirect && SupportsDirectCall(function))
        EmitNativeCall(function, objectRegister, bits);
    else
        EmitEngineCall(reinterpret_cast<const void*>(&JitCallSystemFunction), function, objectRegister, bits);
}

// Takes the object from the VM stack. It differs from EmitSystemCall in the dispatcher it falls
// back on and in having no options of the call site.
void SystemCallEmitter::EmitThiscall1(asCScriptFunction* function, bool allowDirect)
{
    if (allowDirect && SupportsDirectCall(function))
        EmitNativeCall(function, nullptr, m_optionBits);
    else
        EmitEngineCall(reinterpret_cast<const void*>(&JitCallThiscall1), function, nullptr, m_optionBits);
}

// Must be emitted while rsp is still at its place in the frame, because the bookkeeping stores to
// a scratch slot. That part also overwrites rax.
void SystemCallEmitter::EmitCallPreamble(asCScriptFunction* function, std::uint32_t bits)
{
    CodeWriter& w = m_w;
    // Generated code never uses the x87 unit, so there is nothing to reset before calling out;
    // the caller's control word (callee-saved here) stays as it was.
    w.MovQword(At(w, rbp, Layout::kProgramPointer), reinterpret_cast<std::uint64_t>(*m_current));
    w.Mov(At(w, rbp, Layout::kStackPointer), w.Reg(r13, 64));
    // The callee may inspect the script's variables (a debugger, an exception's call stack).
    w.Mov(At(w, rbp, Layout::kStackFramePointer), w.Reg(r12, 64));
    if (bits & SkipBookkeeping)
        return;
    w.Mov(w.Reg(rax, 64), At(w, rbp, Layout::kContext));
    w.Add(w.Reg(rax, 64), static_cast<std::uint32_t>(Layout::kContextCallingFunction));
    w.MovQword(At(w, rax, 0), reinterpret_cast<std::uint64_t>(function));
    // Keeps the address of the context's calling-function field, so that EmitCallAftermath can
    // clear it through this slot after the call has lost rax.
    w.Mov(At(w, rsp, 24), w.Reg(rax, 64));
}

// Overwrites rax, rcx and rdx on some paths, so results must already be in rbx or the record. The
// exits pass true to resume after the instruction: the call has been made and its arguments are
// popped, so running it again would call twice.
void SystemCallEmitter::EmitCallAftermath(std::uint32_t bits, bool engineCall)
{
    CodeWriter& w = m_w;
    // The engine's dispatcher keeps its own record; its exceptions are always looked at.
    const bool skipBookkeeping = (bits & SkipBookkeeping) && !engineCall;
    const bool checkSuspend = !(bits & NoSuspendCheck);
    if (!skipBookkeeping && !engineCall) {
        w.Mov(w.Reg(rax, 64), At(w, rsp, 24));
        w.MovQword(At(w, rax, 0), 0);
    }
    // With both tests switched off for a direct call, nothing is emitted at all.
    if (skipBookkeeping && !checkSuspend)
        return;
    // One byte of the record guards the rest, so a call that asked for nothing pays a load, a test
    // and a jump. The and of a register with itself only sets the zero flag.
    w.Mov(w.Reg(rcx, 8), At(w, rbp, Layout::kDoProcessSuspend, 8));
    w.And(w.Reg(rcx, 8), w.Reg(rcx, 8));
    // A long jump, because the exits emitted in between come from a callback whose code size is
    // not known here.
    std::uint8_t* const toEnd = w.PrepareLongJump(IfEqual);
    w.Mov(w.Reg(rax, 64), At(w, rbp, Layout::kContext));
    // In the interpreter's order: a suspension the call asked for, then an exception it raised.
    if (checkSuspend) {
        w.Mov(w.Reg(rcx, 8), At(w, rax, Layout::kContextSuspendRequest, 8));
        w.And(w.Reg(rcx, 8), w.Reg(rcx, 8));
        std::uint8_t* const noSuspend = w.PrepareShortJump(IfEqual);
        // The suspended state is stored before handing over, so that the context no longer reads
        // as active once compiled code has been left.
        w.MovImmediate(At(w, rax, Layout::kContextState, 32), AngelScript::asEXECUTION_SUSPENDED);
        m_conditionalExit(Always, true);
        w.ResolveShortJump(noSuspend);
    }
    if (!skipBookkeeping) {
        // Every state other than active leaves compiled code, not just an exception.
        w.Mov(w.Reg(rdx, 32), At(w, rax, Layout::kContextState, 32));
        w.Cmp(w.Reg(rdx, 32), AngelScript::asEXECUTION_ACTIVE);
        m_conditionalExit(IfNotEqual, true);
    }
    w.ResolveLongJump(toEnd);
}

// Expects the function's result still in rax, so it must come right after the call and before
// EmitCallAftermath. Types without a destructor emit nothing.
void SystemCallEmitter::EmitDestroyOnScriptException(asCScriptFunction* function)
{
    const AngelScript::asCObjectType* type = CastToObjectType(function->returnType.GetTypeInfo());
    if (type == nullptr || type->beh.destruct <= 0)
        return;
    // A callee that raised a script exception still made the object it returns, and the variable
    // it went to is not live yet, so nothing else destroys it. rax is zero after an application
    // exception (the object was never made), else it holds the object's address.
    CodeWriter& w = m_w;
    w.And(w.Reg(rax, 64), w.Reg(rax, 64));
    std::uint8_t* const none = w.PrepareShortJump(IfEqual);
    w.Mov(w.Reg(rcx, 64), At(w, rbp, Layout::kContext));
    // Reuses rcx for the state, since rax must keep the object's address for the destructor call
    // below.
    w.Mov(w.Reg(rcx, 32), At(w, rcx, Layout::kContextState, 32));
    w.Cmp(w.Reg(rcx, 32), AngelScript::asEXECUTION_EXCEPTION);
    std::uint8_t* const notRaised = w.PrepareShortJump(IfNotEqual);
    CallCdecl(w, reinterpret_cast<const void*>(&JitCallBehaviour),
              {CallArgument::Ptr(function->GetEngine()), CallArgument::Reg(w.Reg(rax, 64)),
               CallArgument::Ptr(function->GetEngine()->GetFunctionById(type->beh.destruct))});
    w.ResolveShortJump(notRaised);
    w.ResolveShortJump(none);
}

// Builds a direct call in a fixed order: describe the C++ arguments, store the record, load the
// object, push stack arguments, load registers, call, pop the VM stack, keep the result, then look
// for suspensions and exceptions. r13 stays put until the call has returned, so all offsets are
// valid throughout and an early exit finds the VM stack intact.
void SystemCallEmitter::EmitNativeCall(asCScriptFunction* function, const RegisterOperand* objectRegister,
                                       std::uint32_t bits)
{
    CodeWriter& w = m_w;
    const asSSystemFunctionInterface& intf = *function->sysFuncIntf;
    const int conv = intf.callConv;
    const bool thisCall = conv == AngelScript::ICC_THISCALL || conv == AngelScript::ICC_VIRTUAL_THISCALL;
    const bool hasObject =
        thisCall || conv == AngelScript::ICC_CDECL_OBJLAST || conv == AngelScript::ICC_CDECL_OBJFIRST;
    // A method registered with an auxiliary object has it as a constant known now, so nothing for
    // it lies on the VM stack.
    const bool useAuxiliary = thisCall && intf.auxiliary != nullptr;
    const bool objectFromStack = hasObject && !useAuxiliary && objectRegister == nullptr;
    const bool returnOnStack = function->DoesReturnOnStack();
    const bool storeReturn = !(bits & DiscardReturn);
    const bool checkNull = !(bits & NoNullCheck);

    // The arguments the C++ function declares, in order.
    enum class Source
    {
        Object,
        ReturnAddress,
        Parameter,
        TypeId
    };
    struct Argument
    {
        Source source;
        ParameterClass cls;
        std::int32_t vmOffset; // from r13
        int position;          // register within its class, -1 on the stack
    };
    std::vector<Argument> args;
    // On the VM stack come the object, the return address and then the parameters. For a method
    // returning by value with an int and a double, these lie at 0, 8, 16 and 20.
    std::int32_t v = objectFromStack ? 8 : 0;
    const std::int32_t returnAddressOffset = v;
    if (returnOnStack)
        v += 8;
    // The C++ order differs from the VM's: the hidden return pointer goes first and the object
    // second, so they land in rdi and rsi.
    if (returnOnStack)
        args.push_back(Argument{Source::ReturnAddress, ParameterClass::Pointer, returnAddressOffset, 0});
    if (hasObject && conv != AngelScript::ICC_CDECL_OBJLAST)
        args.push_back(Argument{Source::Object, ParameterClass::Pointer, 0, 0});
    for (asUINT i = 0; i < function->parameterTypes.GetLength(); ++i) {
        const ParameterClass c = Classify(function->parameterTypes[i]);
        // One script parameter becomes two C++ arguments, the reference and the type id 8 bytes
        // behind it.
        if (c == ParameterClass::Variable) {
            args.push_back(Argument{Source::Parameter, ParameterClass::Pointer, v, 0});
            args.push_back(Argument{Source::TypeId, ParameterClass::Int32, v + 8, 0});
        } else {
            args.push_back(Argument{Source::Parameter, c, v, 0});
        }
        v += VmBytes(c);
    }
    if (conv == AngelScript::ICC_CDECL_OBJLAST)
        args.push_back(Argument{Source::Object, ParameterClass::Pointer, 0, 0});

    int ints = 0;
    int floats = 0;
    std::int32_t stackBytes = 0;
    for (Argument& a : args) {
        const bool isFloat = a.cls == ParameterClass::Float || a.cls == ParameterClass::Double;
        if (isFloat ? floats < kFloatArgumentRegisters : ints < kIntArgumentRegisters) {
            a.position = isFloat ? floats++ : ints++;
        } else {
            a.position = -1;
            // Each stack argument takes a full 8-byte slot, even a 4-byte one.
            stackBytes += 8;
        }
    }

    EmitCallPreamble(function, bits);

    // The object first, so that a null one leaves before the stack moves. It waits in r10 for a
    // stack position, else in its own register (nothing loaded later reads that register).
    RegisterOperand objectTarget = w.Reg(r10, 64);
    if (hasObject) {
        for (const Argument& a : args)
            if (a.source == Source::Object && a.position >= 0)
                objectTarget = IntArgumentRegister(w, a.position);
        if (useAuxiliary) {
            w.MovImmediate(objectTarget, reinterpret_cast<std::uint64_t>(intf.auxiliary));
        } else {
            if (objectRegister != nullptr)
                w.Mov(objectTarget, w.Reg(objectRegister->code, 64));
            else
                w.Mov(objectTarget, At(w, r13, 0));
            // Nothing has been popped yet, so the exit passes false and the interpreter runs this
            // instruction again from the start, meeting the null itself.
            if (checkNull) {
                w.And(objectTarget, objectTarget);
                m_conditionalExit(IfEqual, false);
            }
        }
        // Only after the null test: the offset would turn a null into a small address that passes
        // it.
        if (intf.baseOffset != 0)
            w.Add(objectTarget, static_cast<std::uint32_t>(intf.baseOffset));
    }
    if (returnOnStack && storeReturn) {
        // The scratch slot is addressed from rsp, so this has to happen before padding and pushes
        // move it.
        w.Mov(w.Reg(rax, 64), At(w, r13, returnAddressOffset));
        w.Mov(At(w, rsp, 32), w.Reg(rax, 64));
    }

    AlignStackForCall(w, stackBytes);
    // Stack arguments, the last first.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        // Going backwards leaves the leftmost stack argument at the lowest address. The pushes
        // read 8 bytes even for a 4-byte parameter; the callee ignores the upper half.
        if (it->position >= 0)
            continue;
        if (it->source == Source::Object)
            w.Push(w.Reg(r10, 64));
        else
            w.Push(At(w, r13, it->vmOffset));
    }
    // Register arguments: they read only the VM stack, which no argument register addresses.
    for (const Argument& a : args) {
        // The object is already in its register, and none of these loads touches it because each
        // argument has a position of its own.
        if (a.position < 0 || a.source == Source::Object)
            continue;
        switch (a.cls) {
        case ParameterClass::Float:
            w.Mov(FloatArgumentRegister(w, a.position), At(w, r13, a.vmOffset, 32));
            break;
        case ParameterClass::Double:
            w.Mov(FloatArgumentRegister(w, a.position), At(w, r13, a.vmOffset, 64));
            break;
        case ParameterClass::Int32: {
            RegisterOperand r = IntArgumentRegister(w, a.position);
            r.bitMode = 32;
            w.Mov(r, At(w, r13, a.vmOffset, 32));
            break;
        }
        default:
            w.Mov(IntArgumentRegister(w, a.position), At(w, r13, a.vmOffset));
            break;
        }
    }

    if (conv == AngelScript::ICC_VIRTUAL_THISCALL) {
        // The member pointer holds the vtable offset plus one on this platform.
        const auto slot = reinterpret_cast<std::uintptr_t>(intf.func) - 1;
        // objectTarget still holds the object with baseOffset added, so the vtable is that of the
        // base the method belongs to. A stored value of 17 means the entry at byte 16.
        w.Mov(w.Reg(rax, 64), At(w, objectTarget.code, 0));
        w.Mov(w.Reg(rax, 64), At(w, rax, static_cast<std::int32_t>(slot)));
        w.Call(w.Reg(rax, 64));
    } else {
        w.Call(reinterpret_cast<const void*>(intf.func));
    }
    // Marks the return address: an exception the function throws is caught here and raised in the
    // script (the unwinder resumes after the call with a zero result, the aftermath sees it).
    w.Bytes(kDirectCallMarkerOpcode, 4);
    // The marker must stand directly behind the call, where the return address points, so the
    // stack is restored only after it.
    w.Bytes(kDirectCallMarkerTag, 4);
    RestoreStackAfterCall(w, stackBytes);

    // An object that came in a register or as a constant was never on the VM stack and is not
    // counted. The earlier example pops 8 + 8 + 12 = 28 bytes.
    const std::int32_t popped = (objectFromStack ? 8 : 0) + (returnOnStack ? 8 : 0) + 4 * intf.paramSize;
    if (popped > 0)
        w.Add(w.Reg(r13, 64), static_cast<std::uint32_t>(popped));

    if (storeReturn) {
        const AngelScript::asCDataType& rt = function->returnType;
        if (returnOnStack) {
            // The value already lies in the memory the caller supplied, so the record names no
            // object type.
            w.MovQword(At(w, rbp, Layout::kObjectType), 0);
            EmitDestroyOnScriptException(function);
        } else if (rt.IsObjectHandle() && !rt.IsReference()) {
            // Stored first, because the add-reference call below and the aftermath both overwrite
            // rax.
            w.Mov(At(w, rbp, Layout::kObjectRegister), w.Reg(rax, 64));
            w.MovQword(At(w, rbp, Layout::kObjectType), reinterpret_cast<std::uint64_t>(rt.GetTypeInfo()));
            if (intf.returnAutoHandle) {
                // The function kept its reference: the handle takes one of its own.
                w.And(w.Reg(rax, 64), w.Reg(rax, 64));
                std::uint8_t* const isNull = w.PrepareShortJump(IfEqual);
                CallCdecl(w, reinterpret_cast<const void*>(&JitCallBehaviour),
                          {CallArgument::Ptr(function->GetEngine()), CallArgument::Reg(w.Reg(rax, 64)),
                           CallArgument::Ptr(ReturnAddRef(function))});
                w.ResolveShortJump(isNull);
                // The behaviour call lost rax; loading it again leaves the handle there on both
                // paths.
                w.Mov(w.Reg(rax, 64), At(w, rbp, Layout::kObjectRegister));
            }
        } else {
            w.MovQword(At(w, rbp, Layout::kObjectType), reinterpret_cast<std::uint64_t>(rt.GetTypeInfo()));
            // A size of 0 means that there is no result, and rbx keeps its earlier value.
            if (intf.hostReturnSize > 0) {
                // A returned reference is an address of 8 bytes, whatever the size of the type it
                // refers to.
                const int bytes = rt.IsReference() ? 8 : rt.GetSizeInMemoryBytes();
                if (intf.hostReturnFloat) {
                    // The value register takes the bits of the float or double.
                    w.Mov(At(w, rsp, 16), w.Reg(xmm0, 64));
                    if (bytes == 4)
                        w.Mov(w.Reg(rbx, 32), At(w, rsp, 16, 32));
                    else
                        w.Mov(w.Reg(rbx, 64), At(w, rsp, 16));
                } else if (bytes == 1) {
                    // The calling convention leaves the bits above a narrow result undefined, so
                    // they are cleared: an eax of 0x12345601 from a function returning bool
                    // becomes 1.
                    w.MovZeroExtendByte(w.Reg(rbx, 32), w.Reg(rax, 8));
                } else if (bytes == 2) {
                    w.Mov(w.Reg(rbx, 32), w.Reg(rax, 32));
                    w.And(w.Reg(rbx, 32), 0xFFFF);
                } else if (bytes == 4) {
                    w.Mov(w.Reg(rbx, 32), w.Reg(rax, 32));
                } else if (bytes == 8) {
                    w.Mov(w.Reg(rbx, 64), w.Reg(rax, 64));
                } else {
                    throw AssemblerError("Not supported.");
                }
            }
        }
    }
    // Comes last, once the result is out of rax.
    EmitCallAftermath(bits, false);
}

// Emits neither a pop of the VM stack nor a test for suspension or exception. rcx and rdx are
// loaded before the object is moved to rsi, so an object register that is one of these two makes
// PrepareCdeclCall throw.
void SystemCallEmitter::EmitObjectMethodCall(asCScriptFunction* function, RegisterOperand objectRegister)
{
    CodeWriter& w = m_w;
    w.MovQword(At(w, rbp, Layout::kProgramPointer), reinterpret_cast<std::uint64_t>(*m_current));
    w.Mov(At(w, rbp, Layout::kStackPointer), w.Reg(r13, 64));
    CallCdecl(w, reinterpret_cast<const void*>(&JitCallObjectMethod),
              {CallArgument::Ptr(function->GetEngine()), CallArgument::Reg(w.Reg(objectRegister.code, 64)),
               CallArgument::Ptr(function->sysFuncIntf), CallArgument::Ptr(function)});
}

// The route for functions that SupportsDirectCall refuses or whose call site rules out a direct
// call. With ObjectViaEngine and an object register, the helper for object methods replaces the
// dispatcher altogether.
void SystemCallEmitter::EmitEngineCall(const void* dispatcher, asCScriptFunction* function,
                                       const RegisterOperand* objectRegister, std::uint32_t bits)
{
    CodeWriter& w = m_w;
    if ((bits & ObjectViaEngine) && objectRegister != nullptr) {
        EmitObjectMethodCall(function, *objectRegister);
        return;
    }
    if (objectRegister != nullptr) {
        // The dispatcher is given only a function id and the context, so the object has to be on
        // the VM stack. It is pushed before the preamble, which stores the r13 that the dispatcher
        // will see.
        w.Sub(w.Reg(r13, 64), 8);
        w.Mov(At(w, r13, 0), w.Reg(objectRegister->code, 64));
    }
    // The dispatcher does its own bookkeeping, so the preamble skips it; the aftermath gets the
    // unchanged bits and learns from its second argument that the engine made the call.
    EmitCallPreamble(function, bits | SkipBookkeeping);
    // The engine's own call: bookkeeping, null test and exceptions included. It answers the bytes
    // it took from the VM stack, and leaves a value in the record's value register.
    w.Mov(At(w, rbp, Layout::kValueRegister), w.Reg(rbx, 64));
    CallCdecl(w, dispatcher,
              {CallArgument::Const(static_cast<std::uint32_t>(function->GetId())),
               CallArgument::Mem(At(w, rbp, Layout::kContext))});
    // Pops what the dispatcher reports: an answer of 12 moves r13 up by 12 bytes, including the
    // object pushed above if it took that too.
    MemoryOperand next = At(w, r13, 0) + w.Reg(rax, 64) * 1;
    w.Lea(w.Reg(r13, 64), next);
    // rbx was stored in the record before the call, so a function without a result gives the old
    // value back here.
    w.Mov(w.Reg(rbx, 64), At(w, rbp, Layout::kValueRegister));
    EmitCallAftermath(bits, true);
}

} // namespace Orlo::ScriptJit
