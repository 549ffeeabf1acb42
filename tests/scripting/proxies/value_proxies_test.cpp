/*
 * Checks the script-side proxies through which AngelScript code reads and writes capture
 * parameters, strings, curves and surfaces. Both fixtures place proxies by hand in blocks of a
 * proxy tree, and the tests then call the proxy methods directly from C++, without running a
 * script. Each write is checked on the object behind the proxy, or by calling the proxy again.
 * Once a proxy is detached, by its own Invalidate or by the tree's InvalidateAll, it must stay
 * callable, read as zero or empty text, and leave its target alone.
 */
#include "scripting/proxies/value_proxies.h"

#include "math/function.h"

#include <gtest/gtest.h>

#include <angelscript.h>

#include <functional>
#include <limits>
#include <new>
#include <thread>

using namespace Orlo;
using namespace Orlo::AppEngineAngelScript;
using DataModel::Objects::CCaptureParam;

namespace {

// A parameter in [-10, 10] at start, behind a writable proxy in a tree of its own.
struct ParamProxy : testing::Test
{
    explicit ParamProxy(double start = 0.25)
    {
        param.GetEditableInfo().SetMin(-10);
        param.GetEditableInfo().SetMax(10);
        param.SetValue(start);
        // The memory is raw until the placement new below, and the tree gets the block before the
        // proxy is built in it. Nothing here deletes the proxy; the fixture only releases the
        // tree.
        void* block = CASProxyTree::AllocateBlock(sizeof(CASCaptureParamProxy));
        tree->AddBlock(block);
        proxy = new (block) CASCaptureParamProxy(*tree, &param);
    }
    // A destructor's body runs before the members are destroyed, so the tree is released while
    // param still exists.
    ~ParamProxy() override { tree->Release(); }

    CCaptureParam param;
    CASProxyTree* tree = new CASProxyTree(1);
    CASCaptureParamProxy* proxy = nullptr;
};

} // namespace

TEST_F(ParamProxy, ArithmeticReadsAndWritesTheParameter)
{
    EXPECT_EQ(proxy->GetKind(), 1);
    const struct
    {
        const char* name;
        std::function<void(CASCaptureParamProxy&)> operation;
        double expected;
    } cases[] = {
        {"= 2", [](CASCaptureParamProxy& p) { p.Assign(2.0); }, 2.0},
        {"= true", [](CASCaptureParamProxy& p) { p.Assign(true); }, 1.0},
        {"++", [](CASCaptureParamProxy& p) { p.PostIncrement(); }, 1.25},
        {"--", [](CASCaptureParamProxy& p) { p.PostDecrement(); }, -0.75},
        {"+= 1", [](CASCaptureParamProxy& p) { p.AddAssign(1); }, 1.25},
        {"-= 1", [](CASCaptureParamProxy& p) { p.SubtractAssign(1); }, -0.75},
        {"*= 4", [](CASCaptureParamProxy& p) { p.MultiplyAssign(4); }, 1.0},
        {"/= 0.5", [](CASCaptureParamProxy& p) { p.DivideAssign(0.5); }, 0.5},
        // NaN computed by a script writes nothing.
        {"= NaN", [](CASCaptureParamProxy& p) { p.Assign(std::numeric_limits<double>::quiet_NaN()); }, 0.25},
        {"*= NaN",
         [](CASCaptureParamProxy& p) { p.MultiplyAssign(std::numeric_limits<double>::quiet_NaN()); }, 0.25},
        {"/= 0 (+inf) is clipped", [](CASCaptureParamProxy& p) { p.DivideAssign(0); }, 10.0},
    };
    // Setting 0.25 again before each operation keeps the cases independent: *= 4 gives 1.0 and /=
    // 0.5 gives 0.5, whatever the case before left behind.
    for (const auto& c : cases) {
        param.SetValue(0.25);
        c.operation(*proxy);
        EXPECT_DOUBLE_EQ(param.GetValue(), c.expected) << c.name;
    }
    // The last case left the parameter at its maximum of 10. The four operators below must return
    // results without writing: had Add(1) stored 1.25, Subtract(1) would give 0.25 instead of
    // -0.75.
    param.SetValue(0.25);
    EXPECT_DOUBLE_EQ(proxy->GetValue(), 0.25);
    EXPECT_DOUBLE_EQ(proxy->Add(1), 1.25);
    EXPECT_DOUBLE_EQ(proxy->Subtract(1), -0.75);
    EXPECT_DOUBLE_EQ(proxy->Multiply(2), 0.5);
    EXPECT_DOUBLE_EQ(proxy->Divide(0.5), 0.5);
}

TEST_F(ParamProxy, IncrementAtThree)
{
    param.SetValue(3.0);
    proxy->PostIncrement();
    EXPECT_DOUBLE_EQ(param.GetValue(), 4.0);
}

TEST_F(ParamProxy, ADetachedProxyReadsZeroAndWritesNothing)
{
    tree->InvalidateAll();
    EXPECT_EQ(proxy->GetValue(), 0.0);
    EXPECT_EQ(proxy->Add(1), 1.0); // computed with 0
    // Assign still returns the proxy itself when detached, so a chained expression keeps working.
    EXPECT_EQ(&proxy->Assign(5.0), proxy);
    proxy->PostIncrement();
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.25);
}

TEST_F(ParamProxy, AnotherThreadReadsZeroAndWritesNothing)
{
    // Starts at -1 so that the 0 expected below can only have come from the proxy's read.
    double read = -1;
    std::thread([&] {
        read = proxy->GetValue();
        proxy->Assign(5.0);
        AngelScript::asThreadCleanup(); // the engine's data of this thread
    }).join();
    EXPECT_EQ(read, 0.0);
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.25);
}

namespace {

// Proxies built in blocks of one tree, the way the engine builds them.
struct ValueProxies : testing::Test
{
    // The tests' targets are locals of the test body, so they are already gone when the tree is
    // released here.
    ~ValueProxies() override { tree->Release(); }

    // P is named by the caller and T is deduced from the pointer. The result lives in the tree's
    // block, so callers must not delete it.
    template <class P, class T> P* Make(T* target)
    {
        void* block = CASProxyTree::AllocateBlock(sizeof(P));
        tree->AddBlock(block);
        return new (block) P(*tree, target);
    }

    CASProxyTree* tree = new CASProxyTree(4);
};

} // namespace

TEST_F(ValueProxies, Strings)
{
    DataModel::Objects::CCaptureString s;
    DataModel::Objects::CCaptureString t;
    s.SetValue("ab");
    t.SetValue("d");
    auto* sp = Make<CASCaptureStringProxy>(&s);
    // The cast makes Make deduce the read-only interface as T rather than the concrete string
    // class.
    auto* tp = Make<CASConstCaptureStringProxy>(static_cast<DataModel::Objects::IConstCaptureString*>(&t));
    EXPECT_EQ(sp->GetKind(), 3);
    EXPECT_EQ(tp->GetKind(), 4);
    sp->AddAssign(std::string("c"));
    EXPECT_STREQ(s.GetValue(), "abc");
    // Concat returns a new text; the next check shows that s was not changed by it.
    EXPECT_EQ(sp->Concat(*tp), "abcd");
    EXPECT_STREQ(s.GetValue(), "abc");
    EXPECT_EQ(&sp->Assign(*tp), sp);
    EXPECT_STREQ(s.GetValue(), "d");
    sp->AddAssign(*tp);
    EXPECT_EQ(sp->GetText(), "dd");

    // A detached argument reads as the empty text.
    tp->Invalidate();
    sp->Assign(*tp);
    EXPECT_STREQ(s.GetValue(), "");
    sp->Invalidate();
    sp->Assign(std::string("x"));
    EXPECT_EQ(sp->GetText(), "");
    EXPECT_STREQ(s.GetValue(), "");
}

TEST_F(ValueProxies, CurvesCopyTheFunctionAtAssignment)
{
    DataModel::Objects::CCaptureCurve curve; // the identity
    DataModel::Objects::CCaptureCurve other(new Math::CConstantFunction(5.0));
    auto* c = Make<CASCaptureCurveProxy>(&curve);
    auto* o = Make<CASConstCaptureCurveProxy>(static_cast<DataModel::Objects::IConstCaptureCurve*>(&other));
    EXPECT_DOUBLE_EQ(c->Call(3.0), 3.0);
    EXPECT_EQ(&c->Assign(*o), c);
    EXPECT_DOUBLE_EQ(c->Call(3.0), 5.0);
    other.SetValue(Math::CConstantFunction(7.0));
    // Still 5, not 7: the assignment took a copy of the function, so a later change to the source
    // does not reach the curve.
    EXPECT_DOUBLE_EQ(c->Call(3.0), 5.0);
    // A detached side writes nothing.
    o->Invalidate();
    // Unlike a string, which is emptied by a detached source, a curve keeps its function.
    c->Assign(*o);
    EXPECT_DOUBLE_EQ(c->Call(3.0), 5.0);
    EXPECT_DOUBLE_EQ(o->Call(3.0), 0.0);
}

TEST_F(ValueProxies, Surfaces)
{
    DataModel::Objects::CCaptureSurface surface(new Math::CConstantBinaryFunction(1.0));
    DataModel::Objects::CCaptureSurface other(new Math::CConstantBinaryFunction(2.0));
    auto* s = Make<CASCaptureSurfaceProxy>(&surface);
    auto* o =
        Make<CASConstCaptureSurfaceProxy>(static_cast<DataModel::Objects::IConstCaptureSurface*>(&other));
    EXPECT_DOUBLE_EQ(s->Call(1, 2), 1.0);
    s->Assign(*o);
    EXPECT_DOUBLE_EQ(s->Call(1, 2), 2.0);
    // Detaches both proxies at once. The surface still holds the constant 2, so the 0 below comes
    // from the detached proxy.
    tree->InvalidateAll();
    EXPECT_DOUBLE_EQ(s->Call(1, 2), 0.0);
}
