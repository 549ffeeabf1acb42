#pragma once

// Class ids and interface ids (GUID texts in braces, compared byte for byte, letter case kept)
// and the run-time type information that lookups by id compare. Stored files carry these ids,
// so the texts below are reproduced exactly.

namespace Orlo::Core {
class IEventProvider;
class IValueChangedEventProvider;
class IConstCapture;
class ICapture;
template <class T> class TOwnership;
} // namespace Orlo::Core

namespace Orlo::Math {
class IFunction;
class IBinaryFunction;
class IConstant;
} // namespace Orlo::Math

namespace Orlo::DataModel {
template <class T, class IInfo> class TICaptureObject;
template <class T, class IInfo> class TIConstCaptureObject;
class IConstObjectInfo;
class IConstCollection;
class ICollection;
class IConstObjectsGroup;
class IObjectsGroup;
namespace Objects {
class IConstParamInfo;
class IConstStringInfo;
class IConstCurveInfo;
class IConstSurfaceInfo;
class IConstCustomPropertyInfo;
class IDynamicPropertyValue;
class IDynamicPropertyValueLoader;
class IConstAction;
} // namespace Objects
} // namespace Orlo::DataModel

namespace Orlo::Serialization {
class IValueSerialize;
class IValueDeSerialize;
class IValueSerializable;
} // namespace Orlo::Serialization

namespace Orlo::Audio::PluginHost {
class IAudioPluginPropertyValue;
} // namespace Orlo::Audio::PluginHost

namespace Orlo::AppEngine {
class ISkinModel;
} // namespace Orlo::AppEngine

namespace Orlo::GUI {
class IWidget;
} // namespace Orlo::GUI

namespace Orlo::Runtime {

class IDynamicObject;
class INamedObjectsFactory;

namespace Detail {

template <class I> constexpr const char* DeclaredTypeName()
{
    if constexpr (requires { I::kTypeName; })
        return I::kTypeName;
    else
        return "";
}

} // namespace Detail

// Name and interface id of an interface. An interface states them as members
//     static constexpr const char* kInterfaceId = "{...}";
//     static constexpr const char* kTypeName = "IThing"; // optional, for diagnostics
// unless it is listed below, where the ids that core itself must know are fixed.
template <class I> struct TInterfaceTraits
{
    static constexpr const char* kTypeName = Detail::DeclaredTypeName<I>();
    static constexpr const char* kInterfaceId = I::kInterfaceId;
};

// Class id of a class that the registry creates; a class states it as a member
//     static constexpr const char* kClassId = "{...}";
// the same text that it reports as its type id when it is serialized.
template <class C> struct TClassTraits
{
    static constexpr const char* kClassId = C::kClassId;
};

#define ORLO_INTERFACE_TRAITS(name, id, ...)                                                                 \
    template <> struct TInterfaceTraits<__VA_ARGS__>                                                         \
    {                                                                                                        \
        static constexpr const char* kTypeName = name;                                                       \
        static constexpr const char* kInterfaceId = id;                                                      \
    }

// The capture objects of the data model.
ORLO_INTERFACE_TRAITS("ICaptureParam", "{0EDF723E-2CF6-4a83-A57A-8BEA35A7C866}",
                      DataModel::TICaptureObject<double, DataModel::Objects::IConstParamInfo>);
ORLO_INTERFACE_TRAITS(
    "ICaptureCurve", "{AED469E0-03FF-49c1-B1C6-EE8EFB1A691B}",
    DataModel::TICaptureObject<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>);
ORLO_INTERFACE_TRAITS(
    "ICaptureSurface", "{98B642F9-935C-4f63-94FD-66A23E6E11B2}",
    DataModel::TICaptureObject<const Math::IBinaryFunction&, DataModel::Objects::IConstSurfaceInfo>);
ORLO_INTERFACE_TRAITS("ICaptureString", "{1D41C51D-D802-4836-BFC9-14D33EDE6974}",
                      DataModel::TICaptureObject<const char*, DataModel::Objects::IConstStringInfo>);
ORLO_INTERFACE_TRAITS("ICaptureCustomProperty", "{D6F430BF-27F2-4412-95D9-BFCACAB3FDDD}",
                      DataModel::TICaptureObject<const DataModel::Objects::IDynamicPropertyValue&,
                                                 DataModel::Objects::IConstCustomPropertyInfo>);
ORLO_INTERFACE_TRAITS("IConstCaptureParam", "{99671D9A-E4F3-4fd8-BCCD-6F28E23A6B3F}",
                      DataModel::TIConstCaptureObject<double, DataModel::Objects::IConstParamInfo>);
ORLO_INTERFACE_TRAITS(
    "IConstCaptureCurve", "{AAFF14E1-90D5-4e7b-96A5-FB6FE8A42F04}",
    DataModel::TIConstCaptureObject<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>);
ORLO_INTERFACE_TRAITS(
    "IConstCaptureSurface", "{72BCFC64-1048-4321-BA13-3A56808BD2F3}",
    DataModel::TIConstCaptureObject<const Math::IBinaryFunction&, DataModel::Objects::IConstSurfaceInfo>);
ORLO_INTERFACE_TRAITS("IConstCaptureString", "{30196F3F-B5D5-4571-930A-83D3F0E32D16}",
                      DataModel::TIConstCaptureObject<const char*, DataModel::Objects::IConstStringInfo>);
ORLO_INTERFACE_TRAITS("IConstCaptureCustomProperty", "{3DBC9638-F75F-40c4-866D-74377031ECC8}",
                      DataModel::TIConstCaptureObject<const DataModel::Objects::IDynamicPropertyValue&,
                                                      DataModel::Objects::IConstCustomPropertyInfo>);

// Descriptions, actions, events, collections, groups and the skin model.
ORLO_INTERFACE_TRAITS("IConstParamInfo", "{DFBF1DCC-A091-49ea-A2A0-6A347FDEB201}",
                      DataModel::Objects::IConstParamInfo);
ORLO_INTERFACE_TRAITS("IConstObjectInfo", "{F72B56FD-F79E-4C90-9E81-D9C03EF13B48}",
                      DataModel::IConstObjectInfo);
ORLO_INTERFACE_TRAITS("IConstAction", "{4C631B07-8FDD-4987-9124-736B79C0F3E0}",
                      DataModel::Objects::IConstAction);
ORLO_INTERFACE_TRAITS("IEventProvider", "{BC06277B-720E-490E-A863-C52138618F0B}", Core::IEventProvider);
ORLO_INTERFACE_TRAITS("IValueChangedEventProvider", "{DC3A7CEB-F679-4717-9E05-43AA308C0208}",
                      Core::IValueChangedEventProvider);
ORLO_INTERFACE_TRAITS("IConstCapture", "{40047891-EDD1-426A-877A-93CEEF991585}", Core::IConstCapture);
ORLO_INTERFACE_TRAITS("ICapture", "{34B7CD13-56B2-453F-95B4-15D0EC4D71FE}", Core::ICapture);
ORLO_INTERFACE_TRAITS("IConstCollection", "{678763D0-382C-4946-A1B9-5F13ACD72127}",
                      DataModel::IConstCollection);
ORLO_INTERFACE_TRAITS("ICollection", "{933F7F5A-E9E7-41f1-BD26-D139A3175F33}", DataModel::ICollection);
ORLO_INTERFACE_TRAITS("IConstObjectsGroup", "{0779F8E6-34E0-4DA5-9307-ECC37BE0FA8A}",
                      DataModel::IConstObjectsGroup);
ORLO_INTERFACE_TRAITS("IObjectsGroup", "{12663D68-42B5-49C5-B0FD-980E2E9CC844}", DataModel::IObjectsGroup);
ORLO_INTERFACE_TRAITS("Runtime::IDynamicObject", "{D8677D56-C42F-4831-BB39-F0F1036244A9}", IDynamicObject);
ORLO_INTERFACE_TRAITS("ISkinModel", "{B016A005-F4AF-4481-90F5-E26269045BAE}", AppEngine::ISkinModel);

// Owning holders that dynamic objects expose ("global", "orloUI.widget").
ORLO_INTERFACE_TRAITS("TOwnership<INamedObjectsFactory>", "{DAAB4E88-C323-49DE-A272-A0BB8AD91134}",
                      Core::TOwnership<INamedObjectsFactory>);
ORLO_INTERFACE_TRAITS("TOwnership<IWidget>", "{38101C8C-BF9A-4DC9-A467-2ED34D14D7CB}",
                      Core::TOwnership<GUI::IWidget>);

// The interfaces that serialized objects are created through.
ORLO_INTERFACE_TRAITS("IFunction", "{EC7456EE-AA8C-421c-B49E-3E5CA6519665}", Math::IFunction);
ORLO_INTERFACE_TRAITS("IBinaryFunction", "{C3FE0CFA-7AAC-413b-B803-A9B885B86EE1}", Math::IBinaryFunction);
ORLO_INTERFACE_TRAITS("IConstant", "{EAD44198-7EE3-4880-BC12-476597EF40AA}", Math::IConstant);
ORLO_INTERFACE_TRAITS("IDynamicPropertyValue", "{DED55871-A4C3-4ccf-856E-9EBFB0637FD9}",
                      DataModel::Objects::IDynamicPropertyValue);
ORLO_INTERFACE_TRAITS("IDynamicPropertyValueLoader", "{B65A11D7-5588-436B-9418-4E0C965068B1}",
                      DataModel::Objects::IDynamicPropertyValueLoader);
ORLO_INTERFACE_TRAITS("IAudioPluginPropertyValue", "{1CB9A905-C305-400d-8779-1D74B17255AB}",
                      Audio::PluginHost::IAudioPluginPropertyValue);

// The value serializers that model objects expose to generic code.
ORLO_INTERFACE_TRAITS("IValueSerialize", "{953AB8FA-6848-432F-8E73-D4F694BF659F}",
                      Serialization::IValueSerialize);
ORLO_INTERFACE_TRAITS("IValueDeSerialize", "{D1F0A0F3-3AD5-4A22-8010-78E0372FD076}",
                      Serialization::IValueDeSerialize);
ORLO_INTERFACE_TRAITS("IValueSerializable", "{4D6801CB-A793-4C49-ABD4-A1DC158287FA}",
                      Serialization::IValueSerializable);

// Plain value types are their own interface: the class id is the interface id.
ORLO_INTERFACE_TRAITS("char", "{48317915-FFB3-43b3-BE98-21A9441D79C3}", char);
ORLO_INTERFACE_TRAITS("float", "{D7393EC0-18C1-4733-B0B0-26C5E5CBFBE9}", float);
ORLO_INTERFACE_TRAITS("double", "{78341601-E4A6-4c98-88F4-79B2619C9AE1}", double);

#undef ORLO_INTERFACE_TRAITS

template <> struct TClassTraits<char>
{
    static constexpr const char* kClassId = TInterfaceTraits<char>::kInterfaceId;
};

template <> struct TClassTraits<float>
{
    static constexpr const char* kClassId = TInterfaceTraits<float>::kInterfaceId;
};

template <> struct TClassTraits<double>
{
    static constexpr const char* kClassId = TInterfaceTraits<double>::kInterfaceId;
};

// Run-time type information of an interface. There is one instance per interface, so two type
// informations are equal exactly when their addresses are.
class IRTTypeInfo
{
public:
    virtual const char* GetTypeName() const = 0;
    virtual const char* GetTypeId() const = 0;
    virtual ~IRTTypeInfo() = default;
};

template <class T> class TTypeInfo final : public IRTTypeInfo
{
public:
    static const IRTTypeInfo& GetInstance()
    {
        static const TTypeInfo instance;
        return instance;
    }

    const char* GetTypeName() const override { return TInterfaceTraits<T>::kTypeName; }
    const char* GetTypeId() const override { return TInterfaceTraits<T>::kInterfaceId; }

private:
    TTypeInfo() = default;
};

} // namespace Orlo::Runtime
