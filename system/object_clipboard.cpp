/*
 * Puts serialized objects on a clipboard as XML text, and finds, creates and fills objects from
 * it. Copying builds one document, with the class id for typed copies and then the values, and
 * stores its text under a format name that carries the object's name and data type. Reading walks
 * the clipboard's formats and compares the parts of their names, so a search needs no data. The
 * bytes are fetched and parsed only to create or fill an object, or where the class id inside has
 * to settle whether one can be created.
 */
#include "system/object_clipboard.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/object_registry.h"
#include "core/xml_data_object.h"
#include "system/clipboard.h"

namespace Orlo::Serialization {

namespace {

constexpr std::string_view kFormatPrefix = "_TarvoAudio_-[";
constexpr std::string_view kNameEnd = "]-";
constexpr const char* kRootTag = "ClipboardData";
constexpr const char* kDataTypeKey = "DataType";
constexpr const char* kDataKey = "Data";

using FormatsIterator = Containers::IConstValueIterator<const char*>;

// A format name taken apart; both views point into the name.
struct ObjectFormat
{
    std::string_view name;
    std::string_view dataType;
};

// False for formats that are not ours. The first "]-" ends the name.
bool ParseFormatName(const char* formatName, ObjectFormat& format)
{
    if (!formatName)
        return false;
    const std::string_view text(formatName);
    if (text.substr(0, kFormatPrefix.size()) != kFormatPrefix)
        return false;
    const size_t end = text.find(kNameEnd, kFormatPrefix.size());
    if (end == std::string_view::npos)
        return false;
    // "_TarvoAudio_-[Preset]-Synth" gives the name "Preset" and the data type "Synth". Either part
    // may be empty and the format still counts as ours.
    format.name = text.substr(kFormatPrefix.size(), end - kFormatPrefix.size());
    format.dataType = text.substr(end + kNameEnd.size());
    return true;
}

// A null name accepts every format, but "" accepts only those stored without a name, which is how
// a null name is written when copying.
bool NameMatches(const ObjectFormat& format, const char* name)
{
    return !name || format.name == name;
}

bool DataTypeMatches(const ObjectFormat& format, const char* dataType)
{
    if (format.dataType == dataType)
        return true;
    // The registry takes a C string and a view does not promise a NUL at its end, hence the copy.
    const std::string stored(format.dataType);
    return Runtime::IsFactoryRegistered(stored.c_str(), dataType);
}

// The first of our formats, in the clipboard's order, that matches name and (unless it is null)
// dataType. False when none does or the clipboard cannot be read.
bool FindMatchingFormat(System::IClipboard& clipboard, const char* dataType, const char* name,
                        std::string& formatName)
{
    const std::unique_ptr<FormatsIterator> formats(clipboard.CreateFormatsIterator());
    if (!formats)
        return false;
    for (formats->First(); !formats->IsDone(); formats->Next()) {
        ObjectFormat format;
        if (ParseFormatName(formats->GetValue(), format) && NameMatches(format, name) &&
            (!dataType || DataTypeMatches(format, dataType))) {
            // Copied, because callers use the name after the iterator is gone.
            formatName = formats->GetValue();
            return true;
        }
    }
    return false;
}

// The clipboard text of a format as a parsed document. The data is a copy that the clipboard
// made while it held its content, and it is read only within its size: whatever another program
// left there (no NUL, no XML), nothing is read beyond it.
class CClipboardDocument
{
public:
    explicit CClipboardDocument(const Containers::IConstNamedAttributes* context) : m_xml("Root")
    {
        m_xml.SetContext(context);
    }

    bool Load(System::IClipboard& clipboard, const char* formatName)
    {
        const std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData(formatName));
        if (!data)
            return false;
        const auto* text = static_cast<const char*>(data->GetBuffer());
        const size_t size = data->GetSize();
        if (!text || size == 0)
            return false;
        // The text ends at the first NUL or, without one, at the end of the data: the four bytes
        // "abc" and NUL give a length of 3, four bytes without a NUL give 4.
        const void* nul = std::memchr(text, '\0', size);
        const size_t length = nul ? size_t(static_cast<const char*>(nul) - text) : size;
        return m_xml.Parse(text, length);
    }

    CXmlDataObject& Get() { return m_xml; }

    // The stored class id, or null.
    std::unique_ptr<char[]> ReadDataType()
    {
        // The array handed out is owned from here on, so each return path of the callers frees it.
        char* text = nullptr;
        if (!m_xml.ReadString(kDataTypeKey, &text))
            return nullptr;
        return std::unique_ptr<char[]>(text);
    }

private:
    CXmlDataObject m_xml;
};

} // namespace

// Must stay the exact reverse of ParseFormatName, or copied objects are no longer found.
Core::CCharString MakeObjectFormatName(const char* dataType, const char* name)
{
    Core::CCharString formatName(std::string(kFormatPrefix).c_str());
    formatName.Append(name ? name : "");
    formatName.Append(std::string(kNameEnd).c_str());
    formatName.Append(dataType ? dataType : "");
    return formatName;
}

CObjectClipboard::CObjectClipboard(System::IClipboard& clipboard) : m_clipboard(clipboard) {}

void CObjectClipboard::SetContext(const Containers::IConstNamedAttributes* context)
{
    m_context = context;
}

bool CObjectClipboard::Empty()
{
    return m_clipboard.Empty();
}

// No class id is stored, so Paste can read such an object back but CreateObject returns null for
// it.
bool CObjectClipboard::Copy(const ISerialize& object, const char* dataType, const char* name)
{
    return CopyObject(object, nullptr, dataType, name);
}

bool CObjectClipboard::CopyTyped(const ITypeSerializable& object, const char* dataType, const char* name)
{
    const char* classId = object.GetTypeId();
    if (!classId)
        return false; // nothing could create it again
    // dataType only names the format; the class id goes into the document whatever the name says,
    // as CreateObject needs it there.
    return CopyObject(object, classId, dataType ? dataType : classId, name);
}

// The clipboard is touched only by the last step, so a failure while the document is built leaves
// its content as it was.
bool CObjectClipboard::CopyObject(const ISerialize& object, const char* classId, const char* dataType,
                                  const char* name)
{
    CXmlDataObject xml(kRootTag);
    xml.SetContext(m_context);
    if (classId && !xml.WriteString(kDataTypeKey, classId))
        return false;
    if (!xml.WriteObject(kDataKey, object))
        return false;
    char* text = nullptr;
    if (!xml.ToString(&text))
        return false;
    const std::unique_ptr<char[]> owned(text);
    const size_t size = std::strlen(text) + 1; // the NUL travels with the text
    // SetData takes the size as an int; a longer text is refused before the cast could change its
    // value.
    if (size > size_t(INT_MAX))
        return false;
    return m_clipboard.SetData(text, int(size), MakeObjectFormatName(dataType, name).GetString());
}

bool CObjectClipboard::HasData(const char* dataType, const char* name)
{
    std::string formatName;
    return FindMatchingFormat(m_clipboard, dataType, name, formatName);
}

// Walks the formats as FindMatchingFormat does, so that the answer concerns the same format that
// CreateObject would pick.
bool CObjectClipboard::CanCreateObject(const char* dataType, const char* name)
{
    if (!dataType)
        return false;
    const std::unique_ptr<FormatsIterator> formats(m_clipboard.CreateFormatsIterator());
    if (!formats)
        return false;
    for (formats->First(); !formats->IsDone(); formats->Next()) {
        ObjectFormat format;
        if (!ParseFormatName(formats->GetValue(), format) || !NameMatches(format, name))
            continue;
        const std::string stored(format.dataType);
        // The data type in the name is itself a class registered for the requested interface: the
        // data need not be opened.
        if (Runtime::IsFactoryRegistered(stored.c_str(), dataType))
            return true;
        if (format.dataType != dataType)
            continue;
        // Stored under the requested type itself: the class id inside decides.
        CClipboardDocument document(m_context);
        // The first format that matches is final. Going on to a later one after a failure here
        // would promise an object that CreateObject, which stops at this one, does not deliver.
        if (!document.Load(m_clipboard, formats->GetValue()))
            return false;
        const std::unique_ptr<char[]> classId = document.ReadDataType();
        return classId && Runtime::IsFactoryRegistered(classId.get(), dataType);
    }
    return false;
}

bool CObjectClipboard::Paste(IDeSerialize& object, const char* dataType, const char* name)
{
    std::string formatName;
    if (!FindMatchingFormat(m_clipboard, dataType, name, formatName))
        return false;
    CClipboardDocument document(m_context);
    // ReadObject runs only after the whole text has parsed, so object is not touched when the
    // format is missing or its text is no XML.
    return document.Load(m_clipboard, formatName.c_str()) && document.Get().ReadObject(kDataKey, object);
}

void* CObjectClipboard::CreateObject(const char* dataType, const char* name)
{
    std::string formatName;
    // A null dataType would match any format in the search, but here it is also the interface the
    // new object is asked for, so it is refused first.
    if (!dataType || !FindMatchingFormat(m_clipboard, dataType, name, formatName))
        return nullptr;
    CClipboardDocument document(m_context);
    if (!document.Load(m_clipboard, formatName.c_str()))
        return nullptr;
    // The class comes from inside the document and not from the format's name, which may hold just
    // an interface id.
    const std::unique_ptr<char[]> classId = document.ReadDataType();
    return classId ? Runtime::CreateObject(classId.get(), dataType) : nullptr;
}

} // namespace Orlo::Serialization
