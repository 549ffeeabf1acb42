#include "scripting/script_time_limit.h"

#include "core/memory_share.h"
#include "core/work_clock.h"
#include "scripting/libraries/file_access.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/libraries/script_sandbox.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "tests/scripting/script_test_support.h"
#include "tests/system/temp_folder.h"

using namespace Orlo::AngelScriptEngine;
using ScriptTest::CEngineFixture;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// The bytes the process's heap holds now.
size_t LiveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

std::vector<std::string> TimeLimitErrors(const CEngineFixture& f)
{
    std::vector<std::string> found;
    for (const std::string& text : f.Messages(0))
        if (text.find("time limit") != std::string::npos)
            found.push_back(text);
    return found;
}

// What a script's box() runs inside its modal loop: the plug-in's own work.
std::function<void()> g_inLoop;
void BoxLoop()
{
    const Orlo::Core::CPluginWork loop;
    if (g_inLoop)
        g_inLoop();
}

// The calling thread's processor time, in seconds.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Keeps the thread busy for seconds of its processor time: the user's reading, the host's work
// served while the loop waits, the box's own paints.
void BusyFor(double seconds)
{
    const double until = ThreadSeconds() + seconds;
    volatile unsigned spins = 0;
    while (ThreadSeconds() < until)
        spins = spins + 1;
}

class ScriptTimeLimit : public testing::TestWithParam<bool>
{
protected:
    ScriptTest::CScriptTimeLimitScope limit{0.1};
    CEngineFixture f{GetParam()};
};

} // namespace

TEST(ScriptTimeLimitSetting, DefaultsToTwoSecondsAndRefusesNonsense)
{
    EXPECT_EQ(GetScriptTimeLimit(), kDefaultScriptTimeLimit);
    EXPECT_EQ(kDefaultScriptTimeLimit, 2.0);
    EXPECT_EQ(GetScriptMemoryBudget(), size_t{256} << 20);
    SetScriptTimeLimit(-1);
    EXPECT_EQ(GetScriptTimeLimit(), 0.0); // no limit
    SetScriptTimeLimit(std::nan(""));
    EXPECT_EQ(GetScriptTimeLimit(), 0.0);
    SetScriptTimeLimit(kDefaultScriptTimeLimit);
}

// The engine is stopped for good: a timer that runs the action again would keep the host busy.
TEST_P(ScriptTimeLimit, AnEndlessActionIsAbortedWithOneErrorAndNothingOfTheEngineRunsAgain)
{
    ASSERT_TRUE(f.Build("int counter = 0;\nvoid bump() { counter += 1000; }"));
    std::unique_ptr<IASScript> spin(
        f.engine.CreateScript("counter++;\nwhile (true) { counter++; }", nullptr, "S", 10));
    ASSERT_NE(spin, nullptr);
    EXPECT_FALSE(spin->Execute());
    const auto errors = TimeLimitErrors(f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("0.1 s"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(" in S(12:"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("stopped"), std::string::npos) << errors[0];
    const int counter = ScriptTest::GlobalOf<int>(f.engine, "counter");
    EXPECT_GT(counter, 1);

    // Compiled before or after the stop, run again, as an expression or through a function.
    std::unique_ptr<IASScript> next(f.engine.CreateScript("counter = -1;"));
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->Execute());
    EXPECT_FALSE(spin->Execute());
    EXPECT_FALSE(std::unique_ptr<IASScript>(f.engine.CreateScript("bump();"))->Execute());
    EXPECT_EQ(f.Text("bump(); return \"ran\";"), "<failed>");
    EXPECT_EQ(ScriptTest::GlobalOf<int>(f.engine, "counter"), counter);
    EXPECT_EQ(TimeLimitErrors(f).size(), 1u);
    EXPECT_EQ(f.Messages(0).size(), 1u);
}

// A nested run that ends aborted hands back to its caller, which is stopped too; one error.
TEST_P(ScriptTimeLimit, NestedRunsAreStoppedWithTheirCaller)
{
    ASSERT_TRUE(f.Build("int after = 0; void spin() { while (true) {} }"));
    std::unique_ptr<IASScript> outer(f.engine.CreateScript(
        "exec(\"spin();\"); after = 1; int n = 0; while (true) { exec(\"n++;\"); n++; }"));
    ASSERT_NE(outer, nullptr);
    EXPECT_FALSE(outer->Execute());
    EXPECT_EQ(TimeLimitErrors(f).size(), 1u);
    EXPECT_EQ(ScriptTest::GlobalOf<int>(f.engine, "after"), 0);
    EXPECT_EQ(f.Text("return \"ok\";"), "<failed>");
}

// A box a script opens runs a modal loop, the plug-in's own work: the time the loop takes, here
// three times the limit, is not the run's (nor its turn's), and the script goes on after it.
TEST_P(ScriptTimeLimit, AModalLoopInsideARunIsNotChargedToIt)
{
    ASSERT_GE(f.engine.GetEngine()->RegisterGlobalFunction("void box()", asFUNCTION(BoxLoop), asCALL_CDECL),
              0);
    ASSERT_TRUE(f.Build("int after = 0;"));
    g_inLoop = [] { BusyFor(0.3); };
    Orlo::Core::CWorkClock clock;
    clock.SetLimitFactor(0.4); // a turn of 100 ms, the run's limit too
    {
        const Orlo::Core::CWorkTurn turn(&clock);
        EXPECT_EQ(f.Text("box(); after++; box(); after++; return \"ran\";"), "ran");
    }
    g_inLoop = nullptr;
    EXPECT_TRUE(TimeLimitErrors(f).empty()) << testing::PrintToString(f.Messages(0));
    EXPECT_FALSE(clock.IsStopped()) << clock.GetOverrun();
    EXPECT_EQ(ScriptTest::GlobalOf<int>(f.engine, "after"), 2);
    // The engine runs on.
    EXPECT_EQ(f.Text("after++; return \"again\";"), "again");
    EXPECT_EQ(ScriptTest::GlobalOf<int>(f.engine, "after"), 3);
}

// A run inside the loop (the skin's timer ticking under its box) is a run of its own, bounded by
// its own turn: a spin there is cut at that turn's limit and stops its skin's clock, told as the
// clock's cut; the ticks before it ran whole.
TEST_P(ScriptTimeLimit, ARunInsideAModalLoopIsTimedByItsOwnTurn)
{
    ASSERT_GE(f.engine.GetEngine()->RegisterGlobalFunction("void box()", asFUNCTION(BoxLoop), asCALL_CDECL),
              0);
    ASSERT_TRUE(
        f.Build("int ticks = 0; int after = 0;\nvoid tick() { ticks++; }\nvoid spin() { while (true) {} }"));
    Orlo::Core::CWorkClock clock;
    clock.SetLimitFactor(0.04); // a turn of 10 ms, a tenth of the run's limit
    int ran = 0;
    g_inLoop = [&] {
        for (const char* call : {"tick();", "tick();", "spin();", "tick();"}) {
            const Orlo::Core::CWorkTurn tick(&clock, Orlo::Core::CWorkClock::EKind::kMessage);
            std::unique_ptr<IASScript> script(f.engine.CreateScript(call));
            if (script != nullptr && script->Execute())
                ++ran;
        }
    };
    {
        Orlo::Core::CWorkClock outer;
        const Orlo::Core::CWorkTurn turn(&outer);
        f.Text("box(); after = 1; return \"ran\";");
    }
    g_inLoop = nullptr;
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(ScriptTest::GlobalOf<int>(f.engine, "ticks"), 2);
    EXPECT_EQ(ScriptTest::GlobalOf<int>(f.engine, "after"), 0) << "the engine is stopped";
    EXPECT_TRUE(clock.IsStopped());
    EXPECT_EQ(clock.GetOverrun(), "script");
    const auto errors = f.Messages(0);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("the skin's call into it ran past its work clock's limit"), std::string::npos)
        << errors[0];
}

namespace {

// A native call that blocks without using processor time (a call into the system waiting on
// something outside), which the time limit cannot see; the test lets it come back.
std::latch* g_held = nullptr;
std::latch* g_comeBack = nullptr;
void HoldOn()
{
    g_held->count_down();
    g_comeBack->wait();
}

} // namespace

// Stopped from another thread (a worker's end that will not wait for ever), a run held in such a
// call ends as the call comes back, before its next statement; nothing of the engine runs
// again, and no time-limit error is told (the owner let the engine go).
TEST_P(ScriptTimeLimit, AStopFromAnotherThreadEndsARunHeldInANativeCallAsItComesBack)
{
    std::latch held{1};
    std::latch comeBack{1};
    g_held = &held;
    g_comeBack = &comeBack;
    ASSERT_GE(f.engine.GetEngine()->RegisterGlobalFunction("void holdOn()", AngelScript::asFUNCTION(HoldOn),
                                                           AngelScript::asCALL_CDECL),
              0);
    ASSERT_TRUE(f.Build("int after = 0;"));
    std::unique_ptr<IASScript> run(f.engine.CreateScript("holdOn(); after = 1; while (true) { after++; }"));
    ASSERT_NE(run, nullptr);
    std::thread owner([&] {
        held.wait();
        f.engine.StopScriptsFromAnyThread();
        comeBack.count_down();
    });
    EXPECT_FALSE(run->Execute());
    owner.join();
    EXPECT_EQ(ScriptTest::GlobalOf<int>(f.engine, "after"), 0);
    EXPECT_EQ(f.Text("return \"ran\";"), "<failed>");
    EXPECT_TRUE(TimeLimitErrors(f).empty());
    g_held = nullptr;
    g_comeBack = nullptr;
}

TEST_P(ScriptTimeLimit, EndlessGlobalInitialisersFailTheBuild)
{
    EXPECT_FALSE(f.Build("int spin() { for (;;) {} return 0; }\nint g = spin();"));
    const auto errors = TimeLimitErrors(f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(" in main(1:"), std::string::npos) << errors[0];
}

TEST_P(ScriptTimeLimit, IncludedFilesAreCovered)
{
    const CTempFolder temp;
    const std::filesystem::path folder = temp.Path();
    std::ofstream(folder / "main.as") << "#include \"first.as\"\nint main() { return g; }\n";
    std::ofstream(folder / "first.as") << "#include \"second.as\"\n";
    std::ofstream(folder / "second.as") << "int spin() { do {} while (true); return 0; }\nint g = spin();\n";
    f.engine.AddAllowedFolder(folder.c_str()); // where its includes are, as a skin's gate would allow
    EXPECT_TRUE(f.engine.AddScriptFile((folder / "main.as").c_str()));
    EXPECT_FALSE(f.engine.Build());
    const auto errors = TimeLimitErrors(f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("second.as(1:"), std::string::npos) << errors[0];
}

// A thread that spins is aborted at its own limit, and the engine with it: one error, reported
// on the owner's thread.
TEST_P(ScriptTimeLimit, ASpinningThreadIsAbortedAndStopsTheEngine)
{
    ScriptTest::CScriptThreadTimeLimitScope threadLimit(0.2);
    ASSERT_TRUE(f.Build("int64 spins = 0; Thread@ t;\nvoid spin() { while (true) { spins++; } }"));
    EXPECT_EQ(f.Text("@t = Thread::CreateThread(spin); t.run(); return \"started\";"), "started");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TimeLimitErrors(f).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        f.engine.FlushThreadMessages();
    }
    const auto errors = TimeLimitErrors(f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("thread ran longer than its time limit of 0.2 s in main(2:"), std::string::npos)
        << errors[0];
    // The thread ended: its counter stands still.
    const auto spins = ScriptTest::GlobalOf<asINT64>(f.engine, "spins");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ScriptTest::GlobalOf<asINT64>(f.engine, "spins"), spins);
    EXPECT_EQ(f.Text("t.run(); return \"again\";"), "<failed>");
    EXPECT_EQ(TimeLimitErrors(f).size(), 1u);
}

// Waits use no processor time: they are held to the run's limit in wall-clock time, every way a
// run can wait, the owner's as well as a thread's. The wait ends, one error, and the engine stops
// (its other threads, left waiting, end with it).
TEST_P(ScriptTimeLimit, WaitsEndAtTheRunsLimitInWallClockTime)
{
    ScriptTest::CScriptThreadTimeLimitScope threadLimit(0.2);
    const struct
    {
        const char* name;
        const char* run;
        const char* error;
    } cases[] = {
        {"the owner waits for a thread that waits for it", "t.wait();", "it waited longer than the time limit of 0.1 s"},
        {"the owner receives from a thread that sends nothing", "t.receive();", "it waited longer"},
        {"the owner receives for ever", "t.receiveForever();", "it waited longer"},
        {"many short waits", "while (true) { t.wait(10); }", "it waited longer"},
        {"a thread that waits for ever", "",
         "the script thread waited longer than its time limit of 0.2 s in main(2:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEngineFixture e{GetParam()};
        ASSERT_TRUE(e.Build("Thread@ t; Thread@ other;\nvoid listen() { Thread::Receive(); }"));
        const auto start = std::chrono::steady_clock::now();
        e.Text(std::string("@t = Thread::CreateThread(listen); t.run(); @other = Thread::CreateThread(listen);"
                           " other.run(); ") +
               c.run + " return \"ran\";");
        const auto deadline = start + std::chrono::seconds(20);
        while (TimeLimitErrors(e).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            e.engine.FlushThreadMessages();
        }
        // Within the guard: a wait the limit did not hold would end never.
        const auto errors = TimeLimitErrors(e);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        EXPECT_EQ(e.Text("return \"again\";"), "<failed>");
    }
}

// Objects of 800 bytes: the collector walks fewer of them.
static const std::string kGrowingGlobals = [] {
    std::string node = "array<int> grown; Node@ head; string text; array<string> texts; dictionary named;\n"
                       "class Node { Node@ next;";
    for (int i = 0; i < 100; ++i)
        node += " int64 m" + std::to_string(i) + ";";
    return node + " }";
}();

// The engine's memory comes from one budget: a growing global ends with one error and the
// engine stops; what the scripts hold stays within the budget (the engine's count, so that the
// allocator of a sanitizer does not matter).
TEST_P(ScriptTimeLimit, ScriptsThatOutgrowTheMemoryBudgetAreStopped)
{
    const struct
    {
        const char* what;
        const char* code;
    } cases[] = {
        {"a global array", "while (true) grown.resize(grown.length() + 100000);"},
        {"a doubling array", "grown.resize(1); while (true) grown.resize(grown.length() * 2);"},
        {"a list of objects", "while (true) { Node n; @n.next = head; @head = n; }"},
        {"in steps that each fit", "grown.resize(grown.length() + 500000);"},
        // Strings keep their characters in the C++ library's memory.
        {"a doubling string", "text = \"x\"; while (true) text += text;"},
        {"an array of growing strings",
         "while (true) { texts.insertLast(text); text += \"0123456789abcdef0123456789abcdef\"; }"},
        {"a dictionary of strings",
         "text.resize(65536); int n = 0; while (true) named.set(\"k\" + n++, text + n);"},
        {"one wide formatted number", "text = formatInt(1, \"\", 100000000);"},
        {"a dictionary of numbers", "int n = 0; while (true) named.set(\"k\" + n++, n);"},
        {"a dictionary of long keys", "text.resize(1000); int n = 0; while (true) named[text + n++] = n;"},
        // A refused buffer leaves no object behind for the add-on to read or write through.
        {"one array of a value", "array<int> a(3000000, 1); grown = a;"},
        {"one array", "array<int> a(3000000); grown = a;"},
        {"one array of strings", "array<string> a(3000000, \"abc\"); texts = a;"},
        // Each element an array makes is charged before it is made, not past the budget.
        {"one array of many strings", "array<string> a(300000, \"abc\"); texts = a;"},
        {"one array of many objects", "array<Node> a(20000);"},
        {"one array of many arrays", "array<array<int>> a(200000);"},
        {"a resize to many strings", "texts.resize(300000);"},
        {"the keys of a large dictionary",
         "int n = 0; while (n < 75000) named.set(\"k\" + n++, n); array<string>@ keys = named.getKeys();"},
        {"the keys of long keys",
         "text.resize(1000); int n = 0; while (n < 4000) named[text + n++] = n;"
         "array<string>@ k1 = named.getKeys(); array<string>@ k2 = named.getKeys();"},
        // An iterator keeps its own copy of the text it walks.
        {"iterators over a long text",
         "text.resize(1000000); for (int i = 0; i < 12; i++) { utf8::iterator a(text),"
         "b(a), c(b), d(c), e(d), f(e), g(f), h(g), j(h), k(j); }"},
        {"an insert of many strings",
         "array<string> a(50000); texts.insertAt(0, a); texts.insertAt(0, texts);"
         "texts.insertAt(0, texts); texts.insertAt(0, texts);"},
        {"splits", "text = \"|\"; for (int i = 0; i < 12; i++) text += text;"
                   "array<array<string>@> kept; while (true) kept.insertLast(text.split(\"|\"));"},
    };
    // Growing by copies takes its time under a sanitizer: the budget must end it, not the clock.
    ScriptTest::CScriptTimeLimitScope generous(60);
    for (const auto& c : cases) {
        ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
        CEngineFixture e(GetParam());
        ASSERT_TRUE(e.Build(kGrowingGlobals));
        const CScriptMemoryBudget* charged = GetEngineMemoryBudget(e.engine.GetEngine());
        ASSERT_NE(charged, nullptr);
        std::unique_ptr<IASScript> grow(e.engine.CreateScript(c.code, nullptr, "G", 1));
        ASSERT_NE(grow, nullptr);
        for (int run = 0; run < 20; ++run) {
            grow->Execute();
            // The engine's own allocations are never refused: the run that goes over stops at
            // its next check.
            EXPECT_LE(charged->GetChargedBytes(), (size_t{8} << 20) + (size_t{1} << 20)) << c.what;
        }
        const auto errors = e.Messages(0);
        ASSERT_EQ(errors.size(), 1u) << c.what << testing::PrintToString(errors);
        EXPECT_NE(errors[0].find("memory budget of 8 MB"), std::string::npos) << c.what << ": " << errors[0];
        EXPECT_TRUE(charged->IsSpent());
        EXPECT_EQ(e.Text("return \"ok\";"), "<failed>") << c.what;
    }
}

// A file's text counts like any other string, and a length past its end is not taken first.
TEST_P(ScriptTimeLimit, FileTextCountsAgainstTheMemoryBudget)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    CEngineFixture e(GetParam());
    ASSERT_TRUE(e.Build("array<string> texts;"));
    const std::string folder = GetScriptTempFolder(e.engine.GetEngine());
    std::ofstream(folder + "/small.txt") << "small";
    std::ofstream(folder + "/large.txt") << std::string(size_t{9} << 20, 'x');
    EXPECT_EQ(e.Text("file f; f.open(\"" + folder +
                     "/small.txt\", \"r\");"
                     "texts.insertLast(f.readString(2000000000)); return texts[0];"),
              "small");
    // Read in pieces: a line longer than a piece is whole, and each line keeps its new-line.
    std::ofstream(folder + "/lines.txt") << "a\nbb\n" << std::string(70000, 'x') << "\nc";
    EXPECT_EQ(e.Text("file f; f.open(\"" + folder +
                     "/lines.txt\", \"r\"); string read; "
                     "for (int i = 0; i < 5; ++i) read += f.readLine().length() + \";\"; return read;"),
              "2;3;70001;1;0;");
    EXPECT_EQ(e.Text("file f; f.open(\"" + folder +
                     "/lines.txt\", \"r\"); return f.readString(70005).length() + \"\";"),
              "70005");
    EXPECT_TRUE(e.Messages(0).empty());
    EXPECT_EQ(e.Text("file f; f.open(\"" + folder +
                     "/large.txt\", \"r\"); "
                     "return \"read \" + f.readString(20000000).length();"),
              "<failed>");
    const auto errors = e.Messages(0);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("memory budget of 8 MB in "), std::string::npos) << errors[0];
}

// Whatever grew a string, its memory goes back when the string goes: strings made by C++ code
// and destroyed by the engine take nothing back that they were not charged.
TEST_P(ScriptTimeLimit, ScriptStringsGiveTheirMemoryBack)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    const auto release = [](CScriptMemoryBudget* budget) { budget->Release(); };
    std::unique_ptr<CScriptMemoryBudget, decltype(release)> charged(nullptr, release);
    {
        CEngineFixture e(GetParam());
        ASSERT_TRUE(e.Build("string kept; array<string> parts; dictionary named; XmlNode@ node;"));
        charged.reset(GetEngineMemoryBudget(e.engine.GetEngine()));
        ASSERT_NE(charged, nullptr);
        charged->AddRef();
        const std::string churn =
            "string s = \"abc\"; for (int i = 0; i < 12; i++) s += s; s.insert(5, s); s.resize(70000);"
            "string t = s + s; t = formatFloat(1.5, \"\", 3000, 20) + t.substr(100, 20000);"
            "parts = (t + \"|\" + s).split(\"|\"); kept = join(parts, \"--\"); named.set(\"x\", kept); "
            "named[kept] = 1; named.delete(kept);"
            "string back; named.get(\"x\", back); kept += back; @node = XmlParse(\"<a/>\");"
            "node.name += kept; @node = null; utf8::iterator walk(kept), copy(walk);"
            "return \"\" + kept.length();";
        const std::string first = e.Text(churn);
        ASSERT_NE(first, "<failed>");
        const size_t afterFirst = charged->GetChargedBytes();
        for (int run = 0; run < 5; ++run)
            EXPECT_EQ(e.Text(churn), first);
        // Compiled, each run's code may have opened the next code page (charged, as the code is).
        EXPECT_LE(charged->GetChargedBytes(),
                  afterFirst + (size_t{64} << 10) + (GetParam() ? size_t{256} << 10 : 0));
        EXPECT_TRUE(e.Messages(0).empty()) << testing::PrintToString(e.Messages(0));
    }
    EXPECT_EQ(charged->GetChargedBytes(), 0u);
}

// A script string copied into a C++ string (an evaluation's result, an attribute being written)
// leaves its charge behind with the scripts: an engine that holds nothing is never stopped.
TEST_P(ScriptTimeLimit, StringsCopiedOutOfTheScriptsAreNotChargedToThem)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    CEngineFixture e(GetParam());
    ASSERT_TRUE(e.Build("XmlNode@ node;"));
    const CScriptMemoryBudget* charged = GetEngineMemoryBudget(e.engine.GetEngine());
    ASSERT_NE(charged, nullptr);
    const std::string copies = "string s = \"x\"; for (int i = 0; i < 17; i++) s += s; @node = XmlNode(); node.name = \"a\";"
                               "node.attributes[\"v\"] = s; string written; XmlWrite(node, written);"
                               "@node = null; return s;";
    ASSERT_EQ(e.Text(copies).size(), 131072u);
    const size_t afterFirst = charged->GetChargedBytes();
    for (int run = 0; run < 200; ++run)
        ASSERT_EQ(e.Text(copies).size(), 131072u) << "run " << run;
    // Compiled, the runs' code may have opened the next code page (charged, as the code is).
    EXPECT_LE(charged->GetChargedBytes(),
              afterFirst + (size_t{64} << 10) + (GetParam() ? size_t{256} << 10 : 0));
    EXPECT_TRUE(e.Messages(0).empty()) << testing::PrintToString(e.Messages(0));
}

// Writing a tree takes its document and printout from the budget while it lasts: a tree the
// budget holds but cannot also print is refused, with one message and no text.
TEST_P(ScriptTimeLimit, WritingXmlCountsAgainstTheMemoryBudget)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    CEngineFixture e(GetParam());
    ASSERT_TRUE(e.Build("XmlNode@ node; string written;"));
    EXPECT_EQ(
        e.Text("string s = \"x&\"; for (int i = 0; i < 8; i++) s += s; @node = XmlNode(); node.name = \"a\";"
               "node.attributes[\"v\"] = s; XmlWrite(node, written);"
               "return written.length() > 1500 ? \"written\" : written;"),
        "written");
    // 1.5 MB held, and written (its document, the printer's buffer and the text) would take five times that.
    EXPECT_EQ(
        e.Text("{ string s = \"xxx\"; for (int i = 0; i < 19; i++) s += s; node.attributes[\"v\"] = s; }"
               "XmlWrite(node, written); return \"\" + written.length();"),
        "<failed>");
    EXPECT_TRUE(ScriptTest::GlobalOf<std::string>(e.engine, "written").size() < 2000);
    const auto errors = e.Messages(0);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("memory budget of 8 MB"), std::string::npos) << errors[0];
}

// Parsed XML is the scripts' memory: nodes, names and attributes are charged, so the trees a
// script keeps stop at its budget (the heap's count: what is not charged does not show in the
// budget's).
TEST_P(ScriptTimeLimit, ParsedXmlCountsAgainstTheMemoryBudget)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
    CEngineFixture e(GetParam());
    ASSERT_TRUE(e.Build("array<XmlNode@> kept; string text;"));
    std::unique_ptr<IASScript> fill(e.engine.CreateScript(
        "string name = \"n\"; while (name.length() < 500) name += name;"
        "string value = name; text = \"<a>\"; for (int i = 0; i < 2048; i++)"
        "text += \"<\" + name + \" v='\" + value + \"'/>\"; text += \"</a>\";",
        nullptr, "F", 1));
    ASSERT_NE(fill, nullptr);
    ASSERT_TRUE(fill->Execute());
    const CScriptMemoryBudget* charged = GetEngineMemoryBudget(e.engine.GetEngine());
    ASSERT_NE(charged, nullptr);
    const size_t left = charged->GetLimit() - charged->GetChargedBytes();
    const size_t before = LiveHeapBytes();
    std::unique_ptr<IASScript> parse(
        e.engine.CreateScript("while (true) kept.insertLast(XmlParse(text));", nullptr, "P", 1));
    ASSERT_NE(parse, nullptr);
    EXPECT_FALSE(parse->Execute());
    const size_t after = LiveHeapBytes();
    // What the budget had left, and the engine's own memory that is never refused.
    EXPECT_LE(after, before + left + (size_t{1} << 20)) << after - before;
    const auto errors = e.Messages(0);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("memory budget of 8 MB"), std::string::npos) << errors[0];
}

// A run the budget stops gives back what its locals and temporaries held once its engine goes,
// compiled or interpreted (a string a call returned just as the run was stopped included): engine
// after engine, nothing stays charged and the heap stays flat.
TEST_P(ScriptTimeLimit, ARunStoppedByTheBudgetGivesItsLocalsBack)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    const char* const runs[] = {
        "string s = \"x\"; while (true) { string t = s + s; s += t; }",
        "string s = \"x\"; while (true) { s = s + \"\"; s += s; }",
        "string s = \"x\"; while (true) s += s;",
        "string s = \"x\"; while (true) s = s + s;",
        "string s = \"x\"; while (true) s = twice(s);",
        "string s = \"x\"; while (true) s = twiceKept(s);",
        "array<int> a; while (true) a.resize(a.length() * 2 + 1);",
        "string s = \"x\"; array<string> t; while (true) { s += s; t.insertLast(s); }",
    };
    const auto release = [](CScriptMemoryBudget* budget) { budget->Release(); };
    for (const char* code : runs) {
        ScriptTest::CScriptMemoryBudgetScope budget(size_t{8} << 20);
        size_t firstHeap = 0;
        for (int engine = 0; engine < 3; ++engine) {
            std::unique_ptr<CScriptMemoryBudget, decltype(release)> charged(nullptr, release);
            {
                CEngineFixture e(GetParam());
                ASSERT_TRUE(e.Build("string twice(const string &in s) { return s + s; }"
                                    "string twiceKept(const string &in s) { string t = s + s; return t; }"));
                charged.reset(GetEngineMemoryBudget(e.engine.GetEngine()));
                ASSERT_NE(charged, nullptr);
                charged->AddRef();
                std::unique_ptr<IASScript> grow(e.engine.CreateScript(code, nullptr, "G", 1));
                ASSERT_NE(grow, nullptr);
                EXPECT_FALSE(grow->Execute());
                EXPECT_EQ(e.Messages(0).size(), 1u) << code;
            }
            EXPECT_EQ(charged->GetChargedBytes(), 0u) << code;
            charged.reset();
            const size_t heap = LiveHeapBytes();
            if (engine == 0)
                firstHeap = heap;
            else
                EXPECT_LE(heap, firstHeap + (size_t{512} << 10)) << code << ": engine " << engine;
        }
    }
}

// A skin's scripts draw their memory from the skin's share too, which its objects hold: a share
// smaller than their budget stops them, said in the engine's error and once in the share's log,
// and all of it comes back when the engine goes.
TEST_P(ScriptTimeLimit, ScriptsDrawTheirMemoryFromTheSkinsShare)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    Orlo::CoreUtilities::CMemMessageLog shareLog;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t{8} << 20, &shareLog);
    auto sandbox = std::make_shared<CScriptSandbox>(size_t{256} << 20);
    sandbox->GetMemoryBudget().DrawFrom(share);
    {
        Orlo::CoreUtilities::CMemMessageLog log;
        CASEngine engine;
        engine.SetSandbox(sandbox);
        ASSERT_TRUE(engine.Init(&log, true, GetParam()));
        engine.SetMessageLog(&log);
        ASSERT_TRUE(engine.AddScriptCode("main", "string text;") && engine.Build());
        std::unique_ptr<IASScript> grow(
            engine.CreateScript("text = \"x\"; while (true) text += text;", nullptr, "G", 1));
        ASSERT_NE(grow, nullptr);
        EXPECT_FALSE(grow->Execute());
        // The engine's own allocations are never refused: the run stops at its next check.
        EXPECT_LE(share->GetUsed(), uint64_t{9} << 20);
        std::vector<std::string> errors;
        for (const auto& entry : log.GetEntries())
            if (entry.kind == 0)
                errors.emplace_back(entry.text.GetString());
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_NE(errors[0].find("the skin's scripts and objects used more than its memory share of 8 MB"),
                  std::string::npos)
            << errors[0];
        ASSERT_EQ(shareLog.GetTotalCount(), 1u);
        EXPECT_STREQ(shareLog.GetEntries()[0].text.GetString(),
                     "scripts: refused, the skin's objects would take more than 8 MiB of memory");
    }
    EXPECT_EQ(share->GetUsed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(InterpretedAndCompiled, ScriptTimeLimit, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Jit" : "Interpreted";
                         });
