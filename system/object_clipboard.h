#pragma once

#include "core/data_stream.h"

namespace Orlo::Containers {
class IConstNamedAttributes;
} // namespace Orlo::Containers

namespace Orlo::System {
class IClipboard;
} // namespace Orlo::System

// Copy and paste of serialized objects between instances and programs that share the framework.
// Each object is one clipboard format named "_TarvoAudio_-[<name>]-<data type>" whose bytes are
// the compact XML text, with its NUL, of a "ClipboardData" element: the optional attribute
// "DataType" (the object's class id) and the child "Data" (the object's values). Other programs
// read these formats, so the names and the layout are fixed.
namespace Orlo::Serialization {

// Every text argument is UTF-8; a null name matches any name. A format's data type matches a
// requested one when both are equal or when the registry creates that class for that interface,
// so asking for an interface id finds every class registered for it.
class IObjectClipboard
{
public:
    virtual bool Empty() = 0;
    // Adds object under the format of name and dataType (the clipboard is not emptied first).
    virtual bool Copy(const ISerialize& object, const char* dataType, const char* name) = 0;
    // As Copy, storing the object's class id as well; a null dataType means that class id.
    virtual bool CopyTyped(const ITypeSerializable& object, const char* dataType, const char* name) = 0;
    // A null dataType matches any data type.
    virtual bool HasData(const char* dataType, const char* name) = 0;
    // Whether CreateObject would find a class registered for dataType.
    virtual bool CanCreateObject(const char* dataType, const char* name) = 0;
    // Reads the first matching format into object.
    virtual bool Paste(IDeSerialize& object, const char* dataType, const char* name) = 0;
    // A new object, owned by the caller, of the class stored in the first matching format, as its
    // part for interface dataType; its values are not read (follow with Paste). Null when the
    // format stores no class or the registry cannot create it.
    virtual void* CreateObject(const char* dataType, const char* name) = 0;
    virtual ~IObjectClipboard() = default;
};

// The object clipboard over a clipboard (the system clipboard or a drag-and-drop data object).
// It keeps nothing of its own: every operation goes to the clipboard. The thread that owns the
// clipboard calls it.
class CObjectClipboard final : public IObjectClipboard
{
public:
    // clipboard: borrowed, must outlive this object.
    explicit CObjectClipboard(System::IClipboard& clipboard);
    CObjectClipboard(const CObjectClipboard&) = delete;
    CObjectClipboard& operator=(const CObjectClipboard&) = delete;

    // The context the copied and pasted objects see ("ApplicativeContext"); borrowed, may be null.
    void SetContext(const Containers::IConstNamedAttributes* context);

    // IObjectClipboard
    bool Empty() override;
    bool Copy(const ISerialize& object, const char* dataType, const char* name) override;
    bool CopyTyped(const ITypeSerializable& object, const char* dataType, const char* name) override;
    bool HasData(const char* dataType, const char* name) override;
    bool CanCreateObject(const char* dataType, const char* name) override;
    bool Paste(IDeSerialize& object, const char* dataType, const char* name) override;
    void* CreateObject(const char* dataType, const char* name) override;

private:
    bool CopyObject(const ISerialize& object, const char* classId, const char* dataType, const char* name);

    System::IClipboard& m_clipboard;
    const Containers::IConstNamedAttributes* m_context = nullptr;
};

// The private format name of an object: "_TarvoAudio_-[" name "]-" dataType (null reads as "").
Core::CCharString MakeObjectFormatName(const char* dataType, const char* name);

} // namespace Orlo::Serialization
