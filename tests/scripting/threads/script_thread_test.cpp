#include "scripting/threads/script_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/scope_tree.h"
#include "tests/scripting/script_test_support.h"

using namespace Orlo::AngelScriptEngine;
using ScriptTest::CEngineFixture;

namespace {

// Functions the threads of the tests run, and a helper that shows what a message holds.
const char* const kThreadScript = R"(
string show(any@ a) {
    if (a is null) return "null";
    int64 v = 0; string s; array<int>@ arr; dictionary@ d;
    if (a.retrieve(v)) return "" + v;
    if (a.retrieve(s)) return s;
    if (a.retrieve(@arr)) return "array" + arr.length() + ":" + arr[0];
    if (a.retrieve(@d)) return "dict" + d.getSize();
    return "other";
}
void sendThree() { Thread::Send(any(1)); Thread::Send(any(2)); Thread::Send(any(3)); }
void echo() { any@ m = Thread::ReceiveForever(); Thread::Send(m); }
void nothing() {}
void slow() { StopWatch w; w.Start(); while (w.elapsed < 300) {} }
void endless() { int i = 0; while (true) { ++i; } }
void forever() { Thread::ReceiveForever(); }
Thread@ other;
void waitsForOther() { other.wait(); }
void nullReceive() { Thread::Send(any(Thread::Receive(0) is null ? 1 : 0)); }
void printAndDraw() { for (int i = 0; i < 50; ++i) { print("t"); rand(); } }
void printBig() { string s = "x"; while (s.length() < 1000000) s += s; for (int i = 0; i < 40; ++i) print(s); }
void refuseHandle() { Thread@ t = Thread::CreateThread(nothing);
    try { Thread::Send(any(@t)); Thread::Send(any(0)); } catch { Thread::Send(any(1)); } }
void compileInThread() { try { compile("int x;"); Thread::Send(any(0)); } catch { Thread::Send(any(1)); } }
bytecode@ code;
void evalInThread() { any@ a = eval(code); Thread::Send(a); }
string stuckMark;
void stuck() { system("touch '" + stuckMark + "' && sleep 5"); }
void selfWait() { Thread@ me = other; try { me.wait(); Thread::Send(any(0)); } catch { Thread::Send(any(1)); } }
void echoLoop() { while (true) { any@ m = Thread::ReceiveForever(); if (m is null) return; Thread::Send(m); } }
void counter() { int64 n = 0; while (true) { ++n; if (n % 20000 == 0) Thread::Send(any(n)); } }
void link() { Thread::Receive(2); print("link"); Thread@ next = Thread::CreateThread(link); next.run(); }
Thread@ scoped;
Thread@ unscoped;
)";

struct CThreadFixture : CEngineFixture
{
    CThreadFixture() { EXPECT_TRUE(Build(kThreadScript)); }
};

} // namespace

TEST(ScriptThreads, RunWaitAndMessages)
{
    CThreadFixture f;
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        {"Thread@ t = Thread::CreateThread(nothing); string s = t.isRunning() + \",\" + t.wait();"
         " s += \",\" + t.run(); s += \",\" + t.wait() + \",\" + t.wait() + \",\" + t.isRunning(); return s;",
         "false,-1,true,1,-1,false"},
        {"Thread@ t = Thread::CreateThread(slow); t.run(); string s = t.run() + \",\" + t.wait(0) + \",\" +"
         " t.wait(50); return s + \",\" + t.wait();",
         "false,0,0,1"},
        {"Thread@ t = Thread::CreateThread(sendThree); t.run(); return show(t.receive()) + show(t.receive()) "
         "+"
         " show(t.receive()) + show(t.receive(0));",
         "123null"},
        {"Thread@ t = Thread::CreateThread(echo); t.run(); t.send(any(\"hi\")); return "
         "show(t.receiveForever());",
         "hi"},
        {"Thread@ t = Thread::CreateThread(echo); t.run(); array<int> a = {4, 5}; t.send(any(@a)); a[0] = 9;"
         " return show(t.receive());",
         "array2:4"},
        {"Thread@ t = Thread::CreateThread(echo); t.run(); dictionary d; d[\"k\"] = 1; d[\"s\"] = \"x\";"
         " t.send(any(@d)); return show(t.receive());",
         "dict2"},
        {"Thread@ t = Thread::CreateThread(nullReceive); t.run(); return show(t.receive());", "1"},
        {"Thread@ t = Thread::CreateThread(null); return t.run() + \",\" + t.wait();", "false,-1"},
        {"Thread@ t = Thread::CreateThread(nothing); t.run(); while (t.isRunning()) {} return \"\" + t.run() "
         "+"
         " t.wait();",
         "true1"},
        {"Thread@ t = Thread::CreateThread(refuseHandle); t.run(); return show(t.receive());", "1"},
        {"Thread@ t = Thread::CreateThread(compileInThread); t.run(); return show(t.receive());", "1"},
        {"@other = Thread::CreateThread(selfWait); other.run(); string s = show(other.receive()); @other = "
         "null;"
         " return s;",
         "1"},
        {"@code = compileEval(\"2*3\"); Thread@ t = Thread::CreateThread(evalInThread); t.run();"
         " string s = show(t.receive()); t.wait(); @code = null; return s;",
         "6"},
        {"try { Thread::Send(any(1)); return \"sent\"; } catch { return getExceptionInfo(); }",
         "Cannot call global thread messaging in the main thread"},
        {"Thread@ t = Thread::CreateThread(nothing); try { for (int i = 0; i < 10001; ++i) t.send(any(i));"
         " return \"all\"; } catch { return getExceptionInfo(); }",
         "The thread's message queue is full"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.Text(c.code), c.expected) << c.code;
}

// An engine whose context pool gives none: the thread ends at once and its owner logs the error.
TEST(ScriptThreads, AThreadWithoutAContextEndsWithAnError)
{
    CThreadFixture f;
    f.engine.GetEngine()->SetContextCallbacks([](asIScriptEngine*, void*) -> asIScriptContext* { return nullptr; },
                                              [](asIScriptEngine*, asIScriptContext*, void*) {}, nullptr);
    EXPECT_EQ(f.Text("Thread@ t = Thread::CreateThread(nothing); string s = \"\" + t.run();"
                     " s += \",\" + t.wait() + \",\" + t.isRunning(); return s;"),
              "true,1,false");
    f.engine.FlushThreadMessages();
    EXPECT_EQ(f.Messages(0), std::vector<std::string>{"Error: Failed to start thread: no available context"});
}

TEST(ScriptThreads, ResetStopsThreadsWithinTheBound)
{
    CThreadFixture f;
    ASSERT_EQ(
        f.Text(
            "Thread@ a = Thread::CreateThread(forever); a.run(); Thread@ b = Thread::CreateThread(endless);"
            " b.run(); @other = b; Thread@ c = Thread::CreateThread(waitsForOther); c.run();"
            " Thread@ d = Thread::CreateThread(forever); d.run(); return \"started\";"),
        "started");
    // Every one ends (none is left running past the bound).
    EXPECT_TRUE(StopScriptThreads(f.engine.GetEngine()));
    f.engine.Reset();
}

TEST(ScriptThreads, ThreadsPrintAndDrawThroughTheirOwner)
{
    CThreadFixture f;
    EXPECT_EQ(
        f.Text("array<Thread@> ts; for (int i = 0; i < 8; ++i) { ts.insertLast(Thread::CreateThread("
               "printAndDraw)); ts[i].run(); } for (int i = 0; i < 8; ++i) ts[i].wait(); return \"done\";"),
        "done");
    // The threads' messages reach the log on the owner's thread, at its next call.
    EXPECT_EQ(f.Text("return \"next\";"), "next");
    EXPECT_EQ(f.log.GetCount(2), 400u);
}

// A thread printing megabytes before its owner looks queues no more than the bound.
TEST(ScriptThreads, QueuedPrintsAreBoundedInBytes)
{
    CThreadFixture f;
    EXPECT_EQ(f.Text("Thread@ t = Thread::CreateThread(printBig); t.run(); t.wait(); return \"done\";"), "done");
    EXPECT_EQ(f.Text("return \"next\";"), "next");
    size_t bytes = 0;
    for (const auto& entry : f.log.GetEntries())
        bytes += size_t(entry.text.GetLength());
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, kMaxQueuedThreadBytes);
}

TEST(ScriptThreads, ThreadsPerEngineAreCapped)
{
    CThreadFixture f;
    SetMaxScriptThreads(1);
    EXPECT_EQ(
        f.Text(
            "Thread@ a = Thread::CreateThread(forever); Thread@ b = Thread::CreateThread(forever);"
            " string s = a.run() + \",\" + b.run(); a.send(any(1)); a.wait(); return s + \",\" + b.run();"),
        "true,false,true");
    SetMaxScriptThreads(kDefaultMaxScriptThreads);
    f.engine.Reset();
}

TEST(ScriptThreads, AThreadStuckInANativeCallKeepsItsEngineUntilItEnds)
{
    SetScriptSystemCallsAllowed(true);
    {
        CThreadFixture f;
        const std::filesystem::path mark =
            std::filesystem::temp_directory_path() / ("orlo-stuck-" + std::to_string(::getpid()));
        std::filesystem::remove(mark);
        ASSERT_EQ(f.Text("stuckMark = \"" + mark.string() +
                         "\"; Thread@ t = Thread::CreateThread(stuck); t.run(); return \"started\";"),
                  "started");
        // Inside the call once the mark is there (a guard of 20 s).
        for (int i = 0; i < 4000 && !std::filesystem::exists(mark); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(std::filesystem::exists(mark));
        std::filesystem::remove(mark);
        // Given up at the bound, seconds before the native call ends: one that waited for the call
        // would see every thread end.
        EXPECT_FALSE(StopScriptThreads(f.engine.GetEngine()));
        f.engine.Reset();
    }
    SetScriptSystemCallsAllowed(false);
    // What the module does when it unloads.
    JoinDetachedScriptThreads();
}

namespace {

// Starts the function as the thread "scoped", its run in scope's work (an action's run, or with
// building, a load's).
bool StartIn(CThreadFixture& f, Orlo::Core::CScope& scope, const std::string& function, bool building = false)
{
    std::optional<Orlo::Core::CBuildingScope> load;
    std::optional<Orlo::Core::CRunningScope> run;
    if (building)
        load.emplace(&scope);
    else
        run.emplace(&scope);
    return f.Text("@scoped = Thread::CreateThread(" + function + "); return \"\" + scoped.run();") == "true";
}

} // namespace

// A thread started in a scope's work takes nothing in while the scope is stopped and goes on
// with what came meanwhile when it runs again; a thread of no scope runs on throughout.
TEST(ScriptThreadScopes, AStoppedScopesThreadWaitsUntilItRunsAgain)
{
    CThreadFixture f;
    Orlo::Core::CScope scope;
    ASSERT_TRUE(StartIn(f, scope, "echoLoop"));
    ASSERT_EQ(f.Text("@unscoped = Thread::CreateThread(echoLoop); return \"\" + unscoped.run();"), "true");
    EXPECT_EQ(f.Text("scoped.send(any(1)); unscoped.send(any(1));"
                     " return show(scoped.receive(5000)) + show(unscoped.receive(5000));"),
              "11");
    scope.Suspend();
    EXPECT_EQ(f.Text("for (int i = 2; i <= 4; ++i) scoped.send(any(i)); unscoped.send(any(2));"
                     " return show(unscoped.receive(5000)) + show(scoped.receive(300));"),
              "2null");
    scope.Resume();
    EXPECT_EQ(
        f.Text(
            "return show(scoped.receive(5000)) + show(scoped.receive(5000)) + show(scoped.receive(5000));"),
        "234");
    // The end aborts it, and it has ended when the end returns; the other runs on.
    scope.End();
    EXPECT_EQ(f.Text("return \"\" + scoped.isRunning() + unscoped.isRunning();"), "falsetrue");
    EXPECT_EQ(f.Text("unscoped.send(any(5)); return show(unscoped.receive(5000));"), "5");
    f.engine.Reset();
}

// A thread that never waits stops at its next loop while its scope is stopped.
TEST(ScriptThreadScopes, AThreadThatNeverWaitsStopsAtItsNextLoop)
{
    CThreadFixture f;
    Orlo::Core::CScope scope;
    ASSERT_TRUE(StartIn(f, scope, "counter"));
    ASSERT_EQ(f.Text("return \"\" + (scoped.receive(5000) !is null);"), "true");
    scope.Suspend();
    // What it sent before it stopped, then nothing more.
    EXPECT_EQ(f.Text("while (scoped.receive(500) !is null) {} return show(scoped.receive(300));"), "null");
    scope.Resume();
    EXPECT_EQ(f.Text("return \"\" + (scoped.receive(5000) !is null);"), "true");
    scope.End();
    EXPECT_EQ(f.Text("return \"\" + scoped.isRunning();"), "false");
}

// Each thread of a chain starts the next: the chain belongs to the scope its first one started in
// (here while the scope was built, as a skin's script does while it loads) and ends with it.
TEST(ScriptThreadScopes, AChainOfThreadsEndsWithItsScope)
{
    CThreadFixture f;
    Orlo::Core::CScope scope;
    ASSERT_TRUE(StartIn(f, scope, "link", true));
    // The owner's next call logs what the threads printed.
    const auto links = [&f] {
        f.Text("return \"\";");
        return f.log.GetCount(2);
    };
    for (int i = 0; i < 4000 && links() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(links(), 5u);
    scope.End();
    const size_t ended = links();
    // As many links as ran a few times over: none more.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(links(), ended);
    f.engine.Reset();
}

// A thread started in the work of a scope that has ended does not start.
TEST(ScriptThreadScopes, AnEndedScopesWorkStartsNoThread)
{
    CThreadFixture f;
    Orlo::Core::CScope scope;
    scope.End();
    EXPECT_FALSE(StartIn(f, scope, "echoLoop"));
}
