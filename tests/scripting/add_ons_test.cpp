#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "core/work_clock.h"
#include "scripting/libraries/script_memory.h"
#include "tests/scripting/script_test_support.h"

using namespace Orlo::AngelScriptEngine;
using ScriptTest::CEngineFixture;

namespace {

struct SAddOnCase
{
    const char* code;
    const char* expected;
};

void RunAddOnCases(CEngineFixture& f, std::initializer_list<SAddOnCase> cases)
{
    for (const SAddOnCase& c : cases) {
        f.log.Clear();
        EXPECT_EQ(f.Text(c.code), c.expected)
            << c.code << (f.Messages(0).empty() ? "" : f.Messages(0).front());
    }
}

std::string& AddOnGlobalString(CEngineFixture& f, const char* name)
{
    AngelScript::asIScriptModule* module = f.engine.GetModule();
    return *static_cast<std::string*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
}

} // namespace

TEST(ScriptAddOns, SplitAndJoinKeepTheParts)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    // An empty delimiter once added empty parts until the memory ran out.
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{4} << 20);
    CEngineFixture f;
    RunAddOnCases(
        f, {
               {"return join(\"A|B||D\".split(\"|\"), \",\");", "A,B,,D"},
               {"return \"\" + \"\".split(\"|\").length();", "1"},
               {"return join(\"|\".split(\"|\"), \",\");", ","},
               {"return join(\"a--b--\".split(\"--\"), \",\");", "a,b,"},
               {"return join(\"aaaaa\".split(\"aa\"), \",\");", ",,a"},
               {"return join(\"abc\".split(\"x\"), \",\");", "abc"},
               {"return join(\"abc\".split(\"\"), \",\");", "abc"},
               {"array<string> none; return join(none, \",\") + \".\";", "."},
               {"string s; for (int i = 0; i < 20000; i++) s += formatInt(i) + \"<>\";"
                "array<string>@ p = s.split(\"<>\"); string bad;"
                "for (int i = 0; i < 20000; i++) if (p[i] != formatInt(i)) bad += formatInt(i) + \" \";"
                "return p.length() + \" \" + p[20000].length() + \" \" + (join(p, \"<>\") == s) + bad;",
                "20001 0 true"},
           });
}

// Arrays keep room to grow into: whatever way they grow and shrink, they hold what was put in.
TEST(ScriptAddOns, ArraysKeepTheirContentsAsTheyGrow)
{
    CEngineFixture f;
    RunAddOnCases(
        f, {
               {"array<int> a; for (int i = 0; i < 100000; i++) a.insertLast(i); int bad = 0;"
                "for (int i = 0; i < 100000; i++) if (a[i] != i) bad++; return a.length() + \" \" + bad;",
                "100000 0"},
               {"array<string> a; for (int i = 0; i < 1000; i++) { a.resize(a.length() + 1); a[i] = "
                "formatInt(i); }"
                "a.insertAt(0, \"x\"); a.insertAt(500, \"y\"); a.removeAt(1); a.removeRange(10, 980);"
                "a.resize(14); a.insertLast(\"z\"); return join(a, \",\");",
                "x,1,2,3,4,5,6,7,8,9,989,990,991,992,z"},
               {"array<int> a = {1, 2, 3}; a.insertAt(1, a); a.reserve(100); a.insertLast(9);"
                "array<int> b = a; b.resize(2); b.resize(4); string s;"
                "for (uint i = 0; i < a.length(); i++) s += a[i]; s += \" \";"
                "for (uint i = 0; i < b.length(); i++) s += b[i]; return s + \" \" + (a == b);",
                "1123239 1100 false"},
           });
}

// The sorts end and keep every element whatever the comparison answers, and order 64-bit values
// whole (they were ordered by their low half).
TEST(ScriptAddOns, SortsOrderWhateverTheComparisonAnswers)
{
    CEngineFixture f;
    ASSERT_TRUE(
        f.Build("array<int> shrunk = {5, 4, 3, 2, 1};"
                "bool less(const int &in a, const int &in b) { return a < b; }"
                "bool always(const int &in a, const int &in b) { return true; }"
                "bool shrinking(const int &in a, const int &in b) { shrunk.resize(1); return a < b; }"
                "class C { int v; C(int x) { v = x; } int opCmp(const C &in o) const { return 1; } }"
                "string show(const array<int> &in a) { string s; for (uint i = 0; i < a.length(); i++)"
                " s += (i > 0 ? \",\" : \"\") + a[i]; return s; }"));
    RunAddOnCases(
        f, {
               {"array<int> a = {3, 1, 2, 5, 4, 0}; a.sortAsc(); return show(a);", "0,1,2,3,4,5"},
               {"array<int> a = {3, 1, 2, 5, 4, 0}; a.sortDesc(); return show(a);", "5,4,3,2,1,0"},
               {"array<int> a = {9, 3, 1, 2, 8}; a.sortAsc(1, 3); return show(a);", "9,1,2,3,8"},
               {"array<int64> a = {8589934592, 2, 4294967297, 1}; a.sortAsc(); string s;"
                "for (uint i = 0; i < a.length(); i++) s += a[i] + \" \"; return s;",
                "1 2 4294967297 8589934592 "},
               {"array<uint64> a = {18446744073709551615, 4294967296, 3}; a.sortDesc(); string s;"
                "for (uint i = 0; i < a.length(); i++) s += a[i] + \" \"; return s;",
                "18446744073709551615 4294967296 3 "},
               {"double nan = parseFloat(\"nan\"); array<double> a = {2, nan, 1, nan, 3}; a.sortAsc(); int "
                "nans = 0;"
                "for (uint i = 0; i < a.length(); i++) if (a[i] != a[i]) nans++; return a.length() + \" \" + "
                "nans;",
                "5 2"},
               {"array<string> a = {\"pear\", \"apple\", \"fig\"}; a.sortAsc(); return join(a, \",\");",
                "apple,fig,pear"},
               {"array<int> a = {4, 2, 5, 1, 3}; a.sort(less); return show(a);", "1,2,3,4,5"},
               {"array<int> a = {4, 2, 5, 1, 3, 2}; a.sort(always); a.sortAsc(); return show(a);",
                "1,2,2,3,4,5"},
               {"array<C@> a; for (int i = 0; i < 200; i++) if (i % 3 == 0) a.insertLast(null); else "
                "a.insertLast(C(i));"
                "a.sortAsc();"
                "int sum = 0; for (uint i = 0; i < a.length(); i++) if (a[i] !is null) sum += a[i].v;"
                "return a.length() + \" \" + sum;",
                "200 13267"},
               {"shrunk.sort(shrinking); return show(shrunk);", "5"},
           });
}

// The searches answer as the C++ library's do, at every start, for texts and strings that nearly
// match everywhere (the longer ones are searched by another method).
// The calls that grow with what a script hands them ask the skin's clock as they go: one sort of
// millions of elements held the GUI thread for half a minute, past every check. Over the turn's
// limit the call ends where it is, the run is aborted (a script's catch does not hold it) with its
// line in the log, and the clock stops the skin naming the call; the same calls on a few elements
// finish in the turn.
TEST(ScriptAddOns, LibraryCallsStopOnTheTurnsClock)
{
    using Orlo::Core::CWorkClock;
    using Orlo::Core::CWorkTurn;
    ScriptTest::CScriptTimeLimitScope generous(120);
    const char* const kScript = R"(
array<int> numbers;
array<string> words;
void make(uint n)
{
    numbers.resize(n); words.resize(n);
    for (uint i = 0; i < n; i++) { numbers[i] = int(n - i); words[i] = "w" + (i % 7); }
}
bool sorted()
{
    for (uint i = 1; i < numbers.length(); i++)
        if (numbers[i - 1] > numbers[i]) return false;
    return true;
}
)";
    struct SCallCase
    {
        const char* call;
        const char* done; // what the call gives on a few elements
    };
    const SCallCase cases[] = {
        {R"(numbers.sortAsc(); return sorted() ? "sorted" : "not";)", "sorted"},
        {R"(numbers.sortDesc(); numbers.reverse(); return sorted() ? "sorted" : "not";)", "sorted"},
        {R"(return "" + words.find("absent");)", "-1"},
        {R"(try { return "" + join(words, ",").length(); } catch { return "caught"; })", "17"},
        {R"(return "" + join(words, ",").split("w3").length();)", "2"},
    };
    for (const SCallCase& c : cases) {
        SCOPED_TRACE(c.call);
        // The call on elements made outside any turn, in a turn of 10 ms: on millions the turn
        // ends inside the call, on a few the call is done.
        for (const unsigned elements : {500000u, 6u}) {
            CEngineFixture f;
            ASSERT_TRUE(f.Build(kScript));
            ASSERT_EQ(f.Text("make(" + std::to_string(elements) + R"(); return "made";)"), "made");
            CWorkClock clock;
            clock.SetLimitFactor(0.04);
            std::string overrun;
            clock.SetStopHandler([&](const std::string& what) { overrun = what; });
            std::string result;
            {
                const CWorkTurn turn(&clock);
                result = f.Text(c.call);
            }
            // Told as the turn's cut, not as the engine's own limit of seconds the run never reached.
            bool told = false;
            for (const std::string& text : f.Messages(0))
                told = told ||
                       (text.find("Script aborted: the skin's call into it ran past its work clock's limit") !=
                            std::string::npos &&
                        text.find("time limit of") == std::string::npos);
            if (elements > 6) {
                EXPECT_EQ(result, "<failed>");
                EXPECT_TRUE(clock.IsStopped());
                EXPECT_EQ(overrun, "a script's library call");
                EXPECT_TRUE(told);
            } else {
                EXPECT_EQ(result, c.done);
                EXPECT_FALSE(clock.IsStopped());
                EXPECT_FALSE(told);
            }
        }
    }
}

TEST(ScriptAddOns, SearchesAnswerAsTheLibrarysDo)
{
    CEngineFixture f;
    ASSERT_TRUE(f.Build(
        "string text; string sub;"
        "string all(int start) { return text.findFirst(sub, start) + \" \" + text.findLast(sub, start)"
        " + \" \" + text.findFirstOf(sub, start) + \" \" + text.findLastOf(sub, start)"
        " + \" \" + text.findFirstNotOf(sub, start) + \" \" + text.findLastNotOf(sub, start); }"));
    std::mt19937 random(7);
    const auto make = [&random](size_t length, const char* letters) {
        std::string s;
        for (size_t i = 0; i < length; ++i)
            s += letters[random() % 2];
        return s;
    };
    for (int round = 0; round < 60; ++round) {
        std::string text = round % 3 == 0 ? std::string(90, 'a') : make(40 + random() % 60, "ab");
        std::string sub = round % 4 == 0 ? std::string() : text.substr(random() % 30, random() % 25);
        if (round % 5 == 1 && !sub.empty())
            sub.back() = sub.back() == 'a' ? 'b' : 'a';
        if (round % 7 == 2)
            sub = make(20, "bc");
        AddOnGlobalString(f, "text") = text;
        AddOnGlobalString(f, "sub") = sub;
        const size_t n = text.size();
        for (long start : {0L, 1L, 17L, static_cast<long>(n / 2), static_cast<long>(n) - 1,
                           static_cast<long>(n), static_cast<long>(n) + 3, -1L}) {
            const size_t from = start < 0 ? std::string::npos : static_cast<size_t>(start);
            const auto at = [](size_t p) { return std::to_string(static_cast<int>(p)); };
            const std::string expected =
                at(start < 0 ? std::string::npos : text.find(sub, from)) + " " + at(text.rfind(sub, from)) +
                " " + at(start < 0 ? std::string::npos : text.find_first_of(sub, from)) + " " +
                at(text.find_last_of(sub, from)) + " " +
                at(start < 0 ? std::string::npos : text.find_first_not_of(sub, from)) + " " +
                at(text.find_last_not_of(sub, from));
            EXPECT_EQ(f.Text("return all(" + std::to_string(start) + ");"), expected)
                << "text " << text << " sub " << sub << " start " << start;
        }
    }
}

// Room to grow into is taken only while the budget has it: an array that grows one by one past
// a third of the budget (its old buffer and a doubled one would not fit) is not refused for room
// it would not use.
TEST(ScriptAddOns, ArraysTakeRoomToGrowOnlyWithinTheBudget)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{6} << 20);
    CEngineFixture f;
    EXPECT_EQ(
        f.Text("array<int8> a; for (int i = 0; i < 2097252; i++) a.insertLast(1); return \"\" + a.length();"),
        "2097252");
    EXPECT_TRUE(f.Messages(0).empty()) << testing::PrintToString(f.Messages(0));
    const CScriptMemoryBudget* charged = GetEngineMemoryBudget(f.engine.GetEngine());
    ASSERT_NE(charged, nullptr);
    EXPECT_FALSE(charged->IsSpent());
}

// The compiler recurses for every nested expression: text nested thousands deep is refused as a
// syntax error instead of overflowing the stack (5,000 parentheses did), and a few hundred compile.
TEST(ScriptAddOns, DeeplyNestedScriptsAreRefused)
{
    const auto nested = [](const std::string& open, const std::string& inner, const std::string& close,
                           int n) {
        std::string text;
        for (int i = 0; i < n; i++)
            text += open;
        text += inner;
        for (int i = 0; i < n; i++)
            text += close;
        return text;
    };
    const struct
    {
        std::string code;
        bool builds;
    } cases[] = {
        {"int x = " + nested("(", "1", ")", 300) + ";", true},
        {"int x = " + nested("(", "1", ")", 5000) + ";", false},
        {"void f() " + nested("{", "", "}", 300), true},
        {"void f() " + nested("{", "", "}", 20000), false},
        {"void f() { " + nested("if (true) ", ";", "", 20000) + " }", false},
        {"array<int> a = " + nested("{", "1", "}", 20000) + ";", false},
        {nested("array<", "int", ">", 5000) + " a;", false},
        {nested("namespace n { ", "", "}", 20000), false},
        // Nestings whose compile walked every outer level at each level
        {"int f(bool b) { return " + nested("b ? ", "1", " : 2", 400) + "; }", true},
        {"int f() { array<int> a = {0}; return " + nested("a[", "0", "]", 400) + "; }", true},
        {nested("namespace n { ", "int v = 1;", "}", 400), true},
        {"funcdef int F(); void f() { F@ f = " +
             nested("function() { F@ g = ", "null;", " return 1; };", 300) + " }",
         true},
    };
    for (const auto& c : cases) {
        CEngineFixture f;
        EXPECT_EQ(f.Build(c.code), c.builds) << c.code.substr(0, 40);
    }
}

// A message longer than the engine's first buffer of 1,024 characters is printed whole: the
// second print read the arguments the first had used up, and a long declaration crashed the build.
TEST(ScriptAddOns, LongDeclarationsAreReportedWhole)
{
    const std::string name(3000, 'f');
    CEngineFixture f;
    EXPECT_FALSE(f.Build("void " + name + "() { int x = undefined; }"));
    bool named = false;
    for (const auto& entry : f.log.GetEntries())
        named = named || std::string(entry.text.GetString()).find("void " + name + "()") != std::string::npos;
    EXPECT_TRUE(named);
}

namespace {

// Chains of objects the garbage collector holds: dictionaries, and script objects holding
// array<N@>, linked newest to oldest or oldest to newest, open or closed into a ring.
const char* const kGarbageChains = R"(
class N { array<N@> next; }
dictionary@ dictionaries;
N@ nodes;
void makeDictionaries(uint n, bool forward, bool ring)
{
    dictionary@ first = dictionary(); dictionary@ d = first;
    for (uint i = 1; i < n; i++) {
        dictionary@ e = dictionary();
        if (forward) { d.set("next", @e); } else { e.set("next", @d); }
        @d = e;
    }
    if (ring) { if (forward) { d.set("next", @first); } else { first.set("next", @d); } }
    @dictionaries = forward ? first : d;
}
void makeNodes(uint n, bool forward, bool ring)
{
    N@ first = N(); N@ h = first;
    for (uint i = 1; i < n; i++) {
        N m;
        if (forward) { h.next.insertLast(m); } else { m.next.insertLast(h); }
        @h = m;
    }
    if (ring) { if (forward) { h.next.insertLast(first); } else { first.next.insertLast(h); } }
    @nodes = forward ? first : h;
}
)";

struct SGarbageCount
{
    AngelScript::asUINT held = 0;
    AngelScript::asUINT destroyed = 0;
};

SGarbageCount CollectGarbage(CEngineFixture& f)
{
    SGarbageCount count;
    f.engine.GetEngine()->GarbageCollect(AngelScript::asGC_FULL_CYCLE);
    AngelScript::asUINT detected = 0;
    f.engine.GetEngine()->GetGCStatistics(&count.held, &count.destroyed, &detected);
    count.destroyed += detected;
    return count;
}

} // namespace

// A chain of collected objects is freed in one go: the collector once freed one link per pass
// over all it held, and a chain of 100,000 dictionaries took minutes to let go of.
TEST(ScriptAddOns, ChainsOfCollectedObjectsAreFreed)
{
    ScriptTest::CScriptTimeLimitScope generous(120);
    constexpr unsigned kLinks = 100000;
    // Each link held by the next one made, as an open chain; each held by the one before, as a ring.
    for (const auto& [direction, ring] : {std::pair{"false", "false"}, std::pair{"true", "true"}}) {
        SCOPED_TRACE(std::string("forward ") + direction + ", ring " + ring);
        CEngineFixture f;
        ASSERT_TRUE(f.Build(kGarbageChains));
        const SGarbageCount before = CollectGarbage(f);
        const std::string make = std::string("makeDictionaries(") + std::to_string(kLinks) + ", " +
                                 direction + ", " + ring + "); makeNodes(" + std::to_string(kLinks) + ", " +
                                 direction + ", " + ring + "); return \"made\";";
        ASSERT_EQ(f.Text(make), "made");
        EXPECT_GE(CollectGarbage(f).held, before.held + 3 * kLinks);
        ASSERT_EQ(f.Text("@dictionaries = null; @nodes = null; return \"dropped\";"), "dropped");
        const SGarbageCount after = CollectGarbage(f);
        EXPECT_EQ(after.held, before.held);
        EXPECT_GE(after.destroyed, before.destroyed + 3 * kLinks);
        // Chains still held when the engine goes are freed with it (the leak checker sees the rest).
        ASSERT_EQ(f.Text(make), "made");
    }
}

namespace {

// A registered type the collector holds, counting how often the collector walks it.
struct SCountedNode
{
    static inline unsigned made = 0;
    static inline unsigned freed = 0;
    static inline unsigned walks = 0;
    int references = 1;
    bool gcFlag = false;
    SCountedNode* other = nullptr;

    static SCountedNode* Make()
    {
        auto* node = new SCountedNode;
        ++made;
        if (asIScriptContext* context = asGetActiveContext()) {
            AngelScript::asIScriptEngine* engine = context->GetEngine();
            engine->NotifyGarbageCollectorOfNewObject(node, engine->GetTypeInfoByName("counted"));
        }
        return node;
    }
    void AddRef()
    {
        gcFlag = false;
        ++references;
    }
    void Release()
    {
        gcFlag = false;
        if (--references == 0) {
            ReleaseOther();
            ++freed;
            delete this;
        }
    }
    void ReleaseOther()
    {
        if (SCountedNode* held = std::exchange(other, nullptr))
            held->Release();
    }
    // Takes the handle's reference.
    void Link(SCountedNode* node)
    {
        ReleaseOther();
        other = node;
    }
    int GetReferences() const { return references; }
    void SetGCFlag() { gcFlag = true; }
    bool GetGCFlag() const { return gcFlag; }
    void EnumReferences(AngelScript::asIScriptEngine* engine)
    {
        ++walks;
        if (other != nullptr)
            engine->GCEnumCallback(other);
    }
    void ReleaseReferences(AngelScript::asIScriptEngine*) { ReleaseOther(); }
};

void RegisterCountedNode(AngelScript::asIScriptEngine* engine)
{
    using namespace AngelScript;
    ASSERT_GE(engine->RegisterObjectType("counted", 0, asOBJ_REF | asOBJ_GC), 0);
    ASSERT_GE(engine->RegisterObjectBehaviour("counted", asBEHAVE_FACTORY, "counted@ f()",
                                              asFUNCTION(SCountedNode::Make), asCALL_CDECL),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("counted", asBEHAVE_ADDREF, "void f()",
                                              asMETHOD(SCountedNode, AddRef), asCALL_THISCALL),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("counted", asBEHAVE_RELEASE, "void f()",
                                              asMETHOD(SCountedNode, Release), asCALL_THISCALL),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("counted", asBEHAVE_GETREFCOUNT, "int f()",
                                              asMETHOD(SCountedNode, GetReferences), asCALL_THISCALL),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("counted", asBEHAVE_SETGCFLAG, "void f()",
                                              asMETHOD(SCountedNode, SetGCFlag), asCALL_THISCALL),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("counted", asBEHAVE_GETGCFLAG, "bool f()",
                                              asMETHOD(SCountedNode, GetGCFlag), asCALL_THISCALL),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("counted", asBEHAVE_ENUMREFS, "void f(int&in)",
                                              asMETHOD(SCountedNode, EnumReferences), asCALL_THISCALL),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("counted", asBEHAVE_RELEASEREFS, "void f(int&in)",
                                              asMETHOD(SCountedNode, ReleaseReferences), asCALL_THISCALL),
              0);
    ASSERT_GE(engine->RegisterObjectMethod("counted", "void link(counted@ other)",
                                           asMETHOD(SCountedNode, Link), asCALL_THISCALL),
              0);
}

} // namespace

// An engine that goes frees what its scripts hold without looking for their cycles: its shutdown
// walked every object the collector held in two searches for cycles (2 M objects in cycles held
// the plug-in's release 11-15 s). Now each object is walked at most once, as it is freed, and
// every one is freed; objects in cycles that the scripts let go of before are found as before.
TEST(ScriptAddOns, AnEngineThatGoesFreesItsCyclesWithoutSearchingThem)
{
    ScriptTest::CScriptTimeLimitScope generous(120);
    constexpr unsigned kPairs = 20000;
    SCountedNode::made = SCountedNode::freed = 0;
    {
        CEngineFixture f;
        RegisterCountedNode(f.engine.GetEngine());
        ASSERT_TRUE(f.Build(R"(
array<counted@> held;
void make(uint pairs, bool keep)
{
    for (uint i = 0; i < pairs; i++) {
        counted@ a = counted(); counted@ b = counted();
        a.link(b); b.link(a);
        if (keep) held.insertLast(a);
    }
}
)"));
        // Let go of in a run: the collector finds the cycles.
        ASSERT_EQ(f.Text(R"(make(100, false); return "made";)"), "made");
        f.engine.GetEngine()->GarbageCollect(AngelScript::asGC_FULL_CYCLE);
        EXPECT_EQ(SCountedNode::freed, 200u);
        ASSERT_EQ(f.Text("make(" + std::to_string(kPairs) + R"(, true); return "made";)"), "made");
        SCountedNode::walks = 0;
    }
    EXPECT_EQ(SCountedNode::made, 200u + 2 * kPairs);
    EXPECT_EQ(SCountedNode::freed, SCountedNode::made);
    EXPECT_LE(SCountedNode::walks, 2 * kPairs);
}
