/*
 * Tests how proxy classes look to scripts: which kind an object gets, how parameters and strings
 * act as plain values, and which handles convert. The fixture registers the base types and one
 * derived class in an engine, builds two parameter proxies in a tree and exposes them as script
 * globals; a test then compiles a snippet and calls its functions by name. The engine knows the
 * proxies by raw address, so they are registered before compiling and the engine is reset before
 * the tree is released.
 */
#include "scripting/proxies/proxy_types.h"

#include <gtest/gtest.h>

#include <angelscript.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "core/dynamic_object.h"
#include "core/message_log.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "scripting/as_engine.h"
#include "scripting/libraries/script_library.h"
#include "scripting/proxies/value_proxies.h"
#include "tests/scripting/proxies/proxy_test_support.h"

using namespace Orlo;
using namespace Orlo::AppEngineAngelScript;
using namespace AngelScript;

TEST(ProxyKinds, ObjectsAreClassifiedByTheirFirstInterface)
{
    DataModel::Objects::CCaptureParam param;
    DataModel::Objects::CCaptureString text;
    Runtime::CDynamicObject both;
    both.AddInterface<DataModel::Objects::IConstCaptureParam>(&param, 0);
    both.AddInterface<DataModel::Objects::ICaptureParam>(&param, 0);
    Runtime::CDynamicObject readOnly;
    readOnly.AddInterface<DataModel::Objects::IConstCaptureString>(&text, 0);
    Runtime::CDynamicObject none;
    EXPECT_EQ(GetObjectKind(&both), 1);
    // A read-only interface alone is enough to get a kind, while an object without interfaces and
    // a null pointer both get 0.
    EXPECT_EQ(GetObjectKind(&readOnly), 4);
    EXPECT_EQ(GetObjectKind(&none), 0);
    EXPECT_EQ(GetObjectKind(nullptr), 0);
    // Kinds 0 and 16 get the base proxy's size, so a block sized for an unknown kind still holds a
    // base proxy.
    EXPECT_EQ(GetKindProxyLength(0), sizeof(CASProxyBase));
    EXPECT_EQ(GetKindProxyLength(16), sizeof(CASProxyBase));
    EXPECT_EQ(GetKindProxyLength(1), sizeof(CASCaptureParamProxy));
}

namespace {

// An engine with the base types, a parameter at 0.25 as the global "Ol::Param p" and a class
// "Knob" of the parameter kind as the global "Knob k" over a second one; both call forms.
struct ProxyTypes : testing::TestWithParam<bool>
{
    ProxyTypes()
    {
        // This switch is shared by the whole process: it is set before Init and put back right
        // after, so that engines made later do not inherit the generic form.
        AngelScriptEngine::ForceGenericCalls(GetParam());
        engine.Init(nullptr, true, false);
        AngelScriptEngine::ForceGenericCalls(false);
        asIScriptEngine* script = engine.GetEngine();
        RegisterBaseProxyTypes(script);
        RegisterParamProxyType(script, "Knob", "");
        param.GetEditableInfo().SetMax(10);
        param.SetValue(0.25);
        knob.GetEditableInfo().SetMax(10);
        p = Make(&param);
        k = Make(&knob);
        // The engine gets the proxy's address without taking a reference, which is why the tree's
        // count can be 1 after the scripts have run.
        script->RegisterGlobalProperty("Ol::Param p", p);
        script->RegisterGlobalProperty("Knob k", k);
    }
    ~ProxyTypes() override
    {
        // The engine goes first, since its globals point into the tree, and the tree goes while
        // param and knob still exist. Leaving this to the members would destroy both parameters
        // before the engine, which is declared ahead of them.
        engine.Reset();
        tree->Release();
    }

    CASCaptureParamProxy* Make(DataModel::Objects::CCaptureParam* target)
    {
        void* block = CASProxyTree::AllocateBlock(GetKindProxyLength(kParamKind));
        tree->AddBlock(block);
        return new (block) CASCaptureParamProxy(*tree, target);
    }

    double Call(const char* name) { return ProxyTest::Call(engine, name); }

    bool Compiles(const char* code)
    {
        CoreUtilities::CMemMessageLog log;
        const bool built = engine.AddScriptCode("t", code, &log) && engine.Build(&log);
        // The texts pile up over several calls. A null text becomes an empty string, because
        // std::string must not be built from null.
        for (const CoreUtilities::CMessageEntry& entry : log.GetEntries())
            messages += std::string(entry.text.GetString() ? entry.text.GetString() : "") + "\n";
        return built;
    }

    std::string messages;
    AngelScriptEngine::CASEngine engine;
    CASProxyTree* tree = new CASProxyTree(2);
    DataModel::Objects::CCaptureParam param;
    DataModel::Objects::CCaptureParam knob;
    CASCaptureParamProxy* p = nullptr;
    CASCaptureParamProxy* k = nullptr;
};

} // namespace

TEST_P(ProxyTypes, ParametersBehaveLikeNumbers)
{
    // In compound, p runs through 1, 2, 6, 5 and 2.5. In nan, inf - inf is NaN, and neither the
    // assignment nor the multiplication by it moves p from 2. In handles, h = 6 writes through the
    // handle to the shared parameter, so c reads 6; knobCasts reads 2 twice.
    ASSERT_TRUE(Compiles(R"(
double sum() { return p + 1; }
double product() { return p * 2; }
double quotient() { double zero = 0; return p / zero; }
double conversion() { double d = p; return d; }
double assignTrue() { p = true; return p; }
double assignFalse() { p = false; return p; }
double chained() { double d = (p = 0.5) + 1; return d; }
double increment() { p = 3; p++; return p; }
double compound() { p = 1; p += 1; p *= 3; p -= 1; p /= 2; return p; }
double nan() { p = 2; double inf = 1e308 * 10; p = inf - inf; p *= inf - inf; return p; }
double dead() { try { p += 1; } catch { return -1; } return 0; }
double handles() { Ol::ConstParam@ c = p; Ol::Object@ o = p; Ol::Param@ h = p; h = 6; return c; }
double knobCasts() { Ol::Param@ h = k; h = 2; Ol::ConstParam@ c = k; Ol::Object@ o = k; return c + k; }
)")) << messages;
    // The order matters: the calls share p, and the first four expect its initial 0.25, so they
    // come before the scripts that assign it.
    const struct
    {
        const char* function;
        double expected;
    } cases[] = {
        {"sum", 1.25},        {"product", 0.5},    {"quotient", std::numeric_limits<double>::infinity()},
        {"conversion", 0.25}, {"assignTrue", 1.0}, {"assignFalse", 0.0},
        {"chained", 1.5},     {"increment", 4.0},  {"compound", 2.5},
        {"nan", 2.0},         {"handles", 6.0},    {"knobCasts", 4.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Call(c.function), c.expected) << c.function;
    // The handles taken by the scripts were all given back.
    EXPECT_EQ(tree->GetRefCount(), 1);

    // Detached proxies stay allocated, so the script globals still point at live objects, and
    // using one raises a script exception. The script dead catches it and returns -1.
    tree->InvalidateAll();
    EXPECT_DOUBLE_EQ(Call("dead"), -1.0);
    EXPECT_TRUE(std::isnan(Call("sum"))); // uncaught: the call ends
}

TEST_P(ProxyTypes, ConversionsFollowTheKinds)
{
    // A handle may become more general but not more specific: ConstParam converts to Object, but
    // not to Param, nor Param to Knob. Scripts cannot construct a proxy, and a parameter is no
    // String.
    const struct
    {
        const char* code;
        bool compiles;
    } cases[] = {
        {"void f() { Ol::ConstParam@ c = p; Ol::Param@ back = c; }", false},
        {"void f() { Ol::ConstParam@ c = p; Ol::Object@ o = c; }", true},
        {"void f() { Ol::Param@ made = Ol::Param(); }", false},
        {"void f() { Ol::String@ s = p; }", false},
        {"void f() { Knob@ other = p; }", false},
    };
    for (const auto& c : cases) {
        // Each row gets a new engine, so a refused build leaves nothing behind for the next. The
        // proxy p outlasts the reset because the tree owns it.
        engine.Reset();
        engine.Init(nullptr, true, false);
        RegisterBaseProxyTypes(engine.GetEngine());
        RegisterParamProxyType(engine.GetEngine(), "Knob", "");
        engine.GetEngine()->RegisterGlobalProperty("Ol::Param p", p);
        EXPECT_EQ(Compiles(c.code), c.compiles) << c.code;
    }
}

TEST_P(ProxyTypes, StringsCurvesAndActions)
{
    asIScriptEngine* script = engine.GetEngine();
    DataModel::Objects::CCaptureString text("ab");
    void* block = CASProxyTree::AllocateBlock(GetKindProxyLength(kStringKind));
    tree->AddBlock(block);
    script->RegisterGlobalProperty("Ol::String s", new (block) CASCaptureStringProxy(*tree, &text));
    // Starting from "ab", s becomes "abc", t is "abcd" and s takes that over. Reading text
    // afterwards shows that the writes went through the proxy into the model object.
    ASSERT_TRUE(Compiles(R"(
double f() { s += "c"; string t = s + "d"; s = t; return s + "" == "abcd" ? 1 : 0; }
)"));
    EXPECT_DOUBLE_EQ(Call("f"), 1.0);
    EXPECT_STREQ(text.GetValue(), "abcd");
}

INSTANTIATE_TEST_SUITE_P(CallForms, ProxyTypes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Generic" : "Native";
                         });

TEST(ProxyTypeRegistration, ClassesOfEventsAndCollections)
{
    AngelScriptEngine::CASEngine engine;
    ASSERT_TRUE(engine.Init(nullptr, true, false));
    asIScriptEngine* script = engine.GetEngine();
    EXPECT_FALSE(RegisterBaseProxyTypes(nullptr));
    ASSERT_TRUE(RegisterBaseProxyTypes(script));
    const asUINT funcdefs = script->GetFuncdefCount();
    EXPECT_TRUE(RegisterEventProxyType(script, "Clicks", ""));
    EXPECT_EQ(script->GetFuncdefCount(), funcdefs); // one CallbackFunc for every event class
    // An empty element type registers a collection without indexing; naming one, as the next call
    // does, adds an opIndex that returns a reference to that type.
    EXPECT_TRUE(RegisterCollectionProxyType(script, "Bare", "", ""));
    EXPECT_TRUE(RegisterCollectionProxyType(script, "Params", "Ol::Param", ""));
    asITypeInfo* bare = script->GetTypeInfoByName("Bare");
    asITypeInfo* params = script->GetTypeInfoByName("Params");
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(bare->GetMethodByName("opIndex"), nullptr);
    EXPECT_NE(params->GetMethodByDecl("Ol::Param& opIndex(uint)"), nullptr);
    // No base collection type: collections exist per element type only.
    EXPECT_LT(script->GetTypeIdByDecl("Ol::Collection"), 0);
    CoreUtilities::CMemMessageLog log;
    // Compiling is the whole check: a handle of the derived event class must convert to the base
    // Ol::Event without a cast.
    EXPECT_TRUE(engine.AddScriptCode("t", "void f(Clicks@ c) { Ol::Event@ e = c; }", &log) &&
                engine.Build(&log));
}
