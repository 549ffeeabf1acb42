/*
 * Checks that calls emitted by the wrapper deliver their arguments as the System V x86-64
 * convention wants. Two tests build a small function in an executable page, run it, and let a C++
 * callee copy what it received into g_seen, which the test clears before the run and compares
 * afterwards. The last test emits into a plain buffer without running anything and expects the
 * wrapper to refuse arguments it could not deliver intact.
 */
#include "scripting/jit/native_calls.h"

#include "jit_test_support.h"
#include "scripting/jit/assembler.h"
#include "scripting/jit/executable_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Orlo::ScriptJit::Testing {
namespace {

using namespace assembler;

// What the last callee saw.
struct Seen
{
    // Numbered among the integer parameters alone, as floats is among the floating ones, whatever
    // their places in the signature.
    std::uint64_t ints[8] = {};
    double floats[10] = {};
    bool aligned = false;
};
// A global, because the callees are reached by bare address from generated code and have no other
// way to report. Without a reset before each run, values from an earlier call could let a test
// pass.
Seen g_seen;

bool StackAligned()
{
    // One local of 16-byte alignment: the compiler places it from an aligned frame only when the
    // call arrived with rsp aligned as the convention wants.
    alignas(16) volatile char probe[16] = {};
    // If rsp is a multiple of 16 before a call, the return address and the saved rbp take 16
    // bytes, so the frame address is a multiple of 16 again. A misaligned call shifts it by 8.
    return (reinterpret_cast<std::uintptr_t>(&probe[0]) & 15) == 0 &&
           (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) & 15) == 0;
}

// The first six arguments arrive in rdi, rsi, rdx, rcx, r8 and r9, while g and h are read from the
// stack.
extern "C" std::uint64_t RecordInts(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                                    std::uint64_t e, std::uint64_t f, std::uint64_t g, std::uint64_t h)
{
    const std::uint64_t v[8] = {a, b, c, d, e, f, g, h};
    std::memcpy(g_seen.ints, v, sizeof v);
    g_seen.aligned = StackAligned();
    return a + b + c + d + e + f + g + h;
}

// Integers and floats are interleaved to show that each kind uses up its own registers: a to f and
// x0 to x7 arrive in registers, while x8, x9, g and h lie on the stack in that order.
extern "C" double RecordMixed(std::uint64_t a, double x0, std::uint64_t b, double x1, double x2, double x3,
                              double x4, double x5, double x6, double x7, double x8, double x9,
                              std::uint64_t c, std::uint64_t d, std::uint64_t e, std::uint64_t f,
                              std::uint64_t g, std::uint64_t h)
{
    const std::uint64_t v[8] = {a, b, c, d, e, f, g, h};
    const double x[10] = {x0, x1, x2, x3, x4, x5, x6, x7, x8, x9};
    std::memcpy(g_seen.ints, v, sizeof v);
    std::memcpy(g_seen.floats, x, sizeof x);
    g_seen.aligned = StackAligned();
    // Combines a value from xmm0 with one from the stack.
    return x0 + x9;
}

// Emits a function: the given setup, then the wrapped call, then ret.
struct CallStub
{
    // The member order matters: the writer is built on the page, and entry takes the cursor before
    // anything is emitted. The stub must stay alive while its function runs, since it holds the
    // page.
    PageRef page{new ExecutablePage(4096, Hint())};
    CodeWriter w{page.page, 64};
    std::uint8_t* entry = w.cursor;

    // Call it once, after the last instruction. The emitted code must have put rsp back by then,
    // or ret would take a wrong return address.
    template <class F> F* Finish()
    {
        w.Ret();
        return reinterpret_cast<F*>(entry);
    }
};

TEST(CallWrapper, IntegerArgumentsInRegistersThenOnTheStack)
{
    // The second value must arrive zero-extended, not as -1. The last two, all bits set and just
    // the top bit, travel on the stack, where a truncated or sign-extended 32-bit push would show.
    static const std::uint64_t values[8] = {
        1, 0xFFFFFFFFu, 0x7F, 0x80, 1000, 0x123456789ull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull};
    // The two passes enter the wrapper with rsp 8 bytes apart modulo 16, so padding that ignored
    // stackDepth would fail the alignment check in one of them.
    for (int extraPush = 0; extraPush < 2; ++extraPush) {
        SCOPED_TRACE(extraPush);
        CallStub g;
        if (extraPush) {
            // A caller whose own pushes left rsp at another alignment.
            g.w.Push(g.w.Reg(rbx));
            g.w.stackDepth += 8;
        }
        CallCdecl(g.w, reinterpret_cast<const void*>(&RecordInts),
                  {CallArgument::Const(1), CallArgument::Const(0xFFFFFFFFu), CallArgument::Const(0x7F),
                   CallArgument::Ptr(std::uint64_t{0x80}), CallArgument::Const(1000),
                   CallArgument::Ptr(std::uint64_t{0x123456789ull}), CallArgument::Ptr(values[6]),
                   CallArgument::Ptr(values[7])});
        // Restores rbx, which the convention makes the callee preserve, and works only if the
        // wrapper has removed its own stack arguments and padding.
        if (extraPush)
            g.w.Pop(g.w.Reg(rbx));
        auto* f = g.Finish<std::uint64_t()>();
        g_seen = Seen{};
        std::uint64_t expected = 0;
        // The sum exceeds 64 bits and wraps, here and in RecordInts alike.
        for (std::uint64_t v : values)
            expected += v;
        EXPECT_EQ(f(), expected);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(g_seen.ints[i], values[i]) << i;
        EXPECT_TRUE(g_seen.aligned);
    }
}

TEST(CallWrapper, FloatsCountSeparatelyFromIntegers)
{
    // Values from 0.5 to 9.5 are exact in binary, so the comparisons below can use equality.
    static double x[10];
    for (int i = 0; i < 10; ++i)
        x[i] = 0.5 + i;
    CallStub g;
    // Integer arguments from registers and memory, floats from memory and xmm registers.
    static std::uint64_t memoryInt = 33;
    // Neither rax, r10 nor xmm9 carries an argument in this convention, so loading the argument
    // registers does not overwrite these sources.
    g.w.MovImmediate(g.w.Reg(rax, 64), 11);
    g.w.MovImmediate(g.w.Reg(r10, 64), 22);
    g.w.Mov(g.w.Reg(xmm9), AsFloat64(g.w.Absolute(reinterpret_cast<std::uint64_t>(&x[9]))));
    auto fx = [&](int i) {
        return CallArgument::Mem(AsFloat64(g.w.Absolute(reinterpret_cast<std::uint64_t>(&x[i]))));
    };
    MemoryOperand intMemory = g.w.Absolute(reinterpret_cast<std::uint64_t>(&memoryInt));
    intMemory.bitMode = 64;
    // Counted by kind, 11 to 66 fill the six integer registers, and 77 and 200 go on the stack. So
    // do x[8] from memory and x[9] from xmm9. 200 does not fit a signed byte; pushed as one it
    // would arrive as a negative number.
    CallCdecl(g.w, reinterpret_cast<const void*>(&RecordMixed),
              {CallArgument::Reg(g.w.Reg(rax, 64)), fx(0), CallArgument::Reg(g.w.Reg(r10, 64)), fx(1), fx(2),
               fx(3), fx(4), fx(5), fx(6), fx(7), fx(8), CallArgument::Reg(g.w.Reg(xmm9, 64)),
               CallArgument::Mem(intMemory), CallArgument::Const(44), CallArgument::Const(55),
               CallArgument::Const(66), CallArgument::Const(77), CallArgument::Const(200)});
    auto* f = g.Finish<double()>();
    g_seen = Seen{};
    EXPECT_EQ(f(), x[0] + x[9]);
    const std::uint64_t ints[8] = {11, 22, 33, 44, 55, 66, 77, 200};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g_seen.ints[i], ints[i]) << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(g_seen.floats[i], x[i]) << i;
    EXPECT_TRUE(g_seen.aligned);
}

TEST(CallWrapper, RefusesArgumentsThatAnEarlierMoveOverwrote)
{
    struct Case
    {
        const char* name;
        // Takes the writer because the register operands are made by it, so each case builds its
        // arguments on its own writer.
        std::vector<CallArgument> (*arguments)(CodeWriter&);
        const char* message;
    };
    const Case cases[] = {
        // The second argument goes to rsi first; the first then reads the overwritten rsi.
        {"swapped registers",
         [](CodeWriter& w) {
             return std::vector<CallArgument>{CallArgument::Reg(w.Reg(rsi, 64)),
                                              CallArgument::Reg(w.Reg(rdi, 64))};
         },
         "Invalid out-of-order use of argument register."},
        // memcpy (destination, source, count): the count lands in rdx before the source leaves it.
        {"memcpy count over its source",
         [](CodeWriter& w) {
             return std::vector<CallArgument>{CallArgument::Reg(w.Reg(rax, 64)),
                                              CallArgument::Reg(w.Reg(rdx, 64)), CallArgument::Const(40)};
         },
         "Invalid out-of-order use of argument register."},
        {"stack pointer as argument",
         [](CodeWriter& w) { return std::vector<CallArgument>{CallArgument::Reg(w.Reg(rsp, 64))}; },
         "Cannot use this register for cdecl call wrapper."},
        {"memory based on an argument register",
         [](CodeWriter& w) {
             // Refused because of the register's role, not an actual clash: two integer arguments
             // fill only rdi and rsi, so nothing would overwrite rdx here.
             return std::vector<CallArgument>{CallArgument::Const(1), CallArgument::Mem(*w.Reg(rdx, 64))};
         },
         "Cannot use this register for cdecl call wrapper address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain memory is enough, as the code is never executed.
        std::uint8_t buffer[256];
        CodeWriter w(buffer, sizeof buffer, 64);
        // Built outside the try block, so the errors matched below come from the wrapper and not
        // from making the operands.
        const std::vector<CallArgument> arguments = c.arguments(w);
        try {
            // The wrapper takes an initializer list; at most three arguments here.
            if (arguments.size() == 1)
                PrepareCdeclCall(w, {arguments[0]});
            else if (arguments.size() == 2)
                PrepareCdeclCall(w, {arguments[0], arguments[1]});
            else
                PrepareCdeclCall(w, {arguments[0], arguments[1], arguments[2]});
            ADD_FAILURE() << "accepted";
        } catch (const AssemblerError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
} // namespace Orlo::ScriptJit::Testing
