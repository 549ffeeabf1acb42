#include "scripting/jit/code_pages.h"
#include "tests/scripting/jit/jit_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace Orlo::ScriptJit::assembler;
using namespace Orlo::ScriptJit::Testing;

namespace {

using UnaryFunction = long (*)(long);

// Emits "return x + k" for the function.
void EmitAddConstant(CodePages::Function& f, std::uint32_t k)
{
    CodeWriter& w = *f.writer;
    w.Mov(w.Reg(rax, 64), w.Reg(rdi, 64));
    w.Add(w.Reg(rax, 64), k);
    w.Ret();
}

} // namespace

TEST(CodePages, FunctionsShareAPageUntilLittleIsLeft)
{
    CodePages pages(Hint(), 4096);
    CodePages::Function a = pages.Begin();
    EmitAddConstant(a, 1);
    pages.Finish(a);
    CodePages::Function b = pages.Begin();
    EXPECT_EQ(b.entry, a.writer->cursor);
    EXPECT_EQ(pages.CurrentPage()->refCount, 3);
    // Fill b up to leave fewer than 256 bytes: the next function takes a new page.
    ExecutablePage* first = pages.CurrentPage();
    while (first->size - (b.writer->cursor - first->base) >= CodePages::kMinimumFreeBytes)
        b.writer->Byte(0x90);
    EmitAddConstant(b, 2);
    pages.Finish(b);
    CodePages::Function c = pages.Begin();
    EmitAddConstant(c, 3);
    pages.Finish(c);
    EXPECT_NE(pages.CurrentPage(), first);
    EXPECT_EQ(first->refCount, 2); // a and b only

    EXPECT_EQ(reinterpret_cast<UnaryFunction>(a.entry)(10), 11);
    EXPECT_EQ(reinterpret_cast<UnaryFunction>(b.entry)(10), 12);
    EXPECT_EQ(reinterpret_cast<UnaryFunction>(c.entry)(10), 13);

    // The first page goes back to the system with its last function.
    std::uint8_t* const firstBase = first->base;
    pages.Release(a.entry);
    EXPECT_TRUE(Mapped(firstBase));
    pages.Release(b.entry);
    EXPECT_FALSE(Mapped(firstBase));
    pages.Release(c.entry);
}

TEST(CodePages, ReleasingAFunctionOfTheCurrentPageRetiresThePage)
{
    CodePages pages(Hint(), 4096);
    CodePages::Function a = pages.Begin();
    EmitAddConstant(a, 1);
    pages.Finish(a);
    std::uint8_t* const base = pages.CurrentPage()->base;
    pages.Release(a.entry);
    EXPECT_EQ(pages.CurrentPage(), nullptr);
    EXPECT_FALSE(Mapped(base));
    CodePages::Function b = pages.Begin();
    ASSERT_NE(pages.CurrentPage(), nullptr);
    EmitAddConstant(b, 5);
    pages.Finish(b);
    EXPECT_EQ(reinterpret_cast<UnaryFunction>(b.entry)(1), 6);
    pages.Release(b.entry);
}

TEST(CodePages, AFunctionOutgrowingItsPageContinuesOnANewOne)
{
    CodePages pages(Hint(), 4096);
    CodePages::Function f = pages.Begin();
    CodeWriter& w = *f.writer;
    ExecutablePage* const first = pages.CurrentPage();
    w.Cmp(w.Reg(rdi, 64), 0);
    std::uint8_t* zero = w.PrepareLongJump(IfEqual);
    w.Xor(w.Reg(rax), w.Reg(rax));
    // Steps of "add rax,1" with room checks, enough for three pages.
    for (int i = 0; i < 3000; ++i) {
        pages.EnsureCodeRoom(f, 64);
        pages.CheckPageExceeded(f);
        w.Add(w.Reg(rax, 64), 1);
    }
    w.Ret();
    w.ResolveLongJump(zero);
    w.MovImmediate(w.Reg(rax), 77);
    w.Ret();
    pages.Finish(f);
    EXPECT_GE(pages.PagesOf(f.entry), 3u);
    EXPECT_NE(pages.CurrentPage(), first);
    EXPECT_LE(first->used, first->size);

    auto run = reinterpret_cast<UnaryFunction>(f.entry);
    EXPECT_EQ(run(1), 3000);
    EXPECT_EQ(run(0), 77);

    std::uint8_t* const firstBase = first->base;
    std::uint8_t* const lastBase = pages.CurrentPage()->base;
    pages.Release(f.entry);
    EXPECT_EQ(pages.CurrentPage(), nullptr);
    EXPECT_FALSE(Mapped(firstBase));
    EXPECT_FALSE(Mapped(lastBase));
}

TEST(CodePages, ReleaseDropsTheFunctionsTables)
{
    CodePages pages(Hint(), 4096);
    CodePages::Function f = pages.Begin();
    pages.AddTable(f.entry, std::make_unique<void*[]>(8)); // a leak would show under LeakSanitizer
    EmitAddConstant(f, 1);
    pages.Finish(f);
    std::uint8_t* const base = pages.CurrentPage()->base;
    pages.Release(f.entry);
    EXPECT_FALSE(Mapped(base));
}

TEST(CodePages, RefusedPagesLeaveNothingBehind)
{
    CodePages pages(Hint(), 4096);
    CodePages::Function f = pages.Begin();
    ExecutablePage::SetRefuseForTesting(true);
    EXPECT_THROW(
        {
            for (int i = 0; i < 2000; ++i) {
                pages.EnsureCodeRoom(f, 64);
                f.writer->Add(f.writer->Reg(rax, 64), 1);
            }
        },
        AssemblerError);
    ExecutablePage::SetRefuseForTesting(false);
    EXPECT_EQ(pages.PagesOf(f.entry), 1u);
    std::uint8_t* const base = pages.CurrentPage()->base;
    pages.Release(f.entry);
    EXPECT_FALSE(Mapped(base));
    // The next function still gets a page.
    CodePages::Function g = pages.Begin();
    EmitAddConstant(g, 2);
    pages.Finish(g);
    EXPECT_EQ(reinterpret_cast<UnaryFunction>(g.entry)(1), 3);
    pages.Release(g.entry);
}

namespace {

// The protection of the mapping holding the address ("rw-", "---", ...).
std::string Protection(const void* address)
{
    const std::string line = Mapping(address);
    const auto space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1, 3);
}

} // namespace

// Code runs only from pages without a writable view: Seal closes every page written or patched
// since the last Seal, and a later function or patch opens a page again only until the next one.
TEST(CodePages, SealedPagesHaveNoWritableViewUntilWrittenAgain)
{
    CodePages pages(Hint(), 4096);
    CodePages::Function a = pages.Begin();
    EmitAddConstant(a, 1);
    pages.Finish(a);
    ExecutablePage* const page = pages.CurrentPage();
    EXPECT_EQ(Protection(page->WriteView()), "rw-");
    pages.Seal();
    EXPECT_EQ(Protection(page->WriteView()), "---");
    EXPECT_EQ(reinterpret_cast<UnaryFunction>(a.entry)(10), 11);

    // A patch in the sealed page: written through, sealed again.
    std::uint8_t* const slot = a.writer->cursor + 8;
    pages.Patch(slot, 0x1122334455667788ull);
    EXPECT_EQ(Protection(page->WriteView()), "rw-");
    pages.Seal();
    EXPECT_EQ(Protection(page->WriteView()), "---");
    std::uint64_t patched = 0;
    std::memcpy(&patched, slot, sizeof patched);
    EXPECT_EQ(patched, 0x1122334455667788ull);

    // The next function in the same page, and one that outgrows it onto a second page.
    CodePages::Function b = pages.Begin();
    EXPECT_EQ(pages.CurrentPage(), page);
    EmitAddConstant(b, 2);
    for (int i = 0; i < 5000; ++i) {
        pages.EnsureCodeRoom(b, 64);
        b.writer->Byte(0x90);
    }
    EmitAddConstant(b, 2);
    pages.Finish(b);
    ExecutablePage* const second = pages.CurrentPage();
    ASSERT_NE(second, page);
    EXPECT_EQ(Protection(second->WriteView()), "rw-");
    pages.Seal();
    EXPECT_EQ(Protection(page->WriteView()), "---");
    EXPECT_EQ(Protection(second->WriteView()), "---");
    EXPECT_EQ(reinterpret_cast<UnaryFunction>(b.entry)(10), 12);
    EXPECT_EQ(reinterpret_cast<UnaryFunction>(a.entry)(10), 11);
    pages.Release(a.entry);
    pages.Release(b.entry);
}
