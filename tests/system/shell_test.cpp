#include "system/shell.h"

#include "system/paths.h"
#include "system/platform/process.h"
#include "temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace Sys = Orlo::System;

TEST(RunCommandLine, ReturnsTheExitCodeWithTheOutput)
{
    std::string output = "stale";
    EXPECT_EQ(Sys::RunCommandLine("echo hello; echo oops >&2; exit 3", &output), 3u);
    EXPECT_EQ(output, "hello\noops\n");
}

TEST(RunCommandLine, GivesTheCommandAnEmptyInput)
{
    std::string output;
    EXPECT_EQ(Sys::RunCommandLine("cat; echo done", &output), 0u);
    EXPECT_EQ(output, "done\n");
}

TEST(RunCommandLine, CollectsOutputLargerThanAPipe)
{
    std::string output;
    EXPECT_EQ(Sys::RunCommandLine("head -c 200000 /dev/zero | tr '\\0' a", &output), 0u);
    EXPECT_EQ(output, std::string(200000, 'a'));
}

TEST(RunCommandLine, RunsWithoutCollectingOutput)
{
    EXPECT_EQ(Sys::RunCommandLine("echo unseen; exit 5", nullptr), 5u);
    EXPECT_EQ(Sys::RunCommandLine("kill -TERM $$", nullptr), 128u + 15u);
    EXPECT_EQ(Sys::RunCommandLine(nullptr, nullptr), 0u);
}

TEST(RunProcess, AProgramThatCannotStartGivesTheSystemError)
{
    std::string output;
    const Sys::Platform::SProcessResult result =
        Sys::Platform::RunProcess({"/nonexistent/program", "x"}, &output);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_EQ(output, "");
}

// An answer read from standard output holds none of what the program says on standard error.
TEST(RunProcess, StandardErrorGoesWithTheOutputOrNowhere)
{
    const std::vector<std::string> argv{"/bin/sh", "-c", "echo warning >&2; echo /answer; echo late >&2"};
    std::string output;
    EXPECT_EQ(Sys::Platform::RunProcess(argv, &output, nullptr, Sys::Platform::EStandardError::kDiscarded).exitCode,
              0);
    EXPECT_EQ(output, "/answer\n");
    Sys::Platform::RunProcess(argv, &output, nullptr, Sys::Platform::EStandardError::kWithOutput);
    EXPECT_EQ(output, "warning\n/answer\nlate\n");
}

// A dialog program ended from another thread (its window or action went away): the run returns
// at once, also when the program started a child of its own, and says it was cancelled.
TEST(RunProcess, ACancelEndsTheProgramAndWhatItStarted)
{
    for (const bool collect : {true, false}) {
        SCOPED_TRACE(collect ? "with output" : "without output");
        Sys::Platform::CProcessCancel cancel;
        std::string output;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancel.Cancel();
        });
        const Sys::Platform::SProcessResult result = Sys::Platform::RunProcess(
            {"/bin/sh", "-c", "echo started; sleep 30; echo never"}, collect ? &output : nullptr, &cancel);
        canceller.join();
        EXPECT_TRUE(result.started);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.exitCode, 128 + 15);
        EXPECT_EQ(output.find("never"), std::string::npos);
    }

    // Cancelled before the run: the program ends as soon as it started. Reset makes the next run
    // an ordinary one.
    Sys::Platform::CProcessCancel cancel;
    cancel.Cancel();
    EXPECT_TRUE(Sys::Platform::RunProcess({"/bin/sleep", "30"}, nullptr, &cancel).cancelled);
    cancel.Reset();
    std::string output;
    const Sys::Platform::SProcessResult result =
        Sys::Platform::RunProcess({"/bin/sh", "-c", "echo done; exit 4"}, &output, &cancel);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(output, "done\n");
}

TEST(ShellOpenArguments, PassDocumentsAsSingleArguments)
{
    struct OpenCase
    {
        const char* document;
        const char* program;
        std::vector<std::string> argv;
    };
    const OpenCase kCases[] = {
        {"https://example.com/?a=1&b=2", nullptr, {"xdg-open", "https://example.com/?a=1&b=2"}},
        {"/x y/f; rm -rf ~.txt", "", {"xdg-open", "/x y/f; rm -rf ~.txt"}},
        {"/x y/f.txt", "explorer.exe", {"xdg-open", "/x y/"}}, // revealing opens the folder
        {"/x y/sub/", "explorer.exe", {"xdg-open", "/x y/"}},
        {"f.txt", "explorer.exe", {"xdg-open", "."}},
        {"/x y/f.txt", "gedit", {"gedit", "/x y/f.txt"}},
        {"", "gedit", {"gedit"}},
        // A document already quoted as a parameter reaches the program as the path inside.
        {"\"/x y/f.txt\"", "gedit", {"gedit", "/x y/f.txt"}},
        {"\"/x y/f.txt\"", "explorer.exe", {"xdg-open", "/x y/"}},
        {"\"a\" \"b\"", "gedit", {"gedit", "\"a\" \"b\""}}, // more than one quoted part: as is
        {"\"", "gedit", {"gedit", "\""}},
        // A document that would read as an option is passed as the same path in another form.
        {"--help", nullptr, {"xdg-open", "./--help"}},
        {"-e rm -rf ~", "gedit", {"gedit", "./-e rm -rf ~"}},
        {"-x/f.txt", "explorer.exe", {"xdg-open", "./-x/"}},
    };
    for (const OpenCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.document << " with " << (c.program ? c.program : "(null)"));
        std::vector<std::string> argv;
        EXPECT_TRUE(Sys::GetShellOpenArguments(c.document, c.program, argv));
        EXPECT_EQ(argv, c.argv);
    }
    std::vector<std::string> argv{"stale"};
    EXPECT_FALSE(Sys::GetShellOpenArguments("", nullptr, argv));
    EXPECT_TRUE(argv.empty());
    EXPECT_FALSE(Sys::GetShellOpenArguments(nullptr, nullptr, argv));
}

TEST(ShellOpen, FailsForAProgramThatDoesNotExist)
{
    EXPECT_FALSE(Sys::ShellOpen("/tmp", "/nonexistent/opener"));
    EXPECT_FALSE(Sys::ShellOpen("/tmp", "no-such-opener-on-the-path"));
    EXPECT_FALSE(Sys::ShellOpen("", nullptr));
}

TEST(ShellOpen, HandsTheDocumentToTheProgramUnparsed)
{
    // The program writes the argument it received into a FIFO; the test meets it there.
    CTempFolder temp;
    const std::string fifo = temp / "received";
    const std::string program = temp / "opener";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << fifo << "'\n";
    }
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);

    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string document = "/x y/$(touch pwned) \"q\" 'a';b";
    ASSERT_TRUE(Sys::ShellOpen(document.c_str(), program.c_str()));

    std::string received;
    pollfd wait{fd, POLLIN, 0};
    for (;;) {
        if (::poll(&wait, 1, 30000) <= 0)
            break; // bounded, so a program that never writes fails the test instead of hanging it
        char piece[256];
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n > 0)
            received.append(piece, size_t(n));
        else if (n == 0 || errno != EAGAIN)
            break;
    }
    ::close(fd);
    EXPECT_EQ(received, "1|" + document);
    EXPECT_FALSE(Sys::FileExists("pwned"));
}

TEST(FindExecutable, SearchesThePath)
{
    std::string path;
    EXPECT_TRUE(Sys::Platform::FindExecutable("sh", path));
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(Sys::Platform::FindExecutable("/bin/sh", path));
    EXPECT_EQ(path, "/bin/sh");
    EXPECT_FALSE(Sys::Platform::FindExecutable("/etc/passwd", path)); // not executable
    EXPECT_FALSE(Sys::Platform::FindExecutable("", path));
}

// A gesture is a token of one input event: taken once, and gone for good once its event is no
// longer the one handled (a loop ran a timer, a posted call, another input); a message sent
// within the event's handling goes on with it.
TEST(UserGesture, IsTakenOnceAndOnlyWhileItsEventIsHandled)
{
    static uint64_t serial = 1;
    const Sys::CUserGestureScope::SerialSource source = [] { return serial; };
    EXPECT_FALSE(Sys::IsInUserGesture());
    {
        const Sys::CUserGestureScope click(true, source);
        {
            const Sys::CUserGestureScope sent(false, source);
            EXPECT_TRUE(Sys::IsInUserGesture());
        }
        EXPECT_TRUE(Sys::TakeUserGesture());
        EXPECT_FALSE(Sys::TakeUserGesture());
    }
    {
        const Sys::CUserGestureScope click(true, source);
        ++serial; // a modal loop took a timer's message
        EXPECT_FALSE(Sys::TakeUserGesture());
        {
            const Sys::CUserGestureScope inner(true, source); // a click inside that loop
            EXPECT_TRUE(Sys::TakeUserGesture());
        }
        EXPECT_FALSE(Sys::IsInUserGesture());
    }
    EXPECT_FALSE(Sys::IsInUserGesture());
}

// A key press (down, character, up) is one gesture: what its down took stays taken, and it is the
// paste its down was; the next key down is a gesture of its own.
TEST(UserGesture, AKeyPressIsOneGestureAndThePasteItsDownWas)
{
    using EInput = Sys::CUserGestureScope::EInput;
    for (const bool paste : {false, true}) {
        {
            const Sys::CUserGestureScope down(true, nullptr, EInput::kKeyDown, paste);
            EXPECT_EQ(Sys::IsInUserPaste(), paste);
            EXPECT_TRUE(Sys::TakeUserGesture());
            EXPECT_FALSE(Sys::IsInUserPaste());
        }
        for (const EInput rest : {EInput::kKeyRest, EInput::kKeyRest}) {
            const Sys::CUserGestureScope character(true, nullptr, rest);
            EXPECT_FALSE(Sys::TakeUserGesture());
        }
        {
            const Sys::CUserGestureScope down(true, nullptr, EInput::kKeyDown);
            EXPECT_FALSE(Sys::IsInUserPaste());
        }
        const Sys::CUserGestureScope up(true, nullptr, EInput::kKeyRest);
        EXPECT_TRUE(Sys::IsInUserGesture());
        EXPECT_FALSE(Sys::IsInUserPaste());
    }
    const Sys::CUserGestureScope click(true, nullptr);
    EXPECT_FALSE(Sys::IsInUserPaste());
    EXPECT_TRUE(Sys::TakeUserGesture());
}
