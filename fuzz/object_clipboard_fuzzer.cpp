// Clipboard data another program left under one of our format names: pasted into a memory data
// object, into a typed value, and created as an object of the class it names.
#include <iterator>
#include <memory>
#include <string>

#include "core/memory_data_object.h"
#include "core/type_info.h"
#include "core/typed_value.h"
#include "fuzz/fuzz_support.h"
#include "math/function.h"
#include "math/swept_values.h"
#include "system/clipboard.h"
#include "system/object_clipboard.h"

using namespace Orlo;
using namespace Orlo::Serialization;

namespace {

// Format names are registered for the whole process and the registry is bounded, as on the
// desktop: the names come from a fixed set (ours, awkward ones, unknown classes) so that every
// input still reaches the data.
const char* const kDataTypes[] = {
    Math::CSweptValues::kClassId, Runtime::TInterfaceTraits<Math::IFunction>::kInterfaceId,
    Runtime::TInterfaceTraits<Math::IBinaryFunction>::kInterfaceId, "{00000000-0000-0000-0000-000000000000}",
    "", "]-", "T",
};
const char* const kNames[] = {"ring", "", "]-", "a]-b"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::CInput input(data, size);
    const std::string dataType = kDataTypes[input.TakeByte() % std::size(kDataTypes)];
    const std::string name = kNames[input.TakeByte() % std::size(kNames)];
    const std::string rest = input.TakeRest();

    System::CClipboard clipboard;
    CObjectClipboard objects(clipboard);
    const Core::CCharString format = MakeObjectFormatName(dataType.c_str(), name.c_str());
    // The bytes as they are, without the NUL ours would have.
    clipboard.SetData(rest.data(), int(rest.size()), format.GetString());

    using FunctionId = Runtime::TInterfaceTraits<Math::IFunction>;
    using BinaryId = Runtime::TInterfaceTraits<Math::IBinaryFunction>;
    objects.HasData(nullptr, nullptr);
    objects.CanCreateObject(FunctionId::kInterfaceId, nullptr);
    CMemDataObject memory;
    objects.Paste(memory, nullptr, nullptr);
    Math::CSweptValues swept;
    objects.Paste(swept, dataType.c_str(), name.c_str());
    // Created objects come as the interface asked for.
    std::unique_ptr<Math::IFunction> function(
        static_cast<Math::IFunction*>(objects.CreateObject(FunctionId::kInterfaceId, nullptr)));
    if (function)
        function->Evaluate(0.5);
    std::unique_ptr<Math::IBinaryFunction> binary(
        static_cast<Math::IBinaryFunction*>(objects.CreateObject(BinaryId::kInterfaceId, name.c_str())));
    if (binary)
        binary->Evaluate(0.5, 0.25);
    return 0;
}
