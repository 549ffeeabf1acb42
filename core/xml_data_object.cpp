#include "core/xml_data_object.h"

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <locale>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <tinyxml2.h>
#include <utf8.h>

#include "core/base64.h"
#include "core/bounded_file.h"
#include "core/node_table.h"
#include "core/replacing_file.h"
#include "core/text_utilities.h"

namespace Orlo::Serialization {

namespace {

using tinyxml2::XMLElement;

constexpr const char kEscapedKeyPrefix[] = "_-";

// tinyxml2 refuses to parse elements nested deeper than this (the root counts as 1). A write
// that would nest deeper fails instead of saving a file that can never be read back.
constexpr int kMaxLoadableDepth = 98;

bool CanHoldChildElement(const XMLElement* parent)
{
    int depth = 0;
    for (const tinyxml2::XMLNode* node = parent; node && node->ToElement(); node = node->Parent())
        ++depth;
    return depth < kMaxLoadableDepth;
}

// The name rules of the parser that reads our documents back: a first byte that is a letter,
// '_', ':' or any byte of a multi-byte sequence, then also digits, '.' and '-'.
bool IsNameStartByte(unsigned char c)
{
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool IsNameByte(unsigned char c)
{
    return IsNameStartByte(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool IsXmlName(const char* key)
{
    if (!key || !IsNameStartByte(static_cast<unsigned char>(key[0])))
        return false;
    const char* p = key + 1;
    while (*p && IsNameByte(static_cast<unsigned char>(*p)))
        ++p;
    return *p == '\0' && utf8::is_valid(key, p);
}

// The tag or attribute name under which key is stored in modes 0 and 1.
class CXmlName
{
public:
    explicit CXmlName(const char* key)
    {
        // A plain key that starts like an escaped one is escaped too, or the two would share a
        // name.
        if (!key ||
            (IsXmlName(key) && std::strncmp(key, kEscapedKeyPrefix, sizeof kEscapedKeyPrefix - 1) != 0)) {
            m_name = key;
            return;
        }
        std::unique_ptr<char[]> encoded(Base64Encode(key, std::strlen(key)));
        m_escaped = kEscapedKeyPrefix;
        m_escaped += encoded.get();
        m_name = m_escaped.c_str();
    }
    CXmlName(const CXmlName&) = delete;
    CXmlName& operator=(const CXmlName&) = delete;

    const char* Get() const { return m_name; }

private:
    const char* m_name = nullptr;
    std::string m_escaped;
};

char* CopyText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

// Number texts: always the classic locale, whatever the process or the thread uses.
std::string FormatNumber(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatNumber(const char* format, ...)
{
    CoreUtilities::CThreadCLocale cLocale;
    char text[64];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0 || size_t(length) >= sizeof text)
        return {};
    return text;
}

// The text of a number, formatted in place: std::to_chars writes what printf writes in the "C"
// locale ("%.*g" for a precision), without switching locales or touching the heap.
class CNumberText
{
public:
    // "%.<precision>g"; non-finite values as printf writes them.
    CNumberText(double value, int precision)
    {
        if (!std::isfinite(value)) {
            Copy(FormatNumber("%.*g", precision, value));
            return;
        }
        Finish(std::to_chars(m_text, m_text + sizeof m_text - 1, value, std::chars_format::general, precision));
    }
    template <class Integer> explicit CNumberText(Integer value)
    {
        Finish(std::to_chars(m_text, m_text + sizeof m_text - 1, value));
    }

    // Null when the number did not fit (cannot happen for the formats used).
    const char* Get() const { return m_text[0] ? m_text : nullptr; }

private:
    void Finish(std::to_chars_result result)
    {
        if (result.ec != std::errc())
            m_text[0] = '\0';
        else
            *result.ptr = '\0';
    }
    void Copy(const std::string& text)
    {
        const size_t length = std::min(text.size(), sizeof m_text - 1);
        std::memcpy(m_text, text.data(), length);
        m_text[length] = '\0';
    }

    char m_text[64];
};

// A read-only stream buffer over a text, so a number is extracted without copying the text.
class CTextStreamBuffer final : public std::streambuf
{
public:
    explicit CTextStreamBuffer(const char* text)
    {
        char* begin = const_cast<char*>(text);
        setg(begin, begin, begin + std::strlen(text));
    }
};

// Formatted stream input in the classic locale, as the files have always been read: leading
// white space skipped, trailing characters ignored, no number gives 0 (false), a magnitude
// beyond the type the nearest finite limit. "nan", "inf" and hexadecimal texts hold no number,
// so a file never brings a non-finite value in; a bool reads an integer (0 false, else true).
template <class T> T StreamNumber(const char* text)
{
    CTextStreamBuffer buffer(text);
    std::istream in(&buffer);
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    return value;
}

// Length of the decimal digits at text.
size_t CountDigits(const char* text)
{
    size_t count = 0;
    while (text[count] >= '0' && text[count] <= '9')
        ++count;
    return count;
}

// True when text is exactly a number as this object writes it: an optional '-', digits, and for
// floating point an optional fraction and exponent, nothing before or after. Stream input reads
// such a text as std::from_chars does (the same correctly rounded conversion), which spares the
// stream's set-up and its heap copy of the digits for every value of a long list.
bool IsPlainNumber(const char* text, bool floating, size_t maxDigits)
{
    const char* p = text + (*text == '-');
    const size_t integer = CountDigits(p);
    p += integer;
    if (!floating)
        return integer > 0 && integer <= maxDigits && *p == '\0';
    size_t fraction = 0;
    if (*p == '.') {
        fraction = CountDigits(p + 1);
        p += 1 + fraction;
    }
    if (integer + fraction == 0)
        return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        const size_t exponent = CountDigits(p);
        if (exponent == 0)
            return false;
        p += exponent;
    }
    return *p == '\0';
}

template <class T> T ExtractNumber(const char* text)
{
    if constexpr (std::is_same_v<T, bool>) {
        if ((text[0] == '0' || text[0] == '1') && text[1] == '\0')
            return text[0] == '1';
    } else {
        constexpr bool floating = std::is_floating_point_v<T>;
        // Integers of fewer digits than the type's can always hold; longer ones go the long way,
        // which limits them as stream input does.
        if (IsPlainNumber(text, floating, std::numeric_limits<T>::digits10)) {
            T value{};
            const char* end = text + std::strlen(text);
            // Out of range (overflow, or a fraction that rounds to nothing) is left to the stream.
            const std::from_chars_result result = std::from_chars(text, end, value);
            if (result.ec == std::errc() && result.ptr == end)
                return value;
        }
    }
    return StreamNumber<T>(text);
}
// A typed read: no text (an absent value) fails; any text succeeds, holding a number or not.
template <class T> bool StoreNumber(const char* text, T* value, T (*parse)(const char*))
{
    if (!text || !value)
        return false;
    *value = parse(text);
    return true;
}

// tinyxml2's own printer with two repairs, byte for byte the same everywhere else:
// - a carriage return is written as "&#xD;": raw, the parser turns it (and CR LF) into LF;
// - a text of white space only is written as references: raw, the parser drops it.
class CPrinter final : public tinyxml2::XMLPrinter
{
public:
    CPrinter(FILE* file, bool compact) : XMLPrinter(file, compact), m_compact(compact) {}

    // Counts what would be written and keeps none of it.
    void CountOnly() { m_countOnly = true; }
    size_t GetWritten() const { return m_written; }

    // Stops writing once more than limit bytes were asked for; Overflowed() then says so.
    void SetLimit(size_t limit) { m_limit = limit; }
    bool Overflowed() const { return m_overflowed; }

    void Print(const char* format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        char small[256];
        va_list copy;
        va_copy(copy, arguments);
        const int length = std::vsnprintf(small, sizeof small, format, copy);
        va_end(copy);
        if (length >= 0 && size_t(length) < sizeof small) {
            Write(small, size_t(length));
        } else if (length >= 0) {
            std::string text(size_t(length) + 1, '\0');
            std::vsnprintf(text.data(), text.size(), format, arguments);
            Write(text.data(), size_t(length));
        }
        va_end(arguments);
    }

    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override
    {
        const tinyxml2::XMLElement* parent = element.Parent() ? element.Parent()->ToElement() : nullptr;
        OpenElement(element.Name(), parent ? CompactMode(*parent) : m_compact);
        for (; attribute; attribute = attribute->Next()) {
            Putc(' ');
            Write(attribute->Name());
            Write("=\"");
            WriteEscaped(attribute->Value(), true);
            Putc('"');
        }
        return true;
    }

    bool Visit(const tinyxml2::XMLText& text) override
    {
        if (text.CData())
            return XMLPrinter::Visit(text);
        PushText("", false); // closes the open tag and marks the element as holding text
        WriteEscaped(text.Value(), false);
        return true;
    }

protected:
    using XMLPrinter::Write;
    void Write(const char* data, size_t size) override
    {
        if (m_overflowed || size > m_limit - m_written) {
            m_overflowed = true;
            return;
        }
        m_written += size;
        if (!m_countOnly)
            XMLPrinter::Write(data, size);
    }
    void Putc(char ch) override { Write(&ch, 1); }

private:
    static bool IsBlank(const char* text)
    {
        if (!*text)
            return false;
        for (; *text; ++text) {
            if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
                return false;
        }
        return true;
    }

    void WriteEscaped(const char* text, bool attribute)
    {
        const bool blank = !attribute && IsBlank(text);
        const char* run = text;
        for (const char* p = text; *p; ++p) {
            const char* entity = nullptr;
            switch (*p) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = attribute ? "&quot;" : nullptr;
                break;
            case '\'':
                entity = attribute ? "&apos;" : nullptr;
                break;
            case '\r':
                entity = "&#xD;";
                break;
            case '\n':
                entity = blank ? "&#xA;" : nullptr;
                break;
            case '\t':
                entity = blank ? "&#x9;" : nullptr;
                break;
            case ' ':
                entity = blank ? "&#x20;" : nullptr;
                break;
            default:
                break;
            }
            if (!entity)
                continue;
            Write(run, size_t(p - run));
            Write(entity);
            run = p + 1;
        }
        Write(run, std::strlen(run));
    }

    bool m_compact;
    size_t m_limit = SIZE_MAX;
    size_t m_written = 0;
    bool m_overflowed = false;
    bool m_countOnly = false;
};

} // namespace

// Copies of the names and texts written into one document, set into its nodes as static strings
// (tinyxml2 then neither copies nor frees them). Blocks grow to kMaxBlock; the strings stay until
// Reset, so the arena serves only while nothing is deleted (see CXmlDocHolder).
class CXmlStringArena
{
public:
    // A copy of text with its NUL, or null when the arena does not serve.
    const char* Copy(const char* text)
    {
        if (!m_serving)
            return nullptr;
        const size_t size = std::strlen(text) + 1;
        if (size > m_free) {
            if (size > kMaxBlock / 4)
                return nullptr; // a long text keeps its own heap block
            // The blocks double, but a text longer than the next block gets one of its size:
            // the copy must never run past its block.
            m_blockSize = std::min(m_blockSize * 2, kMaxBlock);
            const size_t blockSize = std::max(m_blockSize, size);
            m_blocks.push_back(std::make_unique<char[]>(blockSize));
            m_next = m_blocks.back().get();
            m_free = blockSize;
        }
        char* copy = m_next;
        std::memcpy(copy, text, size);
        m_next += size;
        m_free -= size;
        return copy;
    }
    // Nodes holding copies may have been deleted: copy no more until Reset.
    void StopServing() { m_serving = false; }
    // No node holds a copy any more.
    void Reset()
    {
        m_blocks.clear();
        m_blockSize = kFirstBlock / 2;
        m_next = nullptr;
        m_free = 0;
        m_serving = true;
    }

private:
    static constexpr size_t kFirstBlock = 1024;
    static constexpr size_t kMaxBlock = 1024 * 1024;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockSize = kFirstBlock / 2;
    char* m_next = nullptr;
    size_t m_free = 0;
    bool m_serving = true;
};

namespace {

// A copy of value in strings, or null when there is none that serves (the node then keeps its
// own heap copy).
const char* ArenaCopy(CXmlStringArena* strings, const char* value)
{
    return strings ? strings->Copy(value) : nullptr;
}

} // namespace

// Where each key of one element is: the first child element of each key (its tag, or its
// "name" attribute in mode 2) and each attribute. Kept in step with this object's own changes.
class CXmlBaseDataObject::CKeyIndex
{
public:
    CKeyIndex(XMLElement& element, int32_t mode) : m_element(element), m_typed(mode == kTypedElementMode)
    {
        size_t attributes = 0;
        for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
            ++attributes;
        m_attributes.Reserve(attributes);
        for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
            m_attributes.Insert(AttributeTable::Hash(a->Name()), a);
            m_lastAttribute = a;
        }
        // Whether a key repeats is seen from the sorted hashes, which reads the children once in
        // order; the table of children waits for the first lookup that the order does not serve.
        std::vector<uint64_t> hashes;
        for (XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
            if (ChildKey::HasKey(*child, m_typed))
                hashes.push_back(ChildTable::Hash(ChildKey{m_typed}(*child)));
        }
        std::sort(hashes.begin(), hashes.end());
        if (std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end())
            BuildTable(); // tells keys that repeat from hashes that collide
    }

    // Lists are read in the order they were written: the child found last and the one after it
    // are tried before the table, which spares a random probe per value of a long list. Only
    // while no key repeats, as any child of the key is then the first one.
    XMLElement* FindChild(const char* key) const
    {
        if (!m_repeatedKeys) {
            // Until the table is needed, a few more children are tried, from the first one when
            // none was found yet: a list read in order from any point never builds it.
            const int tries = m_tableBuilt ? 2 : kChildrenTriedBeforeTable;
            XMLElement* child = m_lastChild ? m_lastChild : m_element.FirstChildElement();
            for (int i = 0; child && i < tries; ++i, child = child->NextSiblingElement()) {
                if (ChildKey::HasKey(*child, m_typed) && std::strcmp(ChildKey{m_typed}(*child), key) == 0)
                    return m_lastChild = child;
            }
        }
        BuildTable();
        XMLElement* found = m_children.Find(key, ChildTable::Hash(key), ChildKey{m_typed});
        if (found)
            m_lastChild = found;
        return found;
    }
    const tinyxml2::XMLAttribute* FindAttribute(const char* name) const
    {
        if (m_lastFoundAttribute) {
            const tinyxml2::XMLAttribute* next = m_lastFoundAttribute->Next();
            for (const tinyxml2::XMLAttribute* attribute : {m_lastFoundAttribute, next}) {
                if (attribute && std::strcmp(attribute->Name(), name) == 0)
                    return m_lastFoundAttribute = attribute;
            }
        }
        const tinyxml2::XMLAttribute* found = m_attributes.Find(name, AttributeTable::Hash(name), AttributeKey{});
        if (found)
            m_lastFoundAttribute = found;
        return found;
    }
    int32_t CountAttributes() const { return int32_t(m_attributes.Count()); }

    // child was appended after every other child.
    void AddChild(XMLElement* child)
    {
        // Until a lookup needs the table it is not kept: it is built from the children then.
        if (m_tableBuilt)
            AddToTable(child);
    }
    // Before child is deleted.
    void RemoveChild(XMLElement* child)
    {
        if (!ChildKey::HasKey(*child, m_typed))
            return;
        if (child == m_lastChild)
            m_lastChild = nullptr;
        BuildTable();
        const char* key = ChildKey{m_typed}(*child);
        const uint64_t hash = ChildTable::Hash(key);
        if (!m_children.Erase(hash, child) || !m_repeatedKeys)
            return;
        // Only documents from elsewhere repeat a key: the next one becomes the value.
        for (XMLElement* next = child->NextSiblingElement(); next; next = next->NextSiblingElement()) {
            if (ChildKey::HasKey(*next, m_typed) && std::strcmp(ChildKey{m_typed}(*next), key) == 0) {
                m_children.Insert(hash, next);
                return;
            }
        }
    }
    // After SetAttribute appended the attribute name to element.
    void AddAttribute(const XMLElement& element, const char* name)
    {
        // The new attribute follows the last one known; looking it up would scan them all.
        const tinyxml2::XMLAttribute* added = nullptr;
        if (m_lastAttributeKnown)
            added = m_lastAttribute ? m_lastAttribute->Next() : element.FirstAttribute();
        if (!added || std::strcmp(added->Name(), name) != 0)
            added = element.FindAttribute(name);
        if (!added)
            return;
        m_attributes.Insert(AttributeTable::Hash(added->Name()), added);
        m_lastAttribute = added;
        m_lastAttributeKnown = true;
    }
    // Before the attribute is deleted.
    void RemoveAttribute(const char* name)
    {
        const tinyxml2::XMLAttribute* found = FindAttribute(name);
        if (!found)
            return;
        if (found == m_lastAttribute)
            m_lastAttributeKnown = false;
        if (found == m_lastFoundAttribute)
            m_lastFoundAttribute = nullptr;
        m_attributes.Erase(AttributeTable::Hash(name), found);
    }

private:
    static constexpr int kChildrenTriedBeforeTable = 16;

    void BuildTable() const
    {
        if (m_tableBuilt)
            return;
        m_tableBuilt = true;
        size_t children = 0;
        for (XMLElement* child = m_element.FirstChildElement(); child; child = child->NextSiblingElement())
            ++children;
        m_children.Reserve(children);
        for (XMLElement* child = m_element.FirstChildElement(); child; child = child->NextSiblingElement())
            AddToTable(child);
    }
    void AddToTable(XMLElement* child) const
    {
        if (!ChildKey::HasKey(*child, m_typed))
            return;
        const char* key = ChildKey{m_typed}(*child);
        const uint64_t hash = ChildTable::Hash(key);
        if (m_children.Find(key, hash, ChildKey{m_typed})) {
            m_repeatedKeys = true; // the first one stays the value
            return;
        }
        m_children.Insert(hash, child);
    }

    // A child's key: its tag, or in mode 2 its "name" attribute (a child without one has none).
    struct ChildKey
    {
        bool typed;
        const char* operator()(const XMLElement& child) const
        {
            if (!typed)
                return child.Name();
            const char* name = child.Attribute("name");
            return name ? name : "";
        }
        static bool HasKey(const XMLElement& child, bool typed) { return !typed || child.Attribute("name"); }
    };
    struct AttributeKey
    {
        const char* operator()(const tinyxml2::XMLAttribute& attribute) const { return attribute.Name(); }
    };
    using ChildTable = CoreUtilities::TNodeTable<XMLElement>;
    using AttributeTable = CoreUtilities::TNodeTable<const tinyxml2::XMLAttribute>;

    XMLElement& m_element;
    bool m_typed;
    mutable bool m_repeatedKeys = false;
    mutable bool m_tableBuilt = false;
    mutable ChildTable m_children;
    AttributeTable m_attributes;
    const tinyxml2::XMLAttribute* m_lastAttribute = nullptr;
    bool m_lastAttributeKnown = true;
    mutable XMLElement* m_lastChild = nullptr;
    mutable const tinyxml2::XMLAttribute* m_lastFoundAttribute = nullptr;
};

namespace {

// Small nested objects are read with a few lookups: scanning them costs less than an index.
constexpr int32_t kLookupsBeforeIndex = 8;

} // namespace

CXmlBaseDataObject::CXmlBaseDataObject(tinyxml2::XMLElement* element, int32_t mode,
                                       const Containers::IConstNamedAttributes* context, bool incremental)
    : m_element(element), m_mode(mode), m_context(context), m_incremental(incremental)
{
    StartAppendOrder();
}

void CXmlBaseDataObject::StartAppendOrder()
{
    // Mode 0 keeps values in attributes as well: it always looks keys up.
    m_risingBytes = m_mode != kAttributeMode && m_element && !m_element->FirstChildElement();
    m_risingLength = m_risingBytes;
    m_lastKey = nullptr;
}

bool CXmlBaseDataObject::IsKeyNew(const char* storedKey) const
{
    if (!m_lastKey)
        return m_risingBytes;
    if (m_risingBytes && std::strcmp(storedKey, m_lastKey) > 0)
        return true;
    if (!m_risingLength)
        return false;
    const size_t length = std::strlen(storedKey);
    const size_t lastLength = std::strlen(m_lastKey);
    return length != lastLength ? length > lastLength : std::strcmp(storedKey, m_lastKey) > 0;
}

void CXmlBaseDataObject::NoteAppended(const char* storedKey)
{
    if (!m_risingBytes && !m_risingLength)
        return;
    if (m_lastKey) {
        const int order = std::strcmp(storedKey, m_lastKey);
        const size_t length = std::strlen(storedKey);
        const size_t lastLength = std::strlen(m_lastKey);
        m_risingBytes = m_risingBytes && order > 0;
        m_risingLength = m_risingLength && (length != lastLength ? length > lastLength : order > 0);
    }
    m_lastKey = storedKey;
}

void CXmlBaseDataObject::RemoveBeforeWriting(const char* name, const char* storedKey)
{
    if (!IsKeyNew(storedKey))
        Remove(name);
}

CXmlBaseDataObject::~CXmlBaseDataObject() = default;

void CXmlBaseDataObject::SetElement(tinyxml2::XMLElement* element)
{
    m_element = element;
    m_index.reset();
    m_lookups = 0;
    StartAppendOrder();
}

void CXmlBaseDataObject::SetContext(const Containers::IConstNamedAttributes* context)
{
    m_context = context;
}

CXmlBaseDataObject::CKeyIndex* CXmlBaseDataObject::UseIndex() const
{
    if (!m_index && m_element && ++m_lookups > kLookupsBeforeIndex)
        m_index = std::make_unique<CKeyIndex>(*m_element, m_mode);
    return m_index.get();
}

XMLElement* CXmlBaseDataObject::FindChild(const char* name) const
{
    if (!m_element || !name)
        return nullptr;
    if (m_mode == kTypedElementMode) {
        if (const CKeyIndex* index = UseIndex())
            return index->FindChild(name);
        for (XMLElement* child = m_element->FirstChildElement(); child; child = child->NextSiblingElement()) {
            const char* childName = child->Attribute("name");
            if (childName && std::strcmp(childName, name) == 0)
                return child;
        }
        return nullptr;
    }
    const CXmlName tag(name);
    if (const CKeyIndex* index = UseIndex())
        return index->FindChild(tag.Get());
    return m_element->FirstChildElement(tag.Get());
}

const tinyxml2::XMLAttribute* CXmlBaseDataObject::FindAttribute(const char* xmlName) const
{
    if (const CKeyIndex* index = UseIndex())
        return index->FindAttribute(xmlName);
    return m_element->FindAttribute(xmlName);
}

int32_t CXmlBaseDataObject::CountAttributes() const
{
    if (const CKeyIndex* index = UseIndex())
        return index->CountAttributes();
    int32_t count = 0;
    for (const tinyxml2::XMLAttribute* a = m_element->FirstAttribute(); a; a = a->Next())
        ++count;
    return count;
}

const char* CXmlBaseDataObject::FindText(const char* name) const
{
    if (!m_element || !name)
        return nullptr;
    if (m_mode == kAttributeMode) {
        if (const tinyxml2::XMLAttribute* attribute = FindAttribute(CXmlName(name).Get()))
            return attribute->Value();
    }
    const XMLElement* child = FindChild(name);
    if (!child || !child->FirstChild() || !child->FirstChild()->ToText())
        return nullptr;
    return child->FirstChild()->Value();
}

const char* CXmlBaseDataObject::GetElementName() const
{
    const char* name = m_element ? m_element->Name() : nullptr;
    return name ? name : "";
}

bool CXmlBaseDataObject::HasValue(const char* name) const
{
    if (!m_element || !name)
        return false;
    if (m_mode == kAttributeMode && FindAttribute(CXmlName(name).Get()))
        return true;
    return FindChild(name) != nullptr;
}

bool CXmlBaseDataObject::Remove(const char* name)
{
    if (!m_element || !name)
        return false;
    if (m_mode == kAttributeMode) {
        const CXmlName xmlName(name);
        if (FindAttribute(xmlName.Get())) {
            if (m_index)
                m_index->RemoveAttribute(xmlName.Get());
            m_element->DeleteAttribute(xmlName.Get());
            NodesDeleted();
        }
    }
    if (XMLElement* child = FindChild(name)) {
        if (m_index)
            m_index->RemoveChild(child);
        m_element->DeleteChild(child);
        NodesDeleted();
        m_risingBytes = m_risingLength = false; // the last key may be gone
        m_lastKey = nullptr;
    }
    return true;
}

void CXmlBaseDataObject::NodesDeleted()
{
    if (!m_strings)
        return;
    // Attributes keep heap strings, so a root without children holds no copy: start afresh.
    if (m_element->Parent() == m_element->GetDocument() && !m_element->FirstChild())
        m_strings->Reset();
    else
        m_strings->StopServing();
}

void CXmlBaseDataObject::Clear()
{
    if (!m_element)
        return;
    m_index.reset();
    m_lookups = 0;
    if (m_mode == kAttributeMode) {
        while (const tinyxml2::XMLAttribute* attribute = m_element->FirstAttribute())
            m_element->DeleteAttribute(attribute->Name());
    }
    m_element->DeleteChildren();
    NodesDeleted();
    StartAppendOrder();
}

XMLElement* CXmlBaseDataObject::AppendChild(const char* name, const char* tag)
{
    // Typed tags are literals, which outlive every document.
    const char* shared = m_mode == kTypedElementMode ? tag : ArenaCopy(m_strings, tag);
    XMLElement* child = m_element->GetDocument()->NewElement(shared ? "" : tag);
    if (shared)
        child->SetName(shared, true);
    if (m_mode == kTypedElementMode)
        child->SetAttribute("name", name);
    m_element->InsertEndChild(child);
    if (m_index)
        m_index->AddChild(child);
    NoteAppended(m_mode == kTypedElementMode ? child->Attribute("name") : child->Name());
    return child;
}

bool CXmlBaseDataObject::IsIncremental() const
{
    return m_incremental;
}

const Containers::IConstNamedAttributes* CXmlBaseDataObject::GetContext() const
{
    return m_context;
}

bool CXmlBaseDataObject::ReadObject(const char* name, IDeSerialize& target)
{
    XMLElement* child = FindChild(name);
    if (!child)
        return false;
    CXmlBaseDataObject nested(child, m_mode, m_context, m_incremental);
    nested.m_strings = m_strings;
    return target.DeSerializeFrom(nested);
}

bool CXmlBaseDataObject::ReadData(const char* name, void** data, size_t* size)
{
    if (!data || !size || !HasValue(name))
        return false;
    const char* text = FindText(name);
    if (!text || !*text) {
        *data = nullptr;
        *size = 0;
        return true;
    }
    // Text that is not base64 is not a data block: report it instead of an empty success.
    if (!IsBase64Data(text, std::strlen(text)))
        return false;
    try {
        *data = Base64DecodeData(text, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CXmlBaseDataObject::ReadData(const char* name, void** data, int* size)
{
    size_t wide = 0;
    if (!size || !ReadData(name, data, &wide))
        return false;
    *size = static_cast<int>(wide);
    return true;
}

bool CXmlBaseDataObject::ReadString(const char* name, char** text)
{
    if (!text || !HasValue(name))
        return false;
    const char* found = FindText(name);
    *text = CopyText(found ? found : "");
    return true;
}

bool CXmlBaseDataObject::ReadDataBuffer(const char* name, void* buffer, size_t* size)
{
    if (!size || !HasValue(name))
        return false;
    const char* text = FindText(name);
    if (!text || !*text) {
        *size = 0;
        return true;
    }
    const size_t length = std::strlen(text);
    if (!IsBase64Data(text, length))
        return false;
    const size_t decoded = Base64DecodedLength(text, length);
    if (!buffer) {
        *size = decoded;
        return true;
    }
    if (*size < decoded) {
        *size = decoded;
        return false;
    }
    *size = Base64DecodeDataInto(buffer, text);
    return true;
}

bool CXmlBaseDataObject::ReadDouble(const char* name, double* value)
{
    return StoreNumber(FindText(name), value, ExtractNumber<double>);
}

bool CXmlBaseDataObject::ReadFloat(const char* name, float* value)
{
    return StoreNumber(FindText(name), value, ExtractNumber<float>);
}

bool CXmlBaseDataObject::ReadInt64(const char* name, int64_t* value)
{
    return StoreNumber(FindText(name), value, ExtractNumber<int64_t>);
}

bool CXmlBaseDataObject::ReadInt(const char* name, int32_t* value)
{
    return StoreNumber(FindText(name), value, ExtractNumber<int32_t>);
}

bool CXmlBaseDataObject::ReadBool(const char* name, bool* value)
{
    return StoreNumber(FindText(name), value, ExtractNumber<bool>);
}

bool CXmlBaseDataObject::WriteText(const char* name, const char* typedTag, const char* text)
{
    if (!m_element || !name)
        return false;
    const bool canNest = CanHoldChildElement(m_element);
    if (m_mode != kAttributeMode && !canNest)
        return false;
    const CXmlName xmlName(name);
    RemoveBeforeWriting(name, m_mode == kTypedElementMode ? name : xmlName.Get());
    if (!text)
        text = "";
    if (m_mode == kAttributeMode && CountAttributes() < kMaxAttributes) {
        m_element->SetAttribute(xmlName.Get(), text);
        if (m_index)
            m_index->AddAttribute(*m_element, xmlName.Get());
        return true;
    }
    if (!canNest)
        return false;
    XMLElement* child = AppendChild(name, m_mode == kTypedElementMode ? typedTag : xmlName.Get());
    // An empty text gets no text node: "<key/>" parses back to the same tree.
    if (*text) {
        const char* shared = ArenaCopy(m_strings, text);
        tinyxml2::XMLText* node = m_element->GetDocument()->NewText(shared ? "" : text);
        if (shared)
            node->SetValue(shared, true);
        child->InsertEndChild(node);
    }
    return true;
}

bool CXmlBaseDataObject::WriteObject(const char* name, const ISerialize& object)
{
    if (!m_element || !name || !CanHoldChildElement(m_element))
        return false;
    XMLElement* child = nullptr;
    try {
        const CXmlName xmlName(name);
        RemoveBeforeWriting(name, m_mode == kTypedElementMode ? name : xmlName.Get());
        child = AppendChild(name, m_mode == kTypedElementMode ? "OBJECT" : xmlName.Get());
    } catch (const std::bad_alloc&) {
        return false;
    }
    CXmlBaseDataObject nested(child, m_mode, m_context, m_incremental);
    nested.m_strings = m_strings;
    return object.SerializeTo(nested);
}

bool CXmlBaseDataObject::WriteData(const char* name, const void* data, size_t size)
{
    try {
        std::unique_ptr<char[]> text(Base64EncodeData(data, size));
        return WriteText(name, "DATA", text.get());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CXmlBaseDataObject::WriteString(const char* name, const char* text)
{
    try {
        return WriteText(name, "STRING", text);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CXmlBaseDataObject::WriteDouble(const char* name, const double& value)
{
    const CNumberText text(value, 20);
    return text.Get() && WriteText(name, "DOUBLE", text.Get());
}

bool CXmlBaseDataObject::WriteFloat(const char* name, const float& value)
{
    const CNumberText text(static_cast<double>(value), 11);
    return text.Get() && WriteText(name, "FLOAT", text.Get());
}

bool CXmlBaseDataObject::WriteInt64(const char* name, const int64_t& value)
{
    const CNumberText text(value);
    return text.Get() && WriteText(name, "INTEGER64", text.Get());
}

bool CXmlBaseDataObject::WriteInt(const char* name, const int32_t& value)
{
    const CNumberText text(value);
    return text.Get() && WriteText(name, "INTEGER", text.Get());
}

bool CXmlBaseDataObject::WriteBool(const char* name, const bool& value)
{
    return WriteText(name, "BOOL", value ? "1" : "0");
}

CXmlDocHolder::CXmlDocHolder()
    : m_strings(std::make_unique<CXmlStringArena>()), m_document(std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE))
{
}

CXmlDocHolder::~CXmlDocHolder() = default;

CXmlDataObject::CXmlDataObject(const char* rootName, int32_t mode, bool incremental)
    : CXmlBaseDataObject(nullptr, mode, nullptr, incremental)
{
    tinyxml2::XMLDocument& document = GetDocument();
    document.InsertEndChild(document.NewDeclaration());
    XMLElement* root = document.NewElement(CXmlName(rootName ? rootName : "Root").Get());
    document.InsertEndChild(root);
    SetElement(root);
    SetStrings(GetStrings());
}

CXmlDataObject::CXmlDataObject(const CXmlDataObject& other)
    : CXmlDocHolder(), CXmlBaseDataObject(nullptr, other.GetMode(), other.GetContext(), other.IsIncremental())
{
    SetStrings(GetStrings());
    char* text = nullptr;
    if (other.ToString(&text)) {
        std::unique_ptr<char[]> owned(text);
        ParseText(owned.get(), SIZE_MAX);
    }
}

namespace {

std::atomic<size_t> g_maxLoadSize{CXmlDataObject::kDefaultMaxLoadSize};

} // namespace

void CXmlDataObject::SetMaxLoadSize(size_t bytes)
{
    g_maxLoadSize.store(bytes, std::memory_order_relaxed);
}

size_t CXmlDataObject::GetMaxLoadSize()
{
    return g_maxLoadSize.load(std::memory_order_relaxed);
}

bool CXmlDataObject::LoadFile(const char* fileName)
{
    tinyxml2::XMLDocument& document = GetDocument();
    document.Clear();
    GetStrings()->Reset();
    SetElement(nullptr);
    if (!fileName)
        return false;
    std::string content;
    try {
        if (!ReadBoundedFile(fileName, GetMaxLoadSize(), content))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return Parse(content.data(), content.size());
}

bool CXmlDataObject::Parse(const char* text, size_t length)
{
    const size_t limit = GetMaxLoadSize();
    // The NUL is looked for no further than one byte past the bound: a text without one ends
    // wherever its buffer does.
    if (text && length == SIZE_MAX)
        length = strnlen(text, limit < SIZE_MAX ? limit + 1 : limit);
    if (text && length > limit) {
        GetDocument().Clear();
        GetStrings()->Reset();
        SetElement(nullptr);
        return false;
    }
    return ParseText(text, length);
}

bool CXmlDataObject::ParseText(const char* text, size_t length)
{
    tinyxml2::XMLDocument& document = GetDocument();
    document.Clear();
    GetStrings()->Reset();
    SetElement(nullptr);
    if (!text)
        return false;
    tinyxml2::XMLError result = tinyxml2::XML_ERROR_PARSING;
    try {
        result = document.Parse(text, length);
    } catch (const std::bad_alloc&) {
        document.Clear();
    }
    if (result != tinyxml2::XML_SUCCESS) {
        document.Clear();
        return false;
    }
    SetElement(document.FirstChildElement());
    return GetElement() != nullptr;
}

bool CXmlDataObject::SaveFile(const char* fileName, const CoreUtilities::CWritePlaces& places) const
{
    // Without a root (a failed load) there is nothing to save: keep the file as it is rather
    // than replace it with an empty one.
    if (!fileName || !*fileName || !GetElement())
        return false;
    try {
        CoreUtilities::CReplacingFile file(fileName, places);
        FILE* stream = file.Open();
        if (!stream)
            return false;
        // A file LoadFile would refuse is not written: the previous one stays.
        CPrinter printer(stream, false);
        printer.SetLimit(GetMaxLoadSize());
        GetDocument().Print(&printer);
        return !printer.Overflowed() && file.Commit();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

size_t CXmlDataObject::GetTextLength(bool indented) const
{
    CPrinter printer(nullptr, !indented);
    printer.CountOnly();
    GetDocument().Print(&printer);
    return printer.GetWritten();
}

bool CXmlDataObject::ToString(char** text) const
{
    if (!text)
        return false;
    try {
        CPrinter printer(nullptr, true);
        GetDocument().Print(&printer);
        const size_t size = size_t(printer.CStrSize());
        char* copy = new char[size > 0 ? size : 1];
        if (size > 0)
            std::memcpy(copy, printer.CStr(), size);
        else
            copy[0] = '\0';
        *text = copy;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace Orlo::Serialization
