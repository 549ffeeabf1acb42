#include "scripting/jit/assembler.h"
#include "scripting/jit/executable_page.h"
#include "tests/scripting/jit/jit_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

using namespace Orlo::ScriptJit::assembler;
using namespace Orlo::ScriptJit::Testing;

namespace {

using IntFunction = long (*)(long);

std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const AssemblerError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(Jumps, KnownTargetsUseTheShortestForm)
{
    struct Case
    {
        std::ptrdiff_t fromEnd; // target relative to the end of the 2-byte form
        JumpType type;
        std::size_t length;
        std::uint8_t first;
    };
    const Case cases[] = {
        {-128, Always, 2, 0xEB}, {-129, Always, 5, 0xE9}, {127, Always, 2, 0xEB},  {128, Always, 5, 0xE9},
        {-128, IfLess, 2, 0x7C}, {-129, IfLess, 6, 0x0F}, {127, IfEqual, 2, 0x74}, {128, IfEqual, 6, 0x0F},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 512> buffer{};
        CodeWriter w(buffer.data(), buffer.size(), 32);
        w.cursor = buffer.data() + 200;
        std::uint8_t* const start = w.cursor;
        w.JumpTo(c.type, start + 2 + c.fromEnd);
        ASSERT_EQ(static_cast<std::size_t>(w.cursor - start), c.length) << c.fromEnd;
        EXPECT_EQ(start[0], c.first) << c.fromEnd;
        // Whatever the form, the encoded displacement lands on the target.
        std::int64_t disp =
            c.length == 2 ? static_cast<std::int8_t>(start[1])
                          : static_cast<std::int32_t>(start[c.length - 4] | start[c.length - 3] << 8 |
                                                      start[c.length - 2] << 16 | start[c.length - 1] << 24);
        EXPECT_EQ(w.cursor + disp, start + 2 + c.fromEnd) << c.fromEnd;
    }
}

TEST(Jumps, OpenJumpsAndLoopsCheckTheirReach)
{
    std::array<std::uint8_t, 1024> buffer{};
    CodeWriter w(buffer.data(), buffer.size(), 32);
    std::uint8_t* slot = w.PrepareShortJump(IfEqual);
    w.cursor += 127;
    w.ResolveShortJump(slot);
    EXPECT_EQ(*slot, 127);
    slot = w.PrepareShortJump(Always);
    w.cursor += 128;
    EXPECT_EQ(MessageOf([&] { w.ResolveShortJump(slot); }), "Short jump too long.");

    std::uint8_t* const back = w.cursor;
    EXPECT_EQ(MessageOf([&] { w.Loop(IfLess, back); }), "Unsupported loop type.");
    w.cursor += 200;
    EXPECT_EQ(MessageOf([&] { w.Loop(IfLess, back); }), "Loop offset too far.");
    EXPECT_EQ(MessageOf([&] { w.Loop(Always, back); }), "Loop offset too far.");

    // Long jumps reserve trampoline room until they are resolved in their page.
    std::uint8_t* a = w.PrepareLongJump(IfNotEqual);
    std::uint8_t* b = w.PrepareLongJump(Always);
    EXPECT_EQ(w.reservedTrampolineBytes, 32);
    w.ResolveLongJump(a);
    w.ResolveLongJump(b);
    EXPECT_EQ(w.reservedTrampolineBytes, 0);
    EXPECT_EQ(b[-1], 0xE9);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(a[-2], 0x0F);
    EXPECT_EQ(a[-1], 0x85);
    EXPECT_EQ(a[0], 5);
}

TEST(Jumps, GeneratedLoopsAndBranchesRun)
{
    PageRef page(new ExecutablePage(4096, Hint()));
    CodeWriter w(page.page, 32);
    // sum of 1..n with a backward conditional jump; n <= 0 gives -1 through a forward jump.
    auto* const sum = w.cursor;
    w.Xor(w.Reg(rax, 64), w.Reg(rax, 64));
    w.Cmp(w.Reg(rdi, 64), 0);
    std::uint8_t* negative = w.PrepareShortJump(IfLessOrEqual);
    std::uint8_t* const top = w.cursor;
    w.Lea(w.Reg(rax), *w.Reg(rax) + w.Reg(rdi) * 1);
    w.Sub(w.Reg(rdi, 64), 1);
    w.JumpTo(IfNotEqual, top);
    w.Ret();
    w.ResolveShortJump(negative);
    w.MovImmediate(w.Reg(rax, 64), ~0ull);
    w.Ret();

    // count with the loop instruction: rcx = n, rax += 2 each turn.
    auto* const twice = w.cursor;
    w.Mov(w.Reg(rcx, 64), w.Reg(rdi, 64));
    w.Xor(w.Reg(rax), w.Reg(rax));
    std::uint8_t* const body = w.cursor;
    w.Add(w.Reg(rax), 2);
    w.Loop(Always, body);
    w.Ret();

    EXPECT_EQ(reinterpret_cast<IntFunction>(sum)(10), 55);
    EXPECT_EQ(reinterpret_cast<IntFunction>(sum)(1), 1);
    EXPECT_EQ(reinterpret_cast<IntFunction>(sum)(0), -1);
    EXPECT_EQ(reinterpret_cast<IntFunction>(twice)(7), 14);
}

namespace {

// f(x): 10 when x == 0, 20 when x == 1, else 30; the first two paths are open long jumps
// still pending when the code moves on to the second page.
void EmitAcrossPages(ExecutablePage* first, ExecutablePage* second)
{
    CodeWriter w(first, 32);
    w.Cmp(w.Reg(rdi, 64), 0);
    std::uint8_t* zero = w.PrepareLongJump(IfEqual);
    w.Cmp(w.Reg(rdi, 64), 1);
    std::uint8_t* one = w.PrepareLongJump(IfEqual);
    w.ContinueOnPage(first, second);
    EXPECT_EQ(w.cursor, second->base);
    w.MovImmediate(w.Reg(rax), 30);
    w.Ret();
    w.ResolveLongJump(zero);
    w.MovImmediate(w.Reg(rax), 10);
    w.Ret();
    w.ResolveLongJump(one);
    w.MovImmediate(w.Reg(rax), 20);
    w.Ret();
}

} // namespace

TEST(Jumps, FunctionsContinueOnANearbyPage)
{
    PageRef first(new ExecutablePage(4096, Hint()));
    PageRef second(new ExecutablePage(4096, first->base + first->size));
    EmitAcrossPages(first.page, second.page);
    auto f = reinterpret_cast<IntFunction>(first->base);
    EXPECT_EQ(f(0), 10);
    EXPECT_EQ(f(1), 20);
    EXPECT_EQ(f(2), 30);
}

TEST(Jumps, OpenLongJumpsReachAFarPageThroughTrampolines)
{
    PageRef first(new ExecutablePage(4096, Hint()));
    // Ask for a page more than 2 GB away so the open jumps cannot reach it directly.
    PageRef second(new ExecutablePage(4096, first->base + 0x400000000ull));
    const auto gap = static_cast<std::uint64_t>(second->base > first->base ? second->base - first->base
                                                                           : first->base - second->base);
    if (gap < 0x100000000ull)
        GTEST_SKIP() << "the system placed the second page nearby";
    EmitAcrossPages(first.page, second.page);
    // 2 compares (7 bytes each), 2 open jumps (6 each), the far jump (13), two 16-byte slots.
    EXPECT_EQ(first->used, 7u + 6 + 7 + 6 + 13 + 32);
    // The trampolines sit right after the page-change jump.
    const std::uint8_t* trampoline = first->base + 7 + 6 + 7 + 6 + 13;
    EXPECT_EQ(trampoline[0], 0x49);
    EXPECT_EQ(trampoline[1], 0xBB);
    EXPECT_EQ(trampoline[10], 0x49);
    EXPECT_EQ(trampoline[13], 0x49);

    auto f = reinterpret_cast<IntFunction>(first->base);
    EXPECT_EQ(f(0), 10);
    EXPECT_EQ(f(1), 20);
    EXPECT_EQ(f(2), 30);

    // A conditional jump back out of reach skips over the far form.
    CodeWriter back(second.page, 32);
    back.cursor = second->base + 200;
    auto* const entry = back.cursor;
    back.Cmp(back.Reg(rdi, 64), 5);
    back.JumpTo(IfEqual, first->base);
    back.MovImmediate(back.Reg(rax), 99);
    back.Ret();
    auto g = reinterpret_cast<IntFunction>(entry);
    EXPECT_EQ(g(5), 30);
    EXPECT_EQ(g(0), 99);
}
