/*
 * Creates executable pages, checks their permissions in the process's memory map and calls small
 * functions generated into them. A CodeWriter built on a page starts at the page's base, and that
 * same address is later cast to a function pointer. The base is mapped read-execute while a second
 * address, the write view, maps read-write. A page starts with one reference, which PageRef gives
 * up at scope end; the release test counts by hand instead. The refusal switch is static, so the
 * test that sets it must clear it again.
 */
#include "scripting/jit/assembler.h"
#include "scripting/jit/executable_page.h"
#include "tests/scripting/jit/jit_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace Orlo::ScriptJit::assembler;
using namespace Orlo::ScriptJit::Testing;

namespace {

bool AnyWritableExecutable()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        // The permission field looks like "r-xp": index 1 is write and index 2 is execute.
        if (perms.size() >= 3 && perms[1] == 'w' && perms[2] == 'x')
            return true;
    }
    return false;
}

using BinaryFunction = long (*)(long, long);

} // namespace

TEST(ExecutablePage, RunsWrittenCodeFromAReadExecuteView)
{
    PageRef page(new ExecutablePage(0x3FFFC, Hint()));
    EXPECT_EQ(page->size, 0x40000u - 2);
    EXPECT_EQ(page->used, 0u);
    CodeWriter w(page.page, 32);
    EXPECT_EQ(w.cursor, page->base);
    // rax = rdi + rsi * 2
    w.Lea(w.Reg(rax), *w.Reg(rdi) + w.Reg(rsi) * 2);
    w.Ret();
    auto f = reinterpret_cast<BinaryFunction>(page->base);
    EXPECT_EQ(f(5, 20), 45);

    // The three characters after the first space are the permissions. For an unmapped address the
    // line is empty, find gives npos, npos + 1 wraps to 0 and the comparison fails without
    // throwing.
    EXPECT_EQ(Mapping(page->base).substr(Mapping(page->base).find(' ') + 1, 3), "r-x");
    EXPECT_EQ(Mapping(page->WriteView()).substr(Mapping(page->WriteView()).find(' ') + 1, 3), "rw-");
    // The first byte past the write view must be inaccessible, so a write running off the end
    // faults.
    const std::string guard = Mapping(page->WriteView() + page->MappedBytes());
    EXPECT_EQ(guard.substr(guard.find(' ') + 1, 3), "---");
    EXPECT_FALSE(AnyWritableExecutable());
    // Placed within 32-bit reach of the hint.
    const auto distance =
        reinterpret_cast<std::intptr_t>(page->base) - reinterpret_cast<std::intptr_t>(&HintTarget);
    EXPECT_LT(distance < 0 ? -distance : distance, std::intptr_t{0x7FFFFFFF});
}

TEST(ExecutablePage, FreesItsMemoryAtTheLastRelease)
{
    // A raw pointer, since a PageRef would release once more at scope end. Retain raises the count
    // to two, so the first Release keeps the mapping and the second drops it. Both addresses are
    // saved beforehand because page may not be used after that.
    auto* page = new ExecutablePage(4096, nullptr);
    std::uint8_t* base = page->base;
    std::uint8_t* write = page->WriteView();
    page->Retain();
    page->Release();
    EXPECT_FALSE(Mapping(base).empty());
    page->Release();
    EXPECT_TRUE(Mapping(base).empty());
    EXPECT_TRUE(Mapping(write).empty());
}

TEST(ExecutablePage, RefusedMemoryThrows)
{
    ExecutablePage::SetRefuseForTesting(true);
    EXPECT_THROW(new ExecutablePage(4096, nullptr), AssemblerError);
    ExecutablePage::SetRefuseForTesting(false);
}

TEST(ExecutablePage, GeneratedArithmeticRuns)
{
    PageRef page(new ExecutablePage(4096, Hint()));
    CodeWriter w(page.page, 32);
    // (a - b) * 3 with a shift and an xchg in between, through memory on the stack.
    w.Push(w.Reg(rbx));
    // With f(10, 4), rbx takes 10, the xchg moves it to rax, and subtracting the slot leaves 6.
    // Times 3 is 18, and the shift by one gives 36.
    w.Mov(w.Reg(rbx, 64), w.Reg(rdi, 64));
    w.Sub(w.Reg(rsp, 64), 16);
    w.Mov(*w.Reg(rsp) + 8 + 0, w.Reg(rsi));
    MemoryOperand slot = *w.Reg(rsp) + 8;
    w.Xchg(w.Reg(rax, 64), w.Reg(rbx, 64));
    w.Sub(w.Reg(rax), slot);
    w.Mov(*w.Reg(rsp), w.Reg(rax));
    w.IMul(w.Reg(rax), *w.Reg(rsp), 3);
    w.MovImmediate(w.Reg(rcx), 1);
    w.ShiftLeft(w.Reg(rax), w.Reg(rcx));
    // Must come before the pop: otherwise rbx would receive the spilled 6 and ret would use a
    // stack slot as its return address.
    w.Add(w.Reg(rsp, 64), 16);
    w.Pop(w.Reg(rbx));
    w.Ret();
    auto f = reinterpret_cast<BinaryFunction>(page->base);
    EXPECT_EQ(f(10, 4), 36);
}
