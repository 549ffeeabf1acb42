#pragma once

#include "math/function.h"
#include "math/functions_library.h"

// The one-variable functions of the library as function objects: one class per function, each
// with its own class id, so that a curve that is Exp or NormLog2 is stored as nothing but that id.
namespace Orlo::Math {

// Class id of the function object made for a library function; specialised below per function.
template <double (*F)(double)> struct TFunctionClassId;

// A library function F as an IFunction. Holds no data: an object is fully described by its class.
// Stateless, so objects and the shared instances may be used from any thread.
template <double (*F)(double)> class TFunction final : public virtual IFunction
{
public:
    static constexpr const char* kClassId = TFunctionClassId<F>::kClassId;

    // IBaseFunction
    double Evaluate(double x) const override { return F(x); }
    // IFunction
    IFunction* Clone() const override { return new TFunction(); }
    // ITypeSerializable: the content is empty (writers still write the empty content object).
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
};

#define ORLO_FUNCTION_CLASS_ID(function, id)                                                                 \
    template <> struct TFunctionClassId<&FunctionsLibrary::function>                                         \
    {                                                                                                        \
        static constexpr const char* kClassId = id;                                                          \
    }

ORLO_FUNCTION_CLASS_ID(Abs, "{7D162F87-5903-4052-9DE6-1A40211A5812}");
ORLO_FUNCTION_CLASS_ID(Ceil, "{BC7532AE-67AC-4498-9173-B49FBADBBCD8}");
ORLO_FUNCTION_CLASS_ID(Cos, "{8D84EA0E-1D78-4169-96A2-A6C37A8ACD46}");
ORLO_FUNCTION_CLASS_ID(Cosh, "{83C7C189-D7BB-4b92-899F-892D82545E44}");
ORLO_FUNCTION_CLASS_ID(Exp, "{40211AEA-B310-4254-BE94-B7E5B99CE707}");
ORLO_FUNCTION_CLASS_ID(Floor, "{D40F8690-718C-4618-8C0F-0557C0DE4093}");
ORLO_FUNCTION_CLASS_ID(FromdB, "{18C4A2D7-BD79-486a-B12E-B21F32FBBF0F}");
ORLO_FUNCTION_CLASS_ID(Identity, "{83A9F6B1-2360-44f2-9EA2-C0A75A47A554}");
ORLO_FUNCTION_CLASS_ID(Log, "{7367BBAB-A156-48b9-A512-4F1912C56839}");
ORLO_FUNCTION_CLASS_ID(Negate, "{69196412-EAD8-45aa-B0F6-BD128B2E5E8E}");
ORLO_FUNCTION_CLASS_ID(NormExp1, "{8D0E0F88-5C79-4f48-AD24-1C6BE1A8904B}");
ORLO_FUNCTION_CLASS_ID(NormExp2, "{47C095AC-4502-4b60-97D3-B3D3F3A7A87A}");
ORLO_FUNCTION_CLASS_ID(NormExp3, "{F9CA1474-22AE-400b-AFC8-D9A077738A81}");
ORLO_FUNCTION_CLASS_ID(NormExp, "{FB1F81BF-F8E7-40ba-8EBE-403988A2E994}");
ORLO_FUNCTION_CLASS_ID(NormLog1, "{10DF14BD-357A-4458-905B-369AD2FD8B21}");
ORLO_FUNCTION_CLASS_ID(NormLog2, "{716AB1B3-FEA8-4dec-B3EA-99B1CCDF852D}");
ORLO_FUNCTION_CLASS_ID(NormLog3, "{7F4CF089-3DF2-40e4-83F3-736603B40160}");
ORLO_FUNCTION_CLASS_ID(NormLog, "{94E073D9-BACD-49be-B08C-A70980F5E84E}");
ORLO_FUNCTION_CLASS_ID(NormSymSquare, "{A5C847A7-CAE4-4950-AE75-F03245ACDAD9}");
ORLO_FUNCTION_CLASS_ID(NormSymSquareRoot, "{4C6119FA-911C-4C11-80D8-9BA9BBE844DA}");
ORLO_FUNCTION_CLASS_ID(Not, "{F6D3F1CB-9FC7-414e-A0EF-A5D60928AC52}");
ORLO_FUNCTION_CLASS_ID(Round, "{D5FB4F0A-614D-422e-877F-87FB9894ADCB}");
ORLO_FUNCTION_CLASS_ID(SignedSquare, "{9753A270-3E4D-48B8-AA98-37483A960268}");
ORLO_FUNCTION_CLASS_ID(SignedSquareRoot, "{44A1E876-9610-4AF3-8684-D90A779E2E7B}");
ORLO_FUNCTION_CLASS_ID(Sin, "{50F1B4E0-13CD-42b1-AD49-4D63F0CF2432}");
ORLO_FUNCTION_CLASS_ID(Sinh, "{07429AE8-D018-4df8-B2F3-C9534773818F}");
ORLO_FUNCTION_CLASS_ID(Square, "{F31A0DDB-1670-420a-AA0B-4AED41271DBC}");
ORLO_FUNCTION_CLASS_ID(SquareRoot, "{9BA5267D-D300-4315-8C25-BDF46423F139}");
ORLO_FUNCTION_CLASS_ID(Tan, "{4E0F4888-B561-4e5a-9563-315B667D1E18}");
ORLO_FUNCTION_CLASS_ID(Tanh, "{37350F24-0D6A-43ac-BAF2-EC78838DA237}");
ORLO_FUNCTION_CLASS_ID(TodB, "{9C5BC273-DBD2-4900-B2C7-BAA8A4284487}");

#undef ORLO_FUNCTION_CLASS_ID

// Process-wide instances, made on first use and destroyed at exit. Borrowed: callers never delete
// them and clone them when they need an object of their own. FromdB, NormSymSquare,
// NormSymSquareRoot, SignedSquare and SignedSquareRoot have none.
const IFunction& GetAbsFunction();
const IFunction& GetCeilFunction();
const IFunction& GetCosFunction();
const IFunction& GetCoshFunction();
const IFunction& GetExpFunction();
const IFunction& GetFloorFunction();
const IFunction& GetIdentityFunction();
const IFunction& GetLogFunction();
const IFunction& GetNegateFunction();
const IFunction& GetNormExpFunction();
const IFunction& GetNormExp1Function();
const IFunction& GetNormExp2Function();
const IFunction& GetNormExp3Function();
const IFunction& GetNormLogFunction();
const IFunction& GetNormLog1Function();
const IFunction& GetNormLog2Function();
const IFunction& GetNormLog3Function();
const IFunction& GetNotFunction();
const IFunction& GetRoundFunction();
const IFunction& GetSinFunction();
const IFunction& GetSinhFunction();
const IFunction& GetSquareFunction();
const IFunction& GetSquareRootFunction();
const IFunction& GetTanFunction();
const IFunction& GetTanhFunction();
const IFunction& GetTodBFunction();

} // namespace Orlo::Math
