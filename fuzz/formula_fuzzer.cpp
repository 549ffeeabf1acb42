// Formula text as users and skins type it: parsed, built by every builder, evaluated and
// written out.
#include <memory>
#include <string>

#include "core/xml_data_object.h"
#include "fuzz/fuzz_support.h"
#include "math/formula/formula_builders.h"
#include "math/formula/formula_parser.h"
#include "math/function.h"
#include "math/parametrized_function.h"

using namespace Orlo::Math;

namespace {

// The binary function gets these as pairs (x, -x), so -2.5 stands for the point (-2.5, 2.5) there
// and for x = -2.5 in the one-argument loops.
constexpr double kPoints[] = {-2.5, -1.0, 0.0, 0.5, 1.0, 3.0};

// Writes the function under "f" into a fresh document and throws the printed text away. Null does
// nothing.
template <class T> void Save(const T* function)
{
    if (!function)
        return;
    Orlo::Serialization::CXmlDataObject xml("Preset");
    xml.WriteObject("f", *function);
    // On success ToString leaves an array here that the caller must free with delete[].
    char* text = nullptr;
    if (xml.ToString(&text))
        delete[] text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Orlo::Fuzz::CInput input(data, size);
    // The text ends at the first NUL, so input bytes after one never reach the parser or the
    // builders.
    const std::string text = input.TakeRest();
    int errors = 0;
    // The error count stops nothing: text with errors still goes to every builder below.
    ParseFormula(text.c_str(), &errors);

    if (std::unique_ptr<IConstant> constant(BuildConstantFormula(text.c_str())); constant) {
        constant->GetValue();
        Save(constant.get());
    }
    if (std::unique_ptr<IFunction> function(BuildFunctionFormula(text.c_str())); function) {
        for (double x : kPoints)
            function->Evaluate(x);
        // The clone is what gets saved, so Clone must give an object that can be written out by
        // itself.
        std::unique_ptr<IFunction> copy(function->Clone());
        Save(copy.get());
    }
    if (std::unique_ptr<IBinaryFunction> binary(BuildBinaryFunctionFormula(text.c_str())); binary) {
        for (double x : kPoints)
            binary->Evaluate(x, -x);
        Save(binary.get());
    }
    if (std::unique_ptr<TIParametrizedFunction<IFunction>> parametrized(
            BuildParametrizedFunctionFormula(text.c_str()));
        parametrized) {
        parametrized->SetParameter("a", 2.0);
        parametrized->SetFunctionParameter("f", *parametrized->GetFunction());
        // The function is fetched again once both parameters are set, rather than kept from
        // before.
        if (IFunction* function = parametrized->GetFunction()) {
            for (double x : kPoints)
                function->Evaluate(x);
        }
    }
    if (std::unique_ptr<TIParametrizedFunction<IBinaryFunction>> parametrized(
            BuildParametrizedBinaryFunctionFormula(text.c_str()));
        parametrized && parametrized->GetFunction())
        parametrized->GetFunction()->Evaluate(1.0, 2.0);
    if (std::unique_ptr<TIParametrizedFunction<IConstant>> parametrized(
            BuildParametrizedConstantFormula(text.c_str()));
        parametrized && parametrized->GetFunction())
        parametrized->GetFunction()->GetValue();
    return 0;
}
