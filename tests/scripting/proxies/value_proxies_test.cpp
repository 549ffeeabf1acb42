#include "scripting/proxies/value_proxies.h"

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
        void* block = CASProxyTree::AllocateBlock(sizeof(CASCaptureParamProxy));
        tree->AddBlock(block);
        proxy = new (block) CASCaptureParamProxy(*tree, &param);
    }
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
    for (const auto& c : cases) {
        param.SetValue(0.25);
        c.operation(*proxy);
        EXPECT_DOUBLE_EQ(param.GetValue(), c.expected) << c.name;
    }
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
    EXPECT_EQ(proxy->Add(1), 0.0);
    EXPECT_EQ(&proxy->Assign(5.0), proxy);
    proxy->PostIncrement();
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.25);
}

TEST_F(ParamProxy, AnotherThreadReadsZeroAndWritesNothing)
{
    double read = -1;
    std::thread([&] {
        read = proxy->GetValue();
        proxy->Assign(5.0);
        AngelScript::asThreadCleanup(); // the engine's data of this thread
    }).join();
    EXPECT_EQ(read, 0.0);
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.25);
}
