#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/bounded_file.h"
#include "core/data_stream.h"
#include "core/replacing_file.h"

namespace tinyxml2 {
class XMLAttribute;
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

// Keyed streams stored as XML: the plug-in state blob and presets (root "Preset"), the global
// settings file ("GlobalSettings"), object files ("Export") and clipboard data. These files
// outlive the program that writes them, so layout and number texts are fixed:
// - mode 0 (every caller): a value is an attribute of the object's element, a nested object a
//   child element named by its key; mode 1: every value a child element named by its key;
//   mode 2: child elements "OBJECT", "DATA", "STRING", "DOUBLE", "FLOAT", "INTEGER64",
//   "INTEGER" or "BOOL" whose attribute "name" holds the key.
// - numbers in the "C" locale whatever the user's: integers in decimal, doubles "%.20g", floats
//   widened to double "%.11g", booleans "1"/"0"; data blocks standard base64.
// - a key that cannot be an XML name (a space, a leading digit, an empty key ...) is stored in
//   modes 0 and 1 under "_-" followed by its key-safe base64, so the document still parses and
//   the value reads back by its own key; every other key is stored as it is.
// - in mode 0 an element holds at most kMaxAttributes values as attributes; the values written
//   beyond (long lists) are child elements holding their text, as in mode 1, because the parser
//   checks each attribute against all the earlier ones of its element. Reading takes a value from
//   either form.
namespace Orlo::Serialization {

class CXmlStringArena;

// A view of one element of a document: reads and writes that element's values. It never owns
// the element; nested views live only during the SerializeTo/DeSerializeFrom call they serve.
// One thread at a time.
class CXmlBaseDataObject : public virtual IReadWriteDataStream
{
public:
    enum EMode : int32_t
    {
        kAttributeMode = 0,
        kElementMode = 1,
        kTypedElementMode = 2,
    };

    static constexpr int32_t kMaxAttributes = 2048;

    // element: borrowed, may be null (every read and write then fails). context: borrowed.
    // Keys are indexed once an element is used for more than a few values, so that reads and
    // writes cost the same however many values it holds: while this object is in use, change
    // its element only through it.
    CXmlBaseDataObject(tinyxml2::XMLElement* element, int32_t mode,
                       const Containers::IConstNamedAttributes* context = nullptr, bool incremental = false);
    CXmlBaseDataObject(const CXmlBaseDataObject&) = delete;
    CXmlBaseDataObject& operator=(const CXmlBaseDataObject&) = delete;
    ~CXmlBaseDataObject() override;

    virtual bool HasValue(const char* name) const;
    // Deletes the attribute (mode 0) and the first child element of name. False without element.
    virtual bool Remove(const char* name);
    // Deletes every attribute (mode 0) and every child node.
    virtual void Clear();

    void SetContext(const Containers::IConstNamedAttributes* context);
    tinyxml2::XMLElement* GetElement() const { return m_element; }
    // The element's name; "" without an element.
    const char* GetElementName() const;
    int32_t GetMode() const { return m_mode; }

    // IReadDataStream. Numbers read like formatted stream input in the classic locale: leading
    // white space skipped, trailing characters ignored, true also when the text holds no number
    // (the target then receives 0 / false; "nan", "inf" and "0x10" hold none), a magnitude beyond
    // the type gives its nearest finite limit.
    bool IsIncremental() const override;
    bool ReadObject(const char* name, IDeSerialize& target) override;
    // False when the value is absent or its text is not base64.
    bool ReadData(const char* name, void** data, size_t* size) override;
    bool ReadData(const char* name, void** data, int* size) override;
    // An element without text, or in mode 0 a child element without attribute, reads as "".
    bool ReadString(const char* name, char** text) override;
    bool ReadDouble(const char* name, double* value) override;
    bool ReadFloat(const char* name, float* value) override;
    bool ReadInt64(const char* name, int64_t* value) override;
    bool ReadInt(const char* name, int32_t* value) override;
    bool ReadBool(const char* name, bool* value) override;
    bool ReadDataBuffer(const char* name, void* buffer, size_t* size) override;
    const Containers::IConstNamedAttributes* GetContext() const override;

    // IWriteDataStream: each removes the key first, then appends the value after the existing
    // attributes or children, so the document lists values in the order of their last writing.
    bool WriteObject(const char* name, const ISerialize& object) override;
    bool WriteData(const char* name, const void* data, size_t size) override;
    bool WriteString(const char* name, const char* text) override;
    bool WriteDouble(const char* name, const double& value) override;
    bool WriteFloat(const char* name, const float& value) override;
    bool WriteInt64(const char* name, const int64_t& value) override;
    bool WriteInt(const char* name, const int32_t& value) override;
    bool WriteBool(const char* name, const bool& value) override;

protected:
    void SetElement(tinyxml2::XMLElement* element);
    // strings: the arena of the element's document (borrowed, may be null), which then holds the
    // names and texts this view and its nested views write.
    void SetStrings(CXmlStringArena* strings) { m_strings = strings; }

private:
    class CKeyIndex;

    // The index of the element's keys, or null while a plain scan is cheaper.
    CKeyIndex* UseIndex() const;
    tinyxml2::XMLElement* FindChild(const char* name) const;
    const tinyxml2::XMLAttribute* FindAttribute(const char* xmlName) const;
    // The text of name, or null when it has none.
    const char* FindText(const char* name) const;
    int32_t CountAttributes() const;
    // Appends a new child element (tag, with attribute "name" in mode 2) and indexes it.
    tinyxml2::XMLElement* AppendChild(const char* name, const char* tag);
    bool WriteText(const char* name, const char* typedTag, const char* text);
    // Removes name before it is written again, unless the order of the appended keys shows that
    // it cannot be there.
    void RemoveBeforeWriting(const char* name, const char* storedKey);
    // The element's children were appended by this view in rising key order so far: a key
    // beyond the last one is new, and writing a long list needs no lookup of its keys.
    void StartAppendOrder();
    void NoteAppended(const char* storedKey);
    bool IsKeyNew(const char* storedKey) const;
    // After a node of the element was deleted: the arena stops serving (or starts afresh once the
    // root element is empty), so rewriting a document never grows it.
    void NodesDeleted();

    tinyxml2::XMLElement* m_element;
    int32_t m_mode;
    const Containers::IConstNamedAttributes* m_context;
    bool m_incremental;
    mutable std::unique_ptr<CKeyIndex> m_index;
    mutable int32_t m_lookups = 0;
    CXmlStringArena* m_strings = nullptr;
    // Modes 1 and 2: whether every child key so far rose in byte order (sorted names), or in
    // length then byte order (list items "id0" ... "id10"), and the last one's stored text.
    bool m_risingBytes = false;
    bool m_risingLength = false;
    const char* m_lastKey = nullptr;
};

// Holds the tinyxml2 document (entity processing on, white space preserved) and the arena that
// holds the names and texts written into it while it is built in one go: one heap block per many
// values instead of two heap strings per value. The arena serves until a value is removed or
// replaced, and starts afresh when the document is parsed, loaded or its root cleared, so a
// document rewritten again and again does not grow it. Views made outside this document's own
// views (over an element of it) must not delete its nodes while the arena serves.
class CXmlDocHolder
{
public:
    CXmlDocHolder();
    CXmlDocHolder(const CXmlDocHolder&) = delete;
    CXmlDocHolder& operator=(const CXmlDocHolder&) = delete;
    virtual ~CXmlDocHolder();

    tinyxml2::XMLDocument& GetDocument() const { return *m_document; }

protected:
    CXmlStringArena* GetStrings() const { return m_strings.get(); }

private:
    std::unique_ptr<CXmlStringArena> m_strings; // outlives the document's nodes
    std::unique_ptr<tinyxml2::XMLDocument> m_document;
};

// A whole document whose root element is the data object's element. Texts are printed compact
// (one line: the declaration, then the root); files indented, one element per line.
class CXmlDataObject final : public CXmlDocHolder, public CXmlBaseDataObject
{
public:
    // A new document: the declaration and one element rootName ("Root" when null). rootName only
    // names a document written from scratch: loading takes the loaded root whatever its tag.
    explicit CXmlDataObject(const char* rootName, int32_t mode = kAttributeMode, bool incremental = false);
    // A copy of other's document (printed and parsed again), mode, context and incremental flag.
    CXmlDataObject(const CXmlDataObject& other);

    // Replace the document; true when it has a root element (which becomes this object's
    // element). A failed load leaves no element. Mode, context and incremental flag stay.
    // Only a regular file of at most GetMaxLoadSize() bytes is read: anything else (a folder, a
    // FIFO or device that would block or never end, a larger file) fails without being read.
    bool LoadFile(const char* fileName);

    // The largest file LoadFile reads and the longest text Parse takes, process-wide;
    // kDefaultMaxLoadSize until set. Any thread. Parsing takes up to about 63 bytes of memory per
    // byte of a text of nothing but tiny elements: 16 MiB is about 1 GB at most.
    static constexpr size_t kDefaultMaxLoadSize = size_t(16) << 20;
    static void SetMaxLoadSize(size_t bytes);
    static size_t GetMaxLoadSize();
    // length SIZE_MAX: up to the NUL. A text longer than GetMaxLoadSize() fails unread (its
    // length is measured no further than one byte past the bound), like a file LoadFile refuses.
    bool Parse(const char* text, size_t length = SIZE_MAX);

    // Indented. Written beside the file and moved over it once complete: on any failure (no
    // root element, a full disk, a folder that cannot be written) the result is false and the
    // previous file stays as it was.
    bool SaveFile(const char* fileName, const CoreUtilities::CWritePlaces& places) const;
    // (Only within places, judged by where the name resolves: core/replacing_file.h.)
    // The compact text in a new[] array with its NUL, owned by the caller.
    bool ToString(char** text) const;
    // The length of the text SaveFile (indented) or ToString (compact) writes, its NUL not
    // counted; counted without keeping the text.
    size_t GetTextLength(bool indented) const;

private:
    // Parse without the bound: the copy of a document this process built.
    bool ParseText(const char* text, size_t length);
};

// The bounded whole-file read the XML files use (core/bounded_file.h).
using CoreUtilities::ReadBoundedFile;

} // namespace Orlo::Serialization
