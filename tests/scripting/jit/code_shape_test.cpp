// The machine code of compiled scripts, read back with the system disassembler: runs of pushes,
// value copies, loops, switches, fused comparisons and checks keep the shapes that make them cheap.

#include "jit_test_support.h"
#include "script_differential.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace Orlo::ScriptJit::Testing {
namespace {

const char* const kShapes = R"(
int three(Native@ h, int v, int c) { return v + c; }
int callThree(int v) { Native@ n = getNative(); return three(n, v, 5); }
W1 g1a, g1b; W2 g2a, g2b; Vec3 g3a, g3b; W4 g4a, g4b; W10 g10a, g10b; Big g33a, g33b;
void copy1() { g1a = g1b; }
void copy2() { g2a = g2b; }
void copy3() { g3a = g3b; }
void copy4() { g4a = g4b; }
void copy10() { g10a = g10b; }
void copy33() { g33a = g33b; }
void spin() { for (;;) {} }
int sw(int x) { switch (x) { case 0: return 1; case 1: return 2; case 2: return 3; case 3: return 4; } return 0; }
int cached(int a, int b) { return (a + 5) + b; }
double chain(double a, double b) { return (a * b + b) * b; }
int count(int n) { int s = 0; for (int i = 0; i < n; i++) s += i; return s; }
int native(int a) { return addInts(a, 1); }
int counted() { Counted@ a = keptCounted(); Counted@ b = nullCounted(); return a.refs() + (b is null ? 10 : 0); }
class Link { int v; Link@ next; }
int linked(Link@ l) { return l.next.v; }
int copied(int a) { int x = addInts(a, 1); int y = x; int z = addInts(y, x); return z; }
int mixLoop() { int s = 0; for (int i = 0; i < 1000; i++) { s += i ^ (s >> 3); } return s; }
double poly(double x) { return ((0.5 * x - 1.25) * x + 2.0) * x - 3.5; }
int sameConsts(int x) { int a = 5, b = 5, c = 5; return a + b + c + x; }
class Holder { int v = 3; int w; }
int readRef(Holder@ h) { return addInts(h.v, h.w); }
)";

// The instructions of a function's compiled body, from its first resume point on.
struct Body
{
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> lines;

    std::size_t Count(const std::string& text) const
    {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    // Index of the first line at or after from holding text, lines.size() when none.
    std::size_t Find(const std::string& text, std::size_t from = 0) const
    {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return i;
        return lines.size();
    }
};

std::vector<asEBCInstr> Instructions(asIScriptFunction* f)
{
    std::vector<asEBCInstr> ops;
    asUINT length = 0;
    asDWORD* bc = f->GetByteCode(&length);
    for (asUINT at = 0; at < length; at += asBCTypeSize[asBCInfo[*reinterpret_cast<asBYTE*>(bc + at)].type])
        ops.push_back(static_cast<asEBCInstr>(*reinterpret_cast<asBYTE*>(bc + at)));
    return ops;
}

// Whether the function's bytecode holds these instructions one after the other.
bool HasRun(ScriptEngine& engine, const char* name, std::initializer_list<asEBCInstr> run)
{
    const auto ops = Instructions(engine.engine->GetModule("m")->GetFunctionByName(name));
    return std::search(ops.begin(), ops.end(), run.begin(), run.end()) != ops.end();
}

class CodeShape : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::access(kObjdump, X_OK) != 0)
            GTEST_SKIP() << "objdump is not installed";
    }

    static Body Code(ScriptEngine& engine, const char* name, std::size_t bytes = 400)
    {
        asIScriptFunction* f = engine.engine->GetModule("m")->GetFunctionByName(name);
        EXPECT_NE(f, nullptr);
        Body body;
        if (f == nullptr)
            return body;
        asUINT length = 0;
        asDWORD* bc = f->GetByteCode(&length);
        EXPECT_EQ(*reinterpret_cast<asBYTE*>(bc), asBC_JitEntry);
        const auto* code = *reinterpret_cast<const std::uint8_t* const*>(bc + 1);
        EXPECT_NE(code, nullptr);
        if (code == nullptr)
            return body;
        body.bytes.assign(code, code + bytes);
        // Up to the entry of the function placed after it (its first push), if the bytes reach it.
        for (const auto& [offset, decoded] : Disassemble(body.bytes)) {
            if (decoded.second.find("push   r13") == 0)
                break;
            body.lines.push_back(decoded.second);
        }
        return body;
    }
};

TEST_F(CodeShape, PushRunReservesOnceAndFillsFromTheTop)
{
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    ASSERT_TRUE(HasRun(engine, "callThree", {asBC_PshC4, asBC_PshV4, asBC_PshVPtr}));
    const Body body = Code(engine, "callThree");
    const std::size_t reserve = body.Find("sub    r13,0x10");
    ASSERT_LT(reserve, body.lines.size());
    const std::size_t first = body.Find("mov    DWORD PTR [r13+0xc],0x5", reserve);
    const std::size_t second = body.Find("mov    DWORD PTR [r13+0x8],eax", first);
    const std::size_t third = body.Find("mov    QWORD PTR [r13+0x0],rax", second);
    EXPECT_LT(third, body.lines.size());
    for (std::size_t i = reserve + 1; i < third; ++i)
        EXPECT_EQ(body.lines[i].find("r13,"), std::string::npos) << body.lines[i];
}

TEST_F(CodeShape, ValueCopiesMoveWordsInline)
{
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    struct Case
    {
        const char* function;
        std::size_t dwordMoves, qwordMoves, loops;
        bool callsMemcpy;
    };
    const Case cases[] = {
        {"copy1", 0, 0, 0, false}, {"copy2", 0, 0, 0, false},  {"copy3", 3, 0, 0, false},
        {"copy4", 0, 2, 0, false}, {"copy10", 0, 1, 1, false}, {"copy33", 0, 0, 0, true},
    };
    char memcpyAddress[32];
    std::snprintf(memcpyAddress, sizeof memcpyAddress, "0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&std::memcpy)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const Body body = Code(engine, c.function);
        EXPECT_EQ(body.Count("movs   DWORD PTR es:[rdi]"), c.dwordMoves);
        EXPECT_EQ(body.Count("movs   QWORD PTR es:[rdi]"), c.qwordMoves);
        EXPECT_EQ(body.Count("loop "), c.loops);
        EXPECT_EQ(body.Count(memcpyAddress) > 0, c.callsMemcpy);
    }
    EXPECT_LT(Code(engine, "copy1").Find("mov    ecx,DWORD PTR [rsi]"), Code(engine, "copy1").lines.size());
    EXPECT_LT(Code(engine, "copy2").Find("mov    rcx,QWORD PTR [rsi]"), Code(engine, "copy2").lines.size());
}

TEST_F(CodeShape, EmptyEndlessLoopIsAJumpToItself)
{
    ScriptEngine engine(true, NoSuspendChecks);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    const Body body = Code(engine, "spin", 64);
    const std::uint8_t self[] = {0xEB, 0xFE};
    EXPECT_NE(std::search(body.bytes.begin(), body.bytes.end(), std::begin(self), std::end(self)),
              body.bytes.end());
}

TEST_F(CodeShape, SwitchOfFourCasesIsOneIndirectJumpThroughAFourEntryTable)
{
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    const auto ops = Instructions(engine.engine->GetModule("m")->GetFunctionByName("sw"));
    const auto jmpp = std::find(ops.begin(), ops.end(), asBC_JMPP);
    ASSERT_NE(jmpp, ops.end());
    EXPECT_EQ(std::count(jmpp + 1, jmpp + 5, asBC_JMP), 4);
    const Body body = Code(engine, "sw");
    const std::size_t bound = body.Find("cmp    eax,0x4");
    ASSERT_LT(bound, body.lines.size());
    ASSERT_LT(bound + 4, body.lines.size());
    EXPECT_NE(body.lines[bound + 4].find("jmp rcx"), std::string::npos) << body.lines[bound + 4];
}

TEST_F(CodeShape, ComparisonAndBranchFuseAndChecksStayOutOfLine)
{
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    const Body body = Code(engine, "count");
    // The loop's test: one compare and one conditional jump, no result built in the value register.
    const std::size_t compare = body.Find("cmp    eax,DWORD PTR [r12");
    ASSERT_LT(compare + 1, body.lines.size());
    EXPECT_EQ(body.lines[compare + 1][0], 'j') << body.lines[compare + 1];
    EXPECT_EQ(body.Count("cmov"), 0u);
    // Also when the loop's body is shifts and bit operations (they leave the value register alone).
    EXPECT_EQ(Code(engine, "mixLoop").Count("cmov"), 0u);
    // The suspend check: one compare in memory and a jump taken only to leave.
    const std::size_t suspend = body.Find("cmp    BYTE PTR [rbp+0x30],0x0");
    ASSERT_LT(suspend + 1, body.lines.size());
    EXPECT_EQ(body.lines[suspend + 1].find("jne"), 0u) << body.lines[suspend + 1];
}

TEST_F(CodeShape, StoredVariableIsNotReloadedByTheNextInstruction)
{
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    ASSERT_TRUE(HasRun(engine, "cached", {asBC_ADDIi, asBC_ADDi}));
    const Body body = Code(engine, "cached");
    const std::size_t add = body.Find("add    eax,DWORD PTR [r12");
    ASSERT_LT(add, body.lines.size());
    ASSERT_GT(add, 0u);
    // The immediate addition's store, then straight on with eax.
    EXPECT_EQ(body.lines[add - 1].find("mov    DWORD PTR [r12"), 0u) << body.lines[add - 1];
    // The same for a double kept in xmm0 along a chain of operations.
    const Body doubles = Code(engine, "chain");
    const std::size_t sum = doubles.Find("addsd  xmm0,QWORD PTR [r12");
    ASSERT_LT(sum, doubles.lines.size());
    ASSERT_GT(sum, 0u);
    EXPECT_EQ(doubles.lines[sum - 1].find("movsd  QWORD PTR [r12"), 0u) << doubles.lines[sum - 1];
}

TEST_F(CodeShape, DirectCallIsMarkedWhereExceptionsAreCaught)
{
    // The unwinder resumes a compiled frame only at a call so marked: a tagged no-op right after it.
    ScriptEngine engine(true, 0, true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    const Body body = Code(engine, "native");
    ASSERT_EQ(body.Count("0x4f4a4954"), 1u);
    const std::size_t marker = body.Find("0x4f4a4954");
    ASSERT_GT(marker, 0u);
    EXPECT_EQ(body.lines[marker].find("nop"), 0u) << body.lines[marker];
    EXPECT_EQ(body.lines[marker - 1].find("call"), 0u) << body.lines[marker - 1];
    // Through the engine: no marker.
    ScriptEngine viaEngine(true);
    ASSERT_GE(viaEngine.Build("m", kShapes), 0);
    EXPECT_EQ(Code(viaEngine, "native").Count("0x4f4a4954"), 0u);
}

TEST_F(CodeShape, AnAutoHandleReturnIsCalledDirectlyAndTakesItsReference)
{
    // Both "@+" functions are called directly (with refs(), three direct calls), and each
    // non-null handle holds its own reference.
    ScriptEngine engine(true, 0, true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    EXPECT_EQ(Code(engine, "counted", 900).Count("0x4f4a4954"), 3u);
    const int before = ScriptEngine::CountedRefs();
    const ScriptRun run = engine.Run("m", "int counted()");
    EXPECT_EQ(run.state, asEXECUTION_FINISHED);
    EXPECT_EQ(static_cast<int>(run.bits), before + 1 + 10); // the script's handle, null seen as null
    EXPECT_EQ(ScriptEngine::CountedRefs(), before);          // released again
}

TEST_F(CodeShape, FieldPointerIsReadThroughTheObjectAtOnce)
{
    // A handle member of an object: one null test and one load through the object, no address
    // stored on the stack and read back.
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    ASSERT_TRUE(HasRun(engine, "linked", {asBC_ADDSi, asBC_RDSPtr}));
    const Body body = Code(engine, "linked");
    const std::size_t load = body.Find("mov    rax,QWORD PTR [rax+0x");
    ASSERT_LT(load + 1, body.lines.size());
    ASSERT_GT(load, 1u);
    EXPECT_EQ(body.lines[load + 1].find("mov    QWORD PTR [r13+0x0],rax"), 0u) << body.lines[load + 1];
    EXPECT_EQ(body.lines[load - 1].find("je"), 0u) << body.lines[load - 1];
    EXPECT_EQ(body.lines[load - 2].find("and    rax,rax"), 0u) << body.lines[load - 2];
}

TEST_F(CodeShape, ResultCopiedOnIsStoredTwiceFromTheValueRegister)
{
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    ASSERT_TRUE(HasRun(engine, "copied", {asBC_CpyRtoV4, asBC_CpyVtoV4}));
    const Body body = Code(engine, "copied", 900);
    const std::size_t first = body.Find(",ebx");
    ASSERT_LT(first + 1, body.lines.size());
    EXPECT_EQ(body.lines[first].find("mov    DWORD PTR [r12"), 0u) << body.lines[first];
    EXPECT_EQ(body.lines[first + 1].find("mov    DWORD PTR [r12"), 0u) << body.lines[first + 1];
    EXPECT_NE(body.lines[first + 1].find(",ebx"), std::string::npos) << body.lines[first + 1];
}

TEST_F(CodeShape, SameConstantInSeveralVariablesIsLoadedOnce)
{
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    ASSERT_TRUE(HasRun(engine, "sameConsts", {asBC_SetV4, asBC_SetV4, asBC_SetV4}));
    const Body body = Code(engine, "sameConsts");
    const std::size_t load = body.Find("mov    eax,0x5");
    ASSERT_LT(load + 3, body.lines.size());
    for (std::size_t i = load + 1; i <= load + 3; ++i)
        EXPECT_EQ(body.lines[i].find("mov    DWORD PTR [r12-0x"), 0u) << body.lines[i];
    for (std::size_t i = load + 1; i <= load + 3; ++i)
        EXPECT_NE(body.lines[i].find("],eax"), std::string::npos) << body.lines[i];
}

TEST_F(CodeShape, ValueReadThroughAReferenceIsPushedFromTheRegister)
{
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    ASSERT_TRUE(HasRun(engine, "readRef", {asBC_RDR4, asBC_PshV4}));
    const Body body = Code(engine, "readRef", 600);
    const std::size_t read = body.Find("mov    eax,DWORD PTR [rbx]");
    ASSERT_LT(read + 3, body.lines.size());
    EXPECT_EQ(body.lines[read + 1].find("mov    DWORD PTR [r12-0x"), 0u) << body.lines[read + 1];
    // The push stores eax as it is (the object pointer of the second read comes after it).
    EXPECT_EQ(body.lines[read + 2].find("sub    r13,0x4"), 0u) << body.lines[read + 2];
    EXPECT_EQ(body.lines[read + 3].find("mov    DWORD PTR [r13+0x0],eax"), 0u) << body.lines[read + 3];
}

TEST_F(CodeShape, PushedObjectPointerIsNotReadBackForItsField)
{
    // A handle member of an object in a variable: the pointer is pushed from rax, tested and
    // read through without a load from the stack.
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    ASSERT_TRUE(HasRun(engine, "linked", {asBC_PshVPtr, asBC_ADDSi, asBC_RDSPtr, asBC_ADDSi}));
    const Body body = Code(engine, "linked");
    const std::size_t push = body.Find("mov    QWORD PTR [r13+0x0],rax");
    ASSERT_LT(push + 3, body.lines.size());
    EXPECT_EQ(body.lines[push + 1].find("and    rax,rax"), 0u) << body.lines[push + 1];
    EXPECT_EQ(body.lines[push + 2].find("je"), 0u) << body.lines[push + 2];
    EXPECT_EQ(body.lines[push + 3].find("mov    rax,QWORD PTR [rax+0x"), 0u) << body.lines[push + 3];
    EXPECT_EQ(body.Count("mov    rax,QWORD PTR [r13+0x0]"), 0u);
}

TEST_F(CodeShape, DoubleConstantsReachTheirOperationInARegister)
{
    // Each constant of a polynomial goes from rax into the operation; the running value stays in
    // xmm0 from one operation to the next (no reload of what was just stored).
    ScriptEngine engine(true);
    ASSERT_GE(engine.Build("m", kShapes), 0);
    ASSERT_TRUE(HasRun(engine, "poly", {asBC_SetV8, asBC_MULd}));
    const Body body = Code(engine, "poly");
    EXPECT_EQ(body.Count("movq   xmm0,rax"), 1u);
    EXPECT_EQ(body.Count("movq   xmm1,rax"), 3u);
    EXPECT_EQ(body.Count("movsd  xmm0,QWORD PTR"), 0u);
}

TEST_F(CodeShape, FreeWithoutStateSaveLeavesTheStateOutOfPlainFrees)
{
    // A value passed by value lives on the heap and the callee frees it; Vec3 has no destructor.
    const char* const script = "void take(Vec3 v) {}";
    ScriptEngine saving(true), light(true, FreeWithoutStateSave);
    ASSERT_GE(saving.Build("m", script), 0);
    ASSERT_GE(light.Build("m", script), 0);
    ASSERT_TRUE(HasRun(saving, "take", {asBC_FREE}));
    // The stack pointer's store into the register record, part of every saved state.
    const char* const store = "mov    QWORD PTR [rbp+0x10],r13";
    const std::size_t saved = Code(saving, "take").Count(store);
    ASSERT_GE(saved, 1u);
    EXPECT_EQ(Code(light, "take").Count(store), saved - 1);
}

} // namespace
} // namespace Orlo::ScriptJit::Testing
