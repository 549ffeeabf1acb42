/*
 * Holds a table of class ids with their interface and, where useful, a maker for a sample object,
 * and runs each row through the object registry and a write and read cycle. The registry hands out
 * untyped pointers, so EKind travels with each object and selects the interface id, the cast in
 * Adopt and the type that RoundTrip reads. Copies are judged by behaviour: Sample evaluates
 * original and copy at the same arguments and the results are compared one by one. Two smaller
 * tests cover the exact matching of ids and the destruction of objects by a factory.
 */
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/object_registry.h"
#include "math/binary_functions.h"
#include "math/combinations.h"
#include "math/compositions.h"
#include "math/conditional_functions.h"
#include "math/function.h"
#include "math/function_proxies.h"
#include "math/library_functions.h"
#include "math/swept_values.h"
#include "tests/math/function_test_support.h"

namespace {

using namespace Orlo::Math;
using Orlo::Math::Testing::SameValue;
using Orlo::Runtime::TInterfaceTraits;
using Orlo::Serialization::ITypeSerializable;

enum class EKind
{
    kFunction,
    kBinaryFunction,
    kConstant,
};

// The id must belong to the same kind that is later given to Adopt, because the void pointer
// between the two calls carries no type.
const char* InterfaceId(EKind kind)
{
    switch (kind) {
    case EKind::kFunction:
        return TInterfaceTraits<IFunction>::kInterfaceId;
    case EKind::kBinaryFunction:
        return TInterfaceTraits<IBinaryFunction>::kInterfaceId;
    case EKind::kConstant:
        return TInterfaceTraits<IConstant>::kInterfaceId;
    }
    // Reached just for a value outside the enumeration.
    return nullptr;
}

// The interface part that the registry returned, seen as a typed value (owned).
std::unique_ptr<ITypeSerializable> Adopt(void* object, EKind kind)
{
    // A void pointer has to be cast back to the very interface it was made from; only then can the
    // compiler adjust it to the ITypeSerializable base. A cast straight to the base could yield a
    // wrong address.
    switch (kind) {
    case EKind::kFunction:
        return std::unique_ptr<ITypeSerializable>(static_cast<IFunction*>(object));
    case EKind::kBinaryFunction:
        return std::unique_ptr<ITypeSerializable>(static_cast<IBinaryFunction*>(object));
    case EKind::kConstant:
        return std::unique_ptr<ITypeSerializable>(static_cast<IConstant*>(object));
    }
    return nullptr;
}

// The values of object at a few arguments (NaN where a kind has no such argument).
std::vector<double> Sample(const ITypeSerializable& object)
{
    // Covers negative, zero and positive arguments, with -0.0 for code that looks at the sign of
    // zero. A one-argument function yields 6 values, a two-argument one 6 * 6 = 36 and a constant
    // a single one.
    static const double kArguments[] = {-2.5, -0.5, -0.0, 0.25, 1.0, 3.0};
    std::vector<double> values;
    // The kind is found from the object itself, so original and copy are each sampled by what they
    // are. A different number of values then reveals a copy of another kind.
    if (auto* function = dynamic_cast<const IFunction*>(&object)) {
        for (double x : kArguments)
            values.push_back(function->Evaluate(x));
    } else if (auto* binary = dynamic_cast<const IBinaryFunction*>(&object)) {
        for (double x : kArguments) {
            for (double y : kArguments)
                values.push_back(binary->Evaluate(x, y));
        }
    } else if (auto* constant = dynamic_cast<const IConstant*>(&object)) {
        values.push_back(constant->GetValue());
    }
    return values;
}

// Writes the object with its type under one name and reads it back through the interface of its
// kind, so the reader has to create the class anew from the stream.
std::unique_ptr<ITypeSerializable> RoundTrip(const ITypeSerializable& object, EKind kind)
{
    Orlo::Serialization::CMemDataObject stream;
    Orlo::Math::Testing::WriteTyped(stream, "object", &object);
    switch (kind) {
    case EKind::kFunction:
        return Orlo::Math::Testing::ReadTyped<IFunction>(stream, "object");
    case EKind::kBinaryFunction:
        return Orlo::Math::Testing::ReadTyped<IBinaryFunction>(stream, "object");
    case EKind::kConstant:
        return Orlo::Math::Testing::ReadTyped<IConstant>(stream, "object");
    }
    return nullptr;
}

using Maker = std::function<ITypeSerializable*()>;

// One row of the table: what to ask the registry for and what to expect from it.
struct RegisteredClass
{
    // Serves both as the request to the registry and as the exact text that GetTypeId must return.
    const char* classId;
    EKind kind;
    Maker sample; // an object in a state of its own; null: the registry-made object is enough
};

// Returns a raw pointer that the caller must pass on to an owner. The samples below use it to give
// each composite its own parts instead of the shared library functions.
IFunction* Clone(const IFunction& function)
{
    return function.Clone();
}
IBinaryFunction* Clone(const IBinaryFunction& function)
{
    return function.Clone();
}

// Fills both slots of a two-function operation: slot 0 returns x and slot 1 returns 2. The slots
// differ so that an operation sensitive to order gives other values if a round trip swaps them.
template <class Operation> ITypeSerializable* MakeOperation()
{
    auto* operation = new Operation(2, 1);
    operation->SetFunction(0, Clone(GetIdentityFunction()));
    operation->SetFunction(1, new CConstantFunction(2.0));
    return operation;
}

// Adds the points (0, 0), (0.5, 1), (1, 4), (1.5, 9), (2, 16) and (2.5, 25). The arguments used by
// Sample fall before the first point, between two points, on a point and, with 3.0, after the last
// one.
ITypeSerializable* MakeSweptValues()
{
    auto* swept = new CSweptValues();
    swept->Reset(4);
    swept->SetDefaultValue(-1.0);
    swept->SetDuration(3.0);
    for (int i = 0; i < 6; ++i)
        swept->AddValue(0.5 * i, i * i);
    return swept;
}

// Stores a different function at each of three positions and another one as the default, so a lost
// or reordered entry changes the sampled values.
ITypeSerializable* MakeSweptCurves()
{
    auto* swept = new CSweptCurvesFunction();
    swept->Reset(8);
    swept->SetDefaultFunction(CConstantFunction(7.0));
    swept->AddFunction(1.0, GetSquareFunction());
    swept->AddFunction(2.0, CConstantFunction(4.0));
    swept->AddFunction(3.5, GetIdentityFunction());
    return swept;
}

std::vector<RegisteredClass> AllRegisteredClasses()
{
    std::vector<RegisteredClass> rows;
    // Without a third argument the maker is an empty std::function, which tests as false in the
    // round-trip test.
    auto add = [&](const char* classId, EKind kind, Maker sample = nullptr) {
        rows.push_back({classId, kind, sample});
    };

    // These 31 classes need no sample: the object made by the registry is itself written, read
    // back and compared.
    const char* unary[] = {
        "{7D162F87-5903-4052-9DE6-1A40211A5812}", "{BC7532AE-67AC-4498-9173-B49FBADBBCD8}",
        "{8D84EA0E-1D78-4169-96A2-A6C37A8ACD46}", "{83C7C189-D7BB-4b92-899F-892D82545E44}",
        "{40211AEA-B310-4254-BE94-B7E5B99CE707}", "{D40F8690-718C-4618-8C0F-0557C0DE4093}",
        "{18C4A2D7-BD79-486a-B12E-B21F32FBBF0F}", "{83A9F6B1-2360-44f2-9EA2-C0A75A47A554}",
        "{7367BBAB-A156-48b9-A512-4F1912C56839}", "{69196412-EAD8-45aa-B0F6-BD128B2E5E8E}",
        "{8D0E0F88-5C79-4f48-AD24-1C6BE1A8904B}", "{47C095AC-4502-4b60-97D3-B3D3F3A7A87A}",
        "{F9CA1474-22AE-400b-AFC8-D9A077738A81}", "{FB1F81BF-F8E7-40ba-8EBE-403988A2E994}",
        "{10DF14BD-357A-4458-905B-369AD2FD8B21}", "{716AB1B3-FEA8-4dec-B3EA-99B1CCDF852D}",
        "{7F4CF089-3DF2-40e4-83F3-736603B40160}", "{94E073D9-BACD-49be-B08C-A70980F5E84E}",
        "{A5C847A7-CAE4-4950-AE75-F03245ACDAD9}", "{4C6119FA-911C-4C11-80D8-9BA9BBE844DA}",
        "{F6D3F1CB-9FC7-414e-A0EF-A5D60928AC52}", "{D5FB4F0A-614D-422e-877F-87FB9894ADCB}",
        "{9753A270-3E4D-48B8-AA98-37483A960268}", "{44A1E876-9610-4AF3-8684-D90A779E2E7B}",
        "{50F1B4E0-13CD-42b1-AD49-4D63F0CF2432}", "{07429AE8-D018-4df8-B2F3-C9534773818F}",
        "{F31A0DDB-1670-420a-AA0B-4AED41271DBC}", "{9BA5267D-D300-4315-8C25-BDF46423F139}",
        "{4E0F4888-B561-4e5a-9563-315B667D1E18}", "{37350F24-0D6A-43ac-BAF2-EC78838DA237}",
        "{9C5BC273-DBD2-4900-B2C7-BAA8A4284487}",
    };
    for (const char* id : unary)
        add(id, EKind::kFunction);

    // Another 22 classes without a sample, this time with two arguments.
    const char* binary[] = {
        "{CB069C1A-0CF5-46e2-B43F-E0DDDCDC739F}", "{9038848C-7E52-4f6e-AE4A-ED90434DA85A}",
        "{4DBEFED1-6F7A-4A1A-9611-87AC7CB54F66}", "{B32E9916-D75D-4a9f-B240-C07B49A87E16}",
        "{9704DD1D-629D-45ea-AB62-D54657D47EC9}", "{B5669294-5F80-4c67-B405-5D4B61363532}",
        "{63B8D979-D152-438a-87B6-B48231AA2B6E}", "{7C4EE5B2-03D0-4d5c-A040-35E565535C0A}",
        "{1840E00F-B2A7-46e7-B48B-79ECC2E61AEA}", "{A8DC6D2E-36B4-4c13-859A-A79594E40ABA}",
        "{AEE0F237-8EEC-43fc-B440-EFA3DC05AA2E}", "{B48E24EF-CB0D-4bc6-B55E-370474A89CE7}",
        "{95C6E20A-3D3C-4087-AE9E-33900A0BE55C}", "{5300A115-1DD0-4694-B21A-6D6E1232AF8A}",
        "{531FD5C1-F795-41af-8E20-BB3B4C1DAEA4}", "{BA4B3571-18B4-41af-90BE-C43889CFB186}",
        "{31547569-62DE-4f2d-817B-E272ACD7E188}", "{F9BD87B6-6B43-4678-BF35-84EB34DC47C2}",
        "{6CD1764A-CCA1-4872-B522-E5D286388A08}", "{A5E6BA89-DBC5-4659-BCAB-6CAD11C0FDB3}",
        "{665E9CCB-3130-40d1-A010-CF45501EF826}", "{5B8476AC-CC3B-4cd5-9F3B-3AB71CE7E2D0}",
    };
    for (const char* id : binary)
        add(id, EKind::kBinaryFunction);

    add("{B8280134-87FF-44ae-809E-1B645160B214}", EKind::kFunction, MakeOperation<CFunctionsSum>);
    add("{3D5E106B-C306-476c-8817-24E755168A5C}", EKind::kFunction, MakeOperation<CFunctionsProduct>);
    add("{F95377FF-6828-4a2d-8CB9-2A63C47EA65D}", EKind::kFunction, MakeOperation<CFunctionsDifference>);
    add("{41B8F3B2-540C-4c85-B874-FFA435C71129}", EKind::kFunction, MakeOperation<CFunctionsDivision>);

    add("{72E2E475-5248-41cb-BBE2-9E1F1E4BAF30}", EKind::kFunction,
        [] { return new CConstantFunction(2.5); });
    add("{D21815E0-885C-4996-B493-90E08E953055}", EKind::kBinaryFunction,
        [] { return new CConstantBinaryFunction(-1.25); });
    add("{8794ACBA-1CC8-4ab8-902F-3A2C352E66CE}", EKind::kConstant, [] { return new CConstant(3.25); });
    // The order of the two parts is visible in the samples: at x = 1, exp(x^2) is about 2.72 while
    // exp(x)^2 is about 7.39.
    add("{C6B18AB7-10C4-46c3-975E-91255060ECA9}", EKind::kFunction, [] {
        auto* composition = new CFunctionsComposition(2, 1);
        composition->SetFunction(0, Clone(GetSquareFunction()));
        composition->SetFunction(1, Clone(GetExpFunction()));
        return composition;
    });
    // Subtraction is not symmetric, so exchanging the two operands would flip the sign of the
    // sampled values.
    add("{FA439331-DF20-4e00-8922-1FEEE83F9B39}", EKind::kFunction, [] {
        return new CFunctionsCombination(Clone(GetIdentityFunction()), new CConstantFunction(3.0),
                                         Clone(GetDifferenceFunction()), 1);
    });
    add("{709DCE8B-8C2B-44c4-AF00-EF02D7F53121}", EKind::kFunction,
        [] { return new CFunctionProxy(Clone(GetSquareFunction()), 1); });
    add("{852FDB81-5DDA-4440-9598-AF98A8CFBC3D}", EKind::kFunction, MakeSweptValues);
    add("{D4E5AB2C-72BD-446e-BC18-BA7745DCA94A}", EKind::kBinaryFunction, MakeSweptCurves);
    // X and Y each pass on one of the two arguments, so this combination depends on both, and on
    // their order.
    add("{A8FBFEF4-0FFE-41a6-83AC-D8B94B84AABF}", EKind::kBinaryFunction, [] {
        return new CBinaryFunctionsCombination(Clone(GetXFunction()), Clone(GetYFunction()),
                                               Clone(GetPowerFunction()), 1);
    });
    add("{D9BEEC6F-C530-46c7-A19C-FF009E5E2C26}", EKind::kBinaryFunction, [] {
        return new CBinaryFunctionComposition(Clone(GetNegateFunction()), Clone(GetSumFunction()), 1);
    });
    add("{3F409A8F-20F5-4531-80DA-99441215C125}", EKind::kBinaryFunction,
        [] { return new CBinaryFunctionProxy(Clone(GetProductFunction()), 1); });
    // Division keeps the operands apart: 2 / 5 = 0.4, but 5 / 2 = 2.5.
    add("{5145420A-1DCF-449e-8AC4-0006CF96D0F2}", EKind::kConstant, [] {
        return new CConstantsCombination(new CConstant(2.0), new CConstant(5.0), Clone(GetDivisionFunction()),
                                         1);
    });
    add("{83F37E7C-0ABF-4083-9F35-DD6310CC0951}", EKind::kConstant,
        [] { return new CConstantComposition(Clone(GetExpFunction()), new CConstant(1.0), 1); });
    // The condition is x itself, and the two branches differ in sign, so exchanged branches would
    // show at each argument.
    add("{73BD765D-A0CB-4069-8B58-A08ABA3A88F7}", EKind::kFunction, [] {
        return new CFunctionsIf(Clone(GetIdentityFunction()), new CConstantFunction(1.0),
                                new CConstantFunction(-1.0), 1);
    });
    // The branches compute x + y and x * y, which differ at most arguments: 4 against 3 at (1, 3).
    add("{3CBEA486-8961-436A-8448-1A70D5E80E37}", EKind::kBinaryFunction, [] {
        return new CBinaryFunctionsIf(Clone(GetXFunction()), Clone(GetSumFunction()),
                                      Clone(GetProductFunction()), 1);
    });
    // A constant yields a single sample, so just one of the branches 10 and 20 is seen. The -0.0
    // makes zero with a sign the tested condition.
    add("{549EE09F-9F56-4242-88D7-AE4A6F915E8B}", EKind::kConstant,
        [] { return new CConstantsIf(new CConstant(-0.0), new CConstant(10.0), new CConstant(20.0), 1); });
    return rows;
}

TEST(FunctionRegistry, EveryClassIsCreatedByItsIdsAndSurvivesARoundTrip)
{
    const auto rows = AllRegisteredClasses();
    // 31 one-argument classes, 22 two-argument classes and 20 rows with a sample. A row added or
    // dropped by accident fails here, so the number has to change together with the table.
    EXPECT_EQ(rows.size(), 73u);
    const EKind kinds[] = {EKind::kFunction, EKind::kBinaryFunction, EKind::kConstant};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.classId);
        // The interface id and Adopt take the same kind from the row. With different kinds the
        // cast would misread the pointer.
        auto created = Adopt(Orlo::Runtime::CreateObject(row.classId, InterfaceId(row.kind)), row.kind);
        ASSERT_NE(created, nullptr);
        EXPECT_STREQ(created->GetTypeId(), row.classId);

        // The first object is still alive here, so two different addresses prove that the registry
        // builds a new object for each request.
        auto second = Adopt(Orlo::Runtime::CreateObject(row.classId, InterfaceId(row.kind)), row.kind);
        EXPECT_NE(second.get(), created.get());

        for (EKind other : kinds) {
            // Asking for a known class through an interface it does not offer must give null, not
            // a pointer of the wrong type.
            if (other != row.kind) {
                EXPECT_EQ(Orlo::Runtime::CreateObject(row.classId, InterfaceId(other)), nullptr);
            }
        }

        std::unique_ptr<ITypeSerializable> sample(row.sample ? row.sample() : nullptr);
        // Refers to whichever object exists, the sample or the registry-made one. Both owners stay
        // alive until the end of the iteration.
        const ITypeSerializable& original = sample ? *sample : *created;
        auto copy = RoundTrip(original, row.kind);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->GetTypeId(), row.classId);
        const auto expected = Sample(original);
        const auto actual = Sample(*copy);
        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // size of expected.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(SameValue(actual[i], expected[i]))
                << "sample " << i << ": " << actual[i] << " != " << expected[i];
    }
}

TEST(FunctionRegistry, IdsMatchOnlyByteForByte)
{
    const char* interfaceId = TInterfaceTraits<IFunction>::kInterfaceId;
    // The exact id mixes upper and lower case. It has to succeed first, or the null results below
    // would prove nothing.
    std::unique_ptr<IFunction> exact(static_cast<IFunction*>(
        Orlo::Runtime::CreateObject("{72E2E475-5248-41cb-BBE2-9E1F1E4BAF30}", interfaceId)));
    EXPECT_NE(exact, nullptr);
    EXPECT_EQ(Orlo::Runtime::CreateObject("{72e2e475-5248-41cb-bbe2-9e1f1e4baf30}", interfaceId), nullptr);
    // Differs from the registered id in the case of two letters in one group, which is enough to
    // miss.
    EXPECT_EQ(Orlo::Runtime::CreateObject("{72E2E475-5248-41CB-BBE2-9E1F1E4BAF30}", interfaceId), nullptr);
    // The class id is right this time and the interface id is not: both have to match.
    EXPECT_EQ(Orlo::Runtime::CreateObject("{72E2E475-5248-41cb-BBE2-9E1F1E4BAF30}",
                                          "{EC7456EE-AA8C-421C-B49E-3E5CA6519665}"),
              nullptr);
}

TEST(FunctionRegistry, FactoriesDestroyOnlyObjectsOfTheirInterface)
{
    auto* factory = Orlo::Runtime::TObjectFactory<CConstant, IConstant>::GetInstance();
    // DestroyObject is called through the concrete factory type, and the cast confirms that the
    // instance really is that factory.
    auto* typed = dynamic_cast<Orlo::Runtime::TObjectFactory<CConstant, IConstant>*>(factory);
    ASSERT_NE(typed, nullptr);
    // Held as a pointer to the interface and not to CConstant, matching the interface id that is
    // passed along when it is destroyed.
    IConstant* constant = new CConstant(1.0);
    // A foreign interface id must be refused with the object left intact, since the next call
    // destroys the same pointer.
    EXPECT_FALSE(typed->DestroyObject(TInterfaceTraits<IFunction>::kInterfaceId, constant));
    EXPECT_TRUE(typed->DestroyObject(TInterfaceTraits<IConstant>::kInterfaceId, constant));
    // Destroying null under the right id counts as success.
    EXPECT_TRUE(typed->DestroyObject(TInterfaceTraits<IConstant>::kInterfaceId, nullptr));
}

} // namespace
