// Value texts as users type them and formats, patterns and item lists as skins and model
// documents give them: parsed, printed and parsed back.
#include <memory>
#include <string>

#include "datamodel/value_to_text.h"
#include "fuzz/fuzz_support.h"

using namespace Orlo::DataModel::Objects;

namespace {

// Printed whatever the text parses to: negative zero, extreme magnitudes, and a value that rounds
// up to 1 at few digits.
constexpr double kValues[] = {0.0, -0.0, 1.5, -1234.5678, 1e-30, 3e200, 0.999999};

void Exercise(const IParamValueToText& converter, const std::string& text)
{
    // Stays 0.0 if the converter writes nothing; its result is not checked.
    double value = 0.0;
    converter.TextToValue(text.c_str(), &value);
    for (double v : {value, kValues[0], kValues[1], kValues[2], kValues[3], kValues[4], kValues[5], kValues[6]}) {
        char* printed = nullptr;
        converter.ValueToText(v, &printed);
        // The caller owns the printed array, and a null one is simply not parsed back.
        std::unique_ptr<char[]> owned(printed);
        if (owned) {
            double back = 0.0;
            converter.TextToValue(owned.get(), &back);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The order of the takes is the input format: two bytes, three texts, then the rest. Changing
    // it changes what saved inputs mean.
    Orlo::Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    // Signed on purpose: byte 0xFF gives -1, so negative digit counts are tried too.
    const int rounding = int(int8_t(input.TakeByte()));
    const std::string format = input.TakeText();
    const std::string pattern = input.TakeText();
    const std::string items = input.TakeText();
    const std::string text = input.TakeRest();

    CParamValueToText number(format.c_str(), flags & 1, pattern.c_str());
    number.SetRoundingDigits(rounding);
    number.SetRemoveTrailingZeros(flags & 2);
    number.SetSpaceBeforePrefix(flags & 4);
    Exercise(number, text);
    // The format is replaced on a converter already used, then a clone of that state is exercised.
    number.SetValueFormat(format.c_str());
    Exercise(number, text);
    std::unique_ptr<IParamValueToText> copy(number.Clone());
    Exercise(*copy, text);

    // Rounding and pattern serve again here in other roles; flag bits 3 and 4 are separate from
    // the number's bits 0 to 2.
    CEnumToText names(items.c_str(), rounding, flags & 8);
    names.SetCaseSensitive(flags & 16);
    names.SetOutOfBoundsText(pattern.c_str());
    Exercise(names, text);
    return 0;
}
