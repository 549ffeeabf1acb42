#pragma once

#include <memory>

#include "datamodel/delay_load_handler.h"
#include "datamodel/model_value_serializers.h"

// Loading custom property values from files and saving them to files. The formats belong to the
// property types: a property's description lists them in its metadata as named objects,
// "<extension>_file_loader" and "<extension>_file_saver" (the extension lower-cased), with
// "ANY_file_loader" and "ANY_file_saver" as the fallback.
namespace Orlo::DataModel {

class IFileLoader
{
public:
    static constexpr const char* kInterfaceId = "{8F8BF8FC-C260-4D18-9054-A725DBF8F679}";
    static constexpr const char* kTypeName = "IFileLoader";

    virtual bool Load(const char* path) = 0;
    virtual ~IFileLoader() = default;
};

class IFileSaver
{
public:
    static constexpr const char* kInterfaceId = "{E706244D-E092-4670-BF22-3556D6B36683}";
    static constexpr const char* kTypeName = "IFileSaver";

    virtual bool Save(const char* path) = 0;
    virtual ~IFileSaver() = default;
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

// One file format's reader of property values.
class IDynamicPropertyValueLoader
{
public:
    // A new value owned by the caller, or null when the file cannot be read.
    virtual IDynamicPropertyValue* Load(const char* path) = 0;
    virtual ~IDynamicPropertyValueLoader() = default;
};

// One file format's writer of property values.
class IDynamicPropertyValueSaver
{
public:
    static constexpr const char* kInterfaceId = "{07868611-591A-4A07-8231-FCC096AFD03C}";
    static constexpr const char* kTypeName = "IDynamicPropertyValueSaver";

    virtual bool Save(const IDynamicPropertyValue& value, const char* path) = 0;
    virtual ~IDynamicPropertyValueSaver() = default;
};

// The metadata name of a path's format: the file name's extension without its dot, lower-cased,
// then suffix ("_file_loader", "_file_saver"). False when the file name has no extension of at
// least one character.
bool MakeFileFormatName(const char* path, const char* suffix, Core::CCharString* name);

} // namespace Orlo::DataModel::Objects

namespace Orlo::DataModel {

// Loads a writable custom property from a file with the format its metadata names. The property
// is borrowed and must outlive the loader.
class CCustomPropertyFileLoader final : public virtual IFileLoader
{
public:
    // callback (may be null) is taken over; option goes to the delay-load handler.
    CCustomPropertyFileLoader(Objects::ICaptureCustomProperty* property, int option = 0,
                              ICustomPropertyPostCreateCallBack* callback = nullptr);
    ~CCustomPropertyFileLoader() override;

    Objects::CCustomPropertyDelayLoadHandler& GetDelayLoadHandler() { return m_handler; }

    // IFileLoader: false without metadata, without a format for the extension (nor "ANY"), or
    // when the format reads nothing.
    bool Load(const char* path) override;

private:
    Objects::ICaptureCustomProperty* m_property;
    std::unique_ptr<ICustomPropertyPostCreateCallBack> m_callback;
    Objects::CCustomPropertyDelayLoadHandler m_handler;
};

// Saves a custom property's current value to a file with the format its metadata names. The
// property is borrowed and must outlive the saver.
class CCustomPropertyFileSaver final : public virtual IFileSaver
{
public:
    explicit CCustomPropertyFileSaver(const Objects::IConstCaptureCustomProperty* property);

    // IFileSaver: false without a format, else the format's result.
    bool Save(const char* path) override;

private:
    const Objects::IConstCaptureCustomProperty* m_property;
};

} // namespace Orlo::DataModel
