// Model values as states and presets bring them in: an objects group of a parameter, a string,
// a curve, a surface, a custom property and a nested group read from one document (complete or
// incremental), each member's value serializer also read on its own, then all written back.
#include <memory>
#include <string>

#include "core/stream_attributes.h"
#include "core/xml_data_object.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/function_captures.h"
#include "datamodel/model_value_serializers.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "fuzz/fuzz_support.h"

using namespace Orlo;
using namespace Orlo::DataModel;
using namespace Orlo::DataModel::Objects;

namespace {

// Reads one value through an attribute holder for that name instead of from the document itself.
// The holder lives only for this call. The forwarding reference lets callers pass a temporary
// reader.
template <class Reader> void ReadValue(Reader&& reader, Serialization::IReadDataStream& stream, const char* name)
{
    Serialization::CReadDataStreamAttribute holder(stream, name);
    reader.DeSerializeFrom(holder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::CInput input(data, size);
    uint8_t flags = 0;
    const std::unique_ptr<Serialization::CXmlDataObject> document = input.TakeDocument(flags);
    // An input that does not parse ends here, before any model object is built.
    if (!document)
        return 0;
    Serialization::CXmlDataObject& xml = *document;
    const int32_t mode = xml.GetMode();

    CCaptureParam param;
    param.GetEditableInfo().SetMax(100);
    CCaptureString label("label");
    CCaptureCurve curve;
    CCaptureSurface surface;
    CCaptureCustomProperty custom;
    CObjectsGroup inner;
    CObjectsGroup group;
    const CDynamicObjectBuilder builder;
    // The order matters, since the groups below pick members by index: 0 to 4 are the captures, 5
    // wraps inner and 6 wraps group. The array owns the wrappers and the groups are given raw
    // pointers.
    std::unique_ptr<Runtime::CDynamicObject> members[] = {
        std::unique_ptr<Runtime::CDynamicObject>(builder.BuildCaptureParam(&param, 0)),
        std::unique_ptr<Runtime::CDynamicObject>(builder.BuildCaptureString(&label, 0)),
        std::unique_ptr<Runtime::CDynamicObject>(builder.BuildCaptureCurve(&curve, 0)),
        std::unique_ptr<Runtime::CDynamicObject>(builder.BuildCaptureSurface(&surface, 0)),
        std::unique_ptr<Runtime::CDynamicObject>(builder.BuildCaptureCustomProperty(&custom, 0)),
        std::unique_ptr<Runtime::CDynamicObject>(builder.BuildObjectsGroup(&inner, 0)),
        std::unique_ptr<Runtime::CDynamicObject>(builder.BuildObjectsGroup(&group, 0)),
    };
    inner.Add("param", members[0].get());
    // Member 6 wraps group, which takes inner as its own member below, so the path group, inner,
    // outer leads back to group.
    inner.Add("outer", members[6].get()); // a cycle, as skins can make
    group.Add("param", members[0].get());
    group.Add("label", members[1].get());
    group.Add("curve", members[2].get());
    group.Add("surface", members[3].get());
    group.Add("custom", members[4].get());
    group.Add("inner", members[5].get());

    // One reader serves twice over the same members: first the root is taken as the group's
    // content, then the child "group", the name used for writing below.
    CObjectsGroupContentDeSerializer groupReader(&group, nullptr);
    groupReader.DeSerializeFrom(xml);
    xml.ReadObject("group", groupReader);
    // These reads go over the same objects the group reader has just filled, so each starts from
    // whatever state that left.
    ReadValue(ModelValueDeSerializer<double, IConstParamInfo>(&param), xml, "param");
    ReadValue(ModelValueDeSerializer<const char*, IConstStringInfo>(&label), xml, "label");
    ReadValue(ModelTypedValueDeSerializer<Math::IFunction, IConstCurveInfo>(&curve), xml, "curve");
    ReadValue(ModelTypedValueDeSerializer<Math::IBinaryFunction, IConstSurfaceInfo>(&surface), xml, "surface");
    ReadValue(CCustomPropertyDeSerializer(&custom, 0), xml, "custom");
    ReadValue(CObjectsGroupContentValueDeSerializer(&inner, nullptr), xml, "inner");
    // Both functions are evaluated whether or not any read succeeded, so a capture must have a
    // usable value from the start.
    curve.GetValue().Evaluate(0.5);
    surface.GetValue().Evaluate(0.5, 0.25);

    Serialization::CXmlDataObject written("Root", mode);
    // Only the outer group is written; inner is reached as its member.
    written.WriteObject("group", CObjectsGroupContentSerializer(&group, nullptr));
    char* printed = nullptr;
    if (written.ToString(&printed))
        delete[] printed;
    // Both groups are disconnected while the wrappers are still alive. Locals die in reverse
    // order, so the members array goes before the groups that were given its pointers.
    inner.Disconnect();
    group.Disconnect();
    return 0;
}
