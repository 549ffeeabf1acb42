// Stored states as a host or a damaged preset hands them over: one document read, complete or
// incremental, as every kind of keyed object (memory data objects, data buffers, named values,
// typed values of every registered function class, lists, swept values), each written back and
// read again through the memory streams.
#include <memory>
#include <string>
#include <vector>

#include "core/data_buffer.h"
#include "core/incremental_data_object.h"
#include "core/list_serializer.h"
#include "core/memory_data_object.h"
#include "core/named_attributes.h"
#include "core/named_attributes_serializer.h"
#include "core/typed_value.h"
#include "core/xml_data_object.h"
#include "fuzz/fuzz_support.h"
#include "math/function.h"
#include "math/swept_values.h"

using namespace Orlo;
using namespace Orlo::Serialization;

namespace {

// Owns one object known only by its interface and lets a document replace it with an object of
// another class.
template <class I> struct TTyped
{
    std::unique_ptr<I> object;

    void Read(IReadDataStream& stream)
    {
        // The reader works on a copy of the raw pointer, so the owner is untouched until the
        // result is known. If slot comes back changed, reset deletes the old object and adopts the
        // new one, which means the reader must not delete the old one itself. If it comes back
        // unchanged, reset must be skipped, as it would delete the object still in use.
        I* slot = object.get();
        TRuntimeDeSerializer<I> reader(&slot);
        reader.DeSerializeFrom(stream);
        if (slot != object.get())
            object.reset(slot);
    }
};

// Every kind of object the stream is read as; incremental reads start from filled objects.
struct CTargets
{
    CMemDataObject memory;
    CDataBuffer buffer;
    Containers::CNamedAttributes named;
    TTyped<Math::IFunction> function;
    TTyped<Math::IBinaryFunction> binary;
    TTyped<Math::IConstant> constant;
    Math::CSweptValues swept;
    Math::CSweptCurvesFunction curves;
    std::vector<double> doubles;
    std::vector<std::string> texts;

    // The binary and constant slots and the base of the memory streams are left alone, so those
    // two typed reads start from null even after a fill.
    void Fill()
    {
        memory.WriteDouble("a", 1.0);
        memory.WriteString("id0", "x");
        buffer.WriteInt(3);
        named.SetValue("b", "2");
        function.object = std::make_unique<Math::CSweptValues>();
        swept.Reset(4);
        swept.AddValue(1.0, 2.0);
        curves.Reset(2);
        doubles = {1.0, 2.0};
        texts = {"t"};
    }

    // Hands the same stream to all ten readers in turn. Their results are ignored, so a refusal by
    // one does not keep the others from trying.
    void Read(IReadDataStream& stream)
    {
        memory.DeSerializeFrom(stream);
        buffer.DeSerializeFrom(stream);
        CNamedAttributesDeSerializer(&named).DeSerializeFrom(stream);
        function.Read(stream);
        binary.Read(stream);
        constant.Read(stream);
        swept.DeSerializeFrom(stream);
        curves.DeSerializeFrom(stream);
        TStdContainerDeSerializer<std::vector<double>>(doubles, "item").DeSerializeFrom(stream);
        TStdContainerDeSerializer<std::vector<std::string>>(texts, "id").DeSerializeFrom(stream);
        // Evaluation follows even a refused read, so the swept objects must be usable in whatever
        // state reading left them.
        swept.Evaluate(-0.5);
        curves.Evaluate(-0.5, 0.5);
        if (function.object)
            function.object->Evaluate(0.25);
    }

    // Gives each target its own child name; the read-back loop at the end looks children up by
    // these names, so the two must agree. A typed slot that is still empty passes null to its
    // serializer.
    void Write(IWriteDataStream& stream) const
    {
        stream.WriteObject("memory", memory);
        stream.WriteObject("buffer", buffer);
        stream.WriteObject("named", CNamedAttributesSerializer(&named));
        stream.WriteObject("function", CTypeSerializer(function.object.get()));
        stream.WriteObject("binary", CTypeSerializer(binary.object.get()));
        stream.WriteObject("constant", CTypeSerializer(constant.object.get()));
        stream.WriteObject("swept", swept);
        stream.WriteObject("curves", curves);
        stream.WriteObject("doubles", TStdContainerSerializer<std::vector<double>>(doubles, "item"));
        stream.WriteObject("texts", TStdContainerSerializer<std::vector<std::string>>(texts, "id"));
    }
};

// Reads each object back from the stream its targets were written to.
class CReadBack final : public virtual IDeSerialize
{
public:
    // Reads one child as all ten kinds, not just the kind that wrote it, into unfilled targets. It
    // returns true whatever the readers said.
    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        CTargets again;
        again.Read(stream);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::CInput input(data, size);
    uint8_t flags = 0;
    // The whole byte picks the mode, so the higher bits shift it too: 13 gives mode 13 % 3 = 1,
    // incremental (bit 4) and filled targets (bit 8), while 8 alone gives mode 2.
    const std::unique_ptr<CXmlDataObject> document = input.TakeDocument(flags);
    if (!document)
        return 0;
    CXmlDataObject& xml = *document;
    const int32_t mode = xml.GetMode();

    CTargets targets;
    if (flags & 8)
        targets.Fill();
    targets.Read(xml);

    // Written in the mode that was read, but as a complete document even when the input was
    // incremental.
    CXmlDataObject written("Root", mode);
    targets.Write(written);
    char* printed = nullptr;
    if (written.ToString(&printed))
        delete[] printed;

    CIncrementalMemDataObject memory(nullptr, (flags & 16) != 0, nullptr);
    targets.Write(memory);
    CReadBack readBack;
    // Only these six of the ten children are read back; the others are just written.
    for (const char* name : {"memory", "buffer", "named", "function", "swept", "doubles"})
        memory.ReadObject(name, readBack);
    return 0;
}
