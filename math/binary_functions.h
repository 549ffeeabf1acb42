#pragma once

#include "math/function.h"
#include "math/functions_library.h"

// The two-variable functions of the library as function objects: one class per function, each
// with its own class id. They are the leaves of surfaces and the operators of formulas, and the
// combining functions of combinations.
namespace Orlo::Math {

template <double (*F)(double, double)> struct TBinaryFunctionClassId;

// A library function F as an IBinaryFunction, x as its first and y as its second argument. Holds
// no data; objects and the shared instances may be used from any thread.
template <double (*F)(double, double)> class TBinaryFunction final : public virtual IBinaryFunction
{
public:
    static constexpr const char* kClassId = TBinaryFunctionClassId<F>::kClassId;

    // IBinaryFunction
    double Evaluate(double x, double y) const override { return F(x, y); }
    IBinaryFunction* Clone() const override { return new TBinaryFunction(); }
    // ITypeSerializable: the content is empty.
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
};

#define ORLO_BINARY_FUNCTION_CLASS_ID(function, id)                                                          \
    template <> struct TBinaryFunctionClassId<&FunctionsLibrary::function>                                   \
    {                                                                                                        \
        static constexpr const char* kClassId = id;                                                          \
    }

ORLO_BINARY_FUNCTION_CLASS_ID(And, "{CB069C1A-0CF5-46e2-B43F-E0DDDCDC739F}");
ORLO_BINARY_FUNCTION_CLASS_ID(Average, "{9038848C-7E52-4f6e-AE4A-ED90434DA85A}");
ORLO_BINARY_FUNCTION_CLASS_ID(BitValue, "{4DBEFED1-6F7A-4A1A-9611-87AC7CB54F66}");
ORLO_BINARY_FUNCTION_CLASS_ID(Difference, "{B32E9916-D75D-4a9f-B240-C07B49A87E16}");
ORLO_BINARY_FUNCTION_CLASS_ID(Distance, "{9704DD1D-629D-45ea-AB62-D54657D47EC9}");
ORLO_BINARY_FUNCTION_CLASS_ID(Division, "{B5669294-5F80-4c67-B405-5D4B61363532}");
ORLO_BINARY_FUNCTION_CLASS_ID(Equality, "{63B8D979-D152-438a-87B6-B48231AA2B6E}");
ORLO_BINARY_FUNCTION_CLASS_ID(GreaterThan, "{7C4EE5B2-03D0-4d5c-A040-35E565535C0A}");
ORLO_BINARY_FUNCTION_CLASS_ID(GreaterThanEqual, "{1840E00F-B2A7-46e7-B48B-79ECC2E61AEA}");
ORLO_BINARY_FUNCTION_CLASS_ID(LowerThan, "{A8DC6D2E-36B4-4c13-859A-A79594E40ABA}");
ORLO_BINARY_FUNCTION_CLASS_ID(LowerThanEqual, "{AEE0F237-8EEC-43fc-B440-EFA3DC05AA2E}");
ORLO_BINARY_FUNCTION_CLASS_ID(Max, "{B48E24EF-CB0D-4bc6-B55E-370474A89CE7}");
ORLO_BINARY_FUNCTION_CLASS_ID(Min, "{95C6E20A-3D3C-4087-AE9E-33900A0BE55C}");
ORLO_BINARY_FUNCTION_CLASS_ID(Module, "{5300A115-1DD0-4694-B21A-6D6E1232AF8A}");
ORLO_BINARY_FUNCTION_CLASS_ID(Modulo, "{531FD5C1-F795-41af-8E20-BB3B4C1DAEA4}");
ORLO_BINARY_FUNCTION_CLASS_ID(NotEqual, "{BA4B3571-18B4-41af-90BE-C43889CFB186}");
ORLO_BINARY_FUNCTION_CLASS_ID(Or, "{31547569-62DE-4f2d-817B-E272ACD7E188}");
ORLO_BINARY_FUNCTION_CLASS_ID(Power, "{F9BD87B6-6B43-4678-BF35-84EB34DC47C2}");
ORLO_BINARY_FUNCTION_CLASS_ID(Product, "{6CD1764A-CCA1-4872-B522-E5D286388A08}");
ORLO_BINARY_FUNCTION_CLASS_ID(Sum, "{A5E6BA89-DBC5-4659-BCAB-6CAD11C0FDB3}");
ORLO_BINARY_FUNCTION_CLASS_ID(X, "{665E9CCB-3130-40d1-A010-CF45501EF826}");
ORLO_BINARY_FUNCTION_CLASS_ID(Y, "{5B8476AC-CC3B-4cd5-9F3B-3AB71CE7E2D0}");

#undef ORLO_BINARY_FUNCTION_CLASS_ID

// Process-wide instances, made on first use and destroyed at exit. Borrowed: callers never delete
// them and clone them when they need an object of their own. Distance and Module have none.
const IBinaryFunction& GetAndFunction();
const IBinaryFunction& GetAverageFunction();
const IBinaryFunction& GetBitValueFunction();
const IBinaryFunction& GetDifferenceFunction();
const IBinaryFunction& GetDivisionFunction();
const IBinaryFunction& GetEqualityFunction();
const IBinaryFunction& GetGreaterThanFunction();
const IBinaryFunction& GetGreaterThanEqualFunction();
const IBinaryFunction& GetLowerThanFunction();
const IBinaryFunction& GetLowerThanEqualFunction();
const IBinaryFunction& GetMaxFunction();
const IBinaryFunction& GetMinFunction();
const IBinaryFunction& GetModuloFunction();
const IBinaryFunction& GetNotEqualFunction();
const IBinaryFunction& GetOrFunction();
const IBinaryFunction& GetPowerFunction();
const IBinaryFunction& GetProductFunction();
const IBinaryFunction& GetSumFunction();
const IBinaryFunction& GetXFunction();
const IBinaryFunction& GetYFunction();

} // namespace Orlo::Math
