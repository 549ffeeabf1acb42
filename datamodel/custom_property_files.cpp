#include "datamodel/custom_property_files.h"

#include <cstring>
#include <string>

#include "core/char_string.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/object_metadata.h"

namespace Orlo::DataModel::Objects {

bool MakeFileFormatName(const char* path, const char* suffix, Core::CCharString* name)
{
    if (!path || !name)
        return false;
    // Only the file name counts: a dot in a folder name is no extension.
    const char* fileName = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '/' || *c == '\\')
            fileName = c + 1;
    }
    const char* dot = std::strrchr(fileName, '.');
    if (!dot || dot[1] == '\0')
        return false;
    std::string result(dot + 1);
    if (suffix)
        result += suffix;
    // Lower-cased byte by byte as the "C" locale does, whatever the thread's locale.
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    *name = result.c_str();
    return true;
}

} // namespace Orlo::DataModel::Objects

namespace Orlo::DataModel {

namespace {

constexpr const char* kLoaderSuffix = "_file_loader";
constexpr const char* kSaverSuffix = "_file_saver";
constexpr const char* kAnyLoader = "ANY_file_loader";
constexpr const char* kAnySaver = "ANY_file_saver";

// The format of the path's extension, else the "ANY" format; either may be missing.
template <class I> class TFileFormat
{
public:
    TFileFormat(const Runtime::INamedObjectsFactory* metadata, const char* path, const char* suffix,
                const char* anyName)
        : m_specific(metadata, FormatName(path, suffix).GetString()),
          m_any(m_specific ? nullptr : metadata, anyName)
    {
    }

    I* Get() const { return m_specific ? m_specific.Get() : m_any.Get(); }

private:
    static Core::CCharString FormatName(const char* path, const char* suffix)
    {
        Core::CCharString name;
        Objects::MakeFileFormatName(path, suffix, &name);
        return name;
    }

    TMetadataItem<I> m_specific;
    TMetadataItem<I> m_any;
};

// The text from the path's last '.' on must hold the dot and one more character. A dot in a
// folder's name passes, and that file without an extension goes to the "ANY" format.
bool HasExtension(const char* path)
{
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    return dot && dot[1] != '\0';
}

} // namespace

// CCustomPropertyFileLoader

CCustomPropertyFileLoader::CCustomPropertyFileLoader(Objects::ICaptureCustomProperty* property, int option,
                                                     ICustomPropertyPostCreateCallBack* callback)
    : m_property(property), m_callback(callback), m_handler(property, option)
{
}

CCustomPropertyFileLoader::~CCustomPropertyFileLoader() = default;

bool CCustomPropertyFileLoader::Load(const char* path)
{
    if (!m_property || !HasExtension(path))
        return false;
    const Objects::IConstCustomPropertyInfo& info = m_property->GetInfo();
    const TFileFormat<Objects::IDynamicPropertyValueLoader> format(info.GetMetadata(), path, kLoaderSuffix,
                                                                   kAnyLoader);
    if (!format.Get())
        return false;
    std::unique_ptr<Objects::IDynamicPropertyValue> value(format.Get()->Load(path));
    // Told also when the format read nothing (null).
    if (m_callback) {
        m_callback->Connect(info);
        m_callback->Execute(value.get());
    }
    m_handler.Attach(value.get());
    if (!value)
        return false;
    m_property->SetValue(*value); // the property keeps its own copy
    return true;
}

// CCustomPropertyFileSaver

CCustomPropertyFileSaver::CCustomPropertyFileSaver(const Objects::IConstCaptureCustomProperty* property)
    : m_property(property)
{
}

bool CCustomPropertyFileSaver::Save(const char* path)
{
    if (!m_property || !HasExtension(path))
        return false;
    const TFileFormat<Objects::IDynamicPropertyValueSaver> format(m_property->GetInfo().GetMetadata(), path,
                                                                  kSaverSuffix, kAnySaver);
    return format.Get() && format.Get()->Save(m_property->GetValue(), path);
}

} // namespace Orlo::DataModel
