/*
 * Checks command objects that bind a target to one of its member functions, with or without an
 * argument, and an adapter that destroys what it holds. CTarget records what reached it, so each
 * test executes a command and then reads the target. The wrapper turns a command with an argument
 * into one without, by storing the argument beforehand.
 */
#include "core/command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace Orlo::Core;

struct CTarget
{
    int calls = 0;
    std::string last;

    void Bump() { ++calls; }
    bool Answer() { return true; }
    // Copies the text, so the result can still be checked after a wrapper has freed the argument.
    void Take(const char* text) { last = text ? text : "(null)"; }
    void TakeInt(int value) { last = std::to_string(value); }
    void Show(const std::string& text) const { shown = text; }
    // Mutable because Show is const, as the const command requires, yet has to leave a trace.
    mutable std::string shown;
};

TEST(Command, BindingCommandsCallTheirMember)
{
    CTarget target;
    TCommand<CTarget> bump(&target, &CTarget::Bump);
    bump.Execute();
    EXPECT_EQ(target.calls, 1);

    TReturnCommand<CTarget, bool> answer(&target, &CTarget::Answer);
    EXPECT_TRUE(answer.Execute());

    TConstArgCommand<CTarget, const std::string&> show(&target, &CTarget::Show);
    show.Execute("shown");
    EXPECT_EQ(target.shown, "shown");
}

TEST(Command, ArgCommandWithoutObjectOrFunctionDoesNothing)
{
    CTarget target;
    TArgCommand<CTarget, int> noObject(nullptr, &CTarget::TakeInt);
    TArgCommand<CTarget, int> noFunction(&target, nullptr);
    noObject.Execute(1);
    noFunction.Execute(2);
    EXPECT_EQ(target.last, "");

    // Wrapping must not lose the tolerance for a missing function.
    TArgCommandWrapper<TArgCommand<CTarget, int>> wrapped(noFunction, 3);
    wrapped.Execute();
    EXPECT_EQ(target.last, "");
}

TEST(Command, WrapperRunsTheCommandWithTheFrozenArgument)
{
    CTarget target;
    TArgCommandWrapper<TArgCommand<CTarget, int>> wrapped(
        TArgCommand<CTarget, int>(&target, &CTarget::TakeInt), 42);
    wrapped.Execute();
    EXPECT_EQ(target.last, "42");
}

TEST(Command, WrapperFreesAnOwnedTextAndLeavesABorrowedOne)
{
    CTarget target;
    using Take = TArgCommand<CTarget, const char*>;
    {
        // Five letters and the terminator make 6. The last wrapper argument decides ownership: 1
        // hands this block over, 0 leaves the text with the caller.
        char* owned = new char[6];
        std::strcpy(owned, "owned");
        TArgCommandWrapper<Take> wrapped(Take(&target, &CTarget::Take), owned, 1);
        wrapped.Execute();
    } // ASan reports a leak if the wrapper did not free it
    EXPECT_EQ(target.last, "owned");

    char borrowed[] = "borrowed";
    {
        TArgCommandWrapper<Take> wrapped(Take(&target, &CTarget::Take), borrowed, 0);
        wrapped.Execute();
    }
    EXPECT_STREQ(borrowed, "borrowed");
    EXPECT_EQ(target.last, "borrowed");
}

// Counts destructions in a variable outside the object, which can still be read once the object is
// gone.
struct CCounted
{
    explicit CCounted(int& destroyed) : destroyed(destroyed) {}
    ~CCounted() { ++destroyed; }
    int& destroyed;
};

TEST(DestroyAdapter, DestroysTheHeldObjectExactlyOnce)
{
    int destroyed = 0;
    {
        // Deleted through the interface, so the held object is reached only if destruction is
        // virtual.
        IDestroy* adapter = new Orlo::CoreUtilities::TDestroyAdapter<CCounted>(new CCounted(destroyed));
        delete adapter;
    }
    EXPECT_EQ(destroyed, 1);
    // An adapter around null must also be destroyed without harm at the end of the test.
    Orlo::CoreUtilities::TDestroyAdapter<CCounted> empty(nullptr);
}

} // namespace
