/*
 * Checks what a scripted property can hold, first in the value wrappers alone and then through the
 * proxies. The wrappers are cloned, streamed and created by class id, with the identity of the
 * held function compared as well as its content. The later tests give a property a curve, once by
 * calling the proxies directly and once from a script that goes through a dictionary. Both then
 * fetch the function from the model property itself, so they show what the model holds.
 */
#include "scripting/proxies/property_value_wrappers.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/function_captures.h"
#include "scripting/proxies/app_script_engine.h"
#include "scripting/proxies/group_proxies.h"
#include "scripting/proxies/value_proxies.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/scripting/proxies/proxy_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using DataModel::Objects::CBinaryFunctionPropertyValue;
using DataModel::Objects::CFunctionPropertyValue;
using DataModel::Objects::IDynamicPropertyValue;

TEST(PropertyValueWrappers, ClonesShareTheirFunction)
{
    CFunctionPropertyValue value(Math::CConstantFunction(2.0));
    std::unique_ptr<IDynamicPropertyValue> clone(value.Clone());
    // Equality follows the function object a wrapper holds, so a clone has to share it; a deep
    // copy would fail in both directions.
    EXPECT_TRUE(value.IsEqual(*clone));
    EXPECT_TRUE(clone->IsEqual(value));
    CFunctionPropertyValue alike(Math::CConstantFunction(2.0));
    EXPECT_FALSE(value.IsEqual(alike)); // equal content, another function
    CBinaryFunctionPropertyValue other;
    EXPECT_FALSE(value.IsEqual(other));
    EXPECT_NE(value.GetInterface(Runtime::TInterfaceTraits<Math::IFunction>::kInterfaceId), nullptr);
    // A wrapper without a function answers null even for the interface of its own function type.
    EXPECT_EQ(other.GetInterface(Runtime::TInterfaceTraits<Math::IBinaryFunction>::kInterfaceId), nullptr);
    EXPECT_EQ(value.GetInterface(nullptr), nullptr);
}

TEST(PropertyValueWrappers, ReadBackThroughAStream)
{
    CFunctionPropertyValue value(Math::CConstantFunction(2.0));
    Serialization::CMemDataObject stream;
    ASSERT_TRUE(value.SerializeTo(stream));

    // Into an empty wrapper, and into one holding a function of the same type.
    for (const bool startEmpty : {true, false}) {
        CFunctionPropertyValue read;
        if (!startEmpty)
            read.SetFunction(new Math::CConstantFunction(7.0));
        // One stream serves both passes, so reading must leave it fit for another read. In the
        // second pass the 7.0 has to be replaced.
        ASSERT_TRUE(read.DeSerializeFrom(stream)) << startEmpty;
        ASSERT_NE(read.GetFunction(), nullptr);
        EXPECT_EQ(read.GetFunction()->Evaluate(0), 2.0);
        // Reading creates a separate function: it evaluates to 2.0 like the source but is another
        // object, hence unequal.
        EXPECT_FALSE(read.IsEqual(value));
    }

    // A complete stream without the value empties the wrapper.
    Serialization::CMemDataObject empty;
    CFunctionPropertyValue read(Math::CConstantFunction(7.0));
    EXPECT_FALSE(read.DeSerializeFrom(empty));
    EXPECT_EQ(read.GetFunction(), nullptr);
}

TEST(PropertyValueWrappers, MadeByClassId)
{
    std::unique_ptr<IDynamicPropertyValue> made(
        Runtime::CreateObject<IDynamicPropertyValue>(CFunctionPropertyValue::kClassId));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetTypeId(), CFunctionPropertyValue::kClassId);
    // Creation gives null when the new object does not answer to the requested interface.
    EXPECT_EQ(Runtime::CreateObject(CBinaryFunctionPropertyValue::kClassId,
                                    Runtime::TInterfaceTraits<Math::IFunction>::kInterfaceId),
              nullptr);
}

TEST(PropertyValueWrappers, APropertyTakesACopyOfACurve)
{
    using namespace AppEngineAngelScript;
    DataModel::Objects::CCaptureCurve curve(new Math::CConstantFunction(5.0));
    DataModel::Objects::CCaptureCustomProperty property;
    Runtime::CDynamicObject object;
    object.AddInterface<DataModel::Objects::ICaptureCustomProperty>(&property, 0);
    auto* tree = new CASProxyTree(2);
    void* block = CASProxyTree::AllocateBlock(sizeof(CASCaptureCustomPropertyProxy));
    tree->AddBlock(block);
    // Built in place in memory the tree already owns, so nothing deletes the proxy directly;
    // releasing the tree destroys it.
    auto* p = new (block) CASCaptureCustomPropertyProxy(*tree, &object);
    block = CASProxyTree::AllocateBlock(sizeof(CASConstCaptureCurveProxy));
    tree->AddBlock(block);
    auto* c = new (block) CASConstCaptureCurveProxy(*tree, &curve);
    p->Assign(*c);
    // Changing the curve after the assignment tells a copy from a shared function, which would
    // read 9.0 below.
    curve.SetValue(Math::CConstantFunction(9.0));
    const auto* function = static_cast<const Math::IFunction*>(
        property.GetValue().GetInterface(Runtime::TInterfaceTraits<Math::IFunction>::kInterfaceId));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->Evaluate(0), 5.0);
    // Released while curve and property still exist, because the proxies destroyed here refer to
    // these locals.
    tree->Release();
}

TEST(PropertyProxy, ScriptsCopyPropertiesThroughDictionaries)
{
    FactoryTest::TModelHarness<> harness;
    ASSERT_TRUE(harness.Parse(R"(<MODEL>
  <CURVE id='c' y_default='0.5' exposed='true'/>
  <PROPERTY id='p' exposed='true'/>
  <PROPERTY id='q' exposed='true'/>
  <SCRIPT script="
double copy() { p = c; dictionary d; if (!p.SaveTo(d)) return -1; if (!q.LoadFrom(d)) return -2; return 1; }
"/>
</MODEL>)",
                              false))
        << testing::PrintToString(harness.Messages(0));
    auto* engine =
        dynamic_cast<AppEngineAngelScript::CASAppScriptEngine*>(harness.model.GetExistingScriptEngine());
    ASSERT_NE(engine, nullptr);
    // 1 means both dictionary steps worked; -1 points to saving, -2 to loading and NaN to a script
    // that did not finish.
    EXPECT_EQ(ProxyTest::Call(engine->GetEngine(), "copy"), 1.0);
    auto* q = Runtime::GetTypedObject<DataModel::Objects::IConstCaptureCustomProperty>(
        harness.model.GetObjects(), "q", nullptr, "property");
    ASSERT_NE(q, nullptr);
    const auto* function = static_cast<const Math::IFunction*>(
        q->GetValue().GetInterface(Runtime::TInterfaceTraits<Math::IFunction>::kInterfaceId));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->Evaluate(100), 0.5);
    harness.model.Clear();
}
