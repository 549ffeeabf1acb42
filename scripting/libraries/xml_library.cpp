#include "scripting/libraries/xml_library.h"

#include "core/bounded_file.h"
#include "core/replacing_file.h"
#include "core/xml_data_object.h"
#include "scripting/libraries/file_access.h"
#include "scripting/libraries/script_memory.h"

#include <scriptarray.h>
#include <scriptdictionary.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <tinyxml2.h>

namespace Orlo::AngelScriptEngine {

namespace {

enum EXmlNodeType
{
    kXmlElement = 0,
    kXmlComment = 1,
    kXmlText = 2,
};

// Deeper trees are not written: their text would be refused by readers anyway.
constexpr int kMaxWriteDepth = 100;

struct SXmlNode
{
    int type = kXmlElement;
    std::string name;
    CScriptDictionary* attributes = nullptr;
    CScriptArray* childNodes = nullptr;
    int refCount = 1;
    SXmlNode* nextToDestroy = nullptr;
};

void NodeAddRef(SXmlNode* node)
{
    ++node->refCount;
}

// The nodes whose last reference went while another node was being destroyed, on this thread.
thread_local SXmlNode* t_nodesToDestroy = nullptr;
thread_local bool t_destroyingNodes = false;

void DestroyNode(SXmlNode* node)
{
    if (node->attributes != nullptr)
        node->attributes->Release();
    if (node->childNodes != nullptr)
        node->childNodes->Release();
    ReleaseScriptString(node->name);
    node->~SXmlNode();
    FreeScriptMemory(node);
}

// A node's children go with it: a script's chain of a hundred thousand nested nodes went as deep
// on the stack and overflowed it. Children wait in a list for the outermost release instead.
void NodeRelease(SXmlNode* node)
{
    if (--node->refCount != 0)
        return;
    if (t_destroyingNodes) {
        node->nextToDestroy = t_nodesToDestroy;
        t_nodesToDestroy = node;
        return;
    }
    t_destroyingNodes = true;
    for (SXmlNode* next = node; next != nullptr; next = t_nodesToDestroy) {
        t_nodesToDestroy = next->nextToDestroy;
        DestroyNode(next);
    }
    t_destroyingNodes = false;
}

// Nodes are the scripts' memory: charged to the run, null (the run aborted) when refused.
SXmlNode* CreateNode(asIScriptEngine* engine)
{
    void* memory = AllocateScriptMemory(sizeof(SXmlNode));
    if (memory == nullptr)
        return nullptr;
    auto* node = new (memory) SXmlNode();
    node->attributes = CScriptDictionary::Create(engine);
    node->childNodes = CScriptArray::Create(engine->GetTypeInfoByDecl("array<XmlNode@>"));
    if (node->attributes == nullptr || node->childNodes == nullptr) {
        NodeRelease(node);
        return nullptr;
    }
    return node;
}

CScriptDictionary* GetAttributes(SXmlNode* node)
{
    node->attributes->AddRef();
    return node->attributes;
}

CScriptArray* GetChildNodes(SXmlNode* node)
{
    node->childNodes->AddRef();
    return node->childNodes;
}

// The factory needs the engine, so it is a generic function in both forms.
void Factory(asIScriptGeneric* generic)
{
    SXmlNode* node = nullptr;
    try {
        node = CreateNode(generic->GetEngine());
    } catch (...) {
        RaiseApplicationException();
    }
    *static_cast<SXmlNode**>(generic->GetAddressOfReturnLocation()) = node;
}

// Reading

// Null when the budget refused a part: nothing read is kept.
SXmlNode* ReadNode(asIScriptEngine* engine, int stringTypeId, const tinyxml2::XMLNode& source)
{
    // Each node a step of the skin's clock (past it the run is aborted and nothing is made).
    if (!asCheckWork(1))
        return nullptr;
    SXmlNode* node = CreateNode(engine);
    if (node == nullptr)
        return nullptr;
    const char* name = source.Value() != nullptr ? source.Value() : "";
    if (!ReserveScriptText(node->name, std::strlen(name))) {
        NodeRelease(node);
        return nullptr;
    }
    node->name = name;
    if (source.ToComment() != nullptr) {
        node->type = kXmlComment;
    } else if (source.ToText() != nullptr) {
        node->type = kXmlText;
    } else if (const tinyxml2::XMLElement* element = source.ToElement()) {
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
            std::string value = a->Value();
            node->attributes->Set(a->Name(), &value, stringTypeId);
            ReleaseScriptString(value);
            if (IsScriptMemoryRefused()) {
                NodeRelease(node);
                return nullptr;
            }
        }
        for (const tinyxml2::XMLNode* child = element->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            SXmlNode* read = ReadNode(engine, stringTypeId, *child);
            if (read != nullptr) {
                node->childNodes->InsertLast(&read);
                NodeRelease(read);
            }
            if (read == nullptr || IsScriptMemoryRefused()) {
                NodeRelease(node);
                return nullptr;
            }
        }
    }
    return node;
}

// What a parsed document of text takes while it lives: the parser's copy of the text and, at
// most, an element and a text node for every '<' and an attribute for every '='.
size_t DocumentBytes(const char* text, size_t length)
{
    const char* end = text + length;
    const auto tags = static_cast<size_t>(std::count(text, end, '<'));
    const auto attributes = static_cast<size_t>(std::count(text, end, '='));
    return length + 1 + tags * (sizeof(tinyxml2::XMLElement) + sizeof(tinyxml2::XMLText)) +
           attributes * sizeof(tinyxml2::XMLAttribute);
}

// The parser compares each attribute's name with those before it in its element: a document
// with an element of more attributes than this is not parsed (a hundred thousand took half a
// minute), so that parsing stays linear in the text.
constexpr size_t kMaxAttributesPerElement = 1024;

// The most attributes one start tag of text may hold: its '=' outside quoted values. Comments,
// CDATA sections, processing instructions, declarations and end tags hold none.
size_t MostAttributesInATag(const char* text, size_t length)
{
    const char* const end = text + length;
    const auto startsWith = [end](const char* p, const char* prefix) {
        const size_t size = std::strlen(prefix);
        return static_cast<size_t>(end - p) >= size && std::memcmp(p, prefix, size) == 0;
    };
    const auto past = [end](const char* p, const char* close) {
        const char* found = std::search(p, end, close, close + std::strlen(close));
        return found == end ? end : found + std::strlen(close);
    };
    size_t most = 0;
    for (const char* p = std::find(text, end, '<'); p != end; p = std::find(p, end, '<')) {
        ++p;
        if (startsWith(p, "!--")) {
            p = past(p + 3, "-->");
        } else if (startsWith(p, "![CDATA[")) {
            p = past(p + 8, "]]>");
        } else if (startsWith(p, "?")) {
            p = past(p + 1, "?>");
        } else if (startsWith(p, "!") || startsWith(p, "/")) {
            p = std::find(p, end, '>');
        } else {
            size_t count = 0;
            char quote = 0;
            for (; p != end && (quote != 0 || *p != '>'); ++p) {
                if (quote != 0) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '=') {
                    ++count;
                }
            }
            most = std::max(most, count);
        }
    }
    return most;
}

SXmlNode* ReadDocument(asIScriptEngine* engine, const tinyxml2::XMLDocument& document)
{
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr)
        return nullptr;
    return ReadNode(engine, engine->GetTypeIdByDecl("string"), *root);
}

SXmlNode* Parse(const std::string& text)
{
    asIScriptContext* context = asGetActiveContext();
    if (context == nullptr)
        return nullptr;
    CTemporaryScriptCharge parsing;
    if (MostAttributesInATag(text.c_str(), text.size()) > kMaxAttributesPerElement ||
        !parsing.Take(DocumentBytes(text.c_str(), text.size())))
        return nullptr;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    return ReadDocument(context->GetEngine(), document);
}

SXmlNode* ParseFile(const std::string& path)
{
    asIScriptContext* context = asGetActiveContext();
    System::CGatedPath reached;
    if (context == nullptr || !ReachScriptFile(path, System::EFileAccess::kRead, reached))
        return nullptr;
    // Only a regular file within the XML files' bound is read: a FIFO or a device would block or
    // never end.
    std::string text;
    try {
        if (!CoreUtilities::ReadBoundedFile(reached.GetPath(),
                                            Serialization::CXmlDataObject::GetMaxLoadSize(), text))
            return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The file's text lives with the document.
    CTemporaryScriptCharge parsing;
    if (MostAttributesInATag(text.data(), text.size()) > kMaxAttributesPerElement ||
        !parsing.Take(text.size() + DocumentBytes(text.data(), text.size())))
        return nullptr;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    return ReadDocument(context->GetEngine(), document);
}

// Writing

bool IsNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsXmlName(const std::string& name)
{
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin() + 1, name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return IsNameStart(u) || (u >= '0' && u <= '9') || u == '-' || u == '.';
    });
}

// The bytes a printer writes for text: each character a reference may replace counts as the
// longest reference.
size_t PrintedBytes(const std::string& text)
{
    const auto escaped = static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
    }));
    return text.size() + 5 * escaped;
}

// Prints a tree part by part, as the printer prints a document of it (the document's element
// looks its attributes up one by one, and the parser would again: a hundred thousand took a
// minute). What a document of it would hold, and three times what it prints (the printer's
// buffer, which grows by doubling, and the text taken from it), is charged to the run as each
// part is printed.
class CTreeWriter
{
public:
    CTreeWriter(asIScriptEngine* engine, tinyxml2::XMLPrinter& printer, bool sorted, bool compact,
                CTemporaryScriptCharge& charge)
        : m_stringTypeId(engine->GetTypeIdByDecl("string")), m_printer(printer), m_sorted(sorted),
          m_compact(compact), m_charge(charge)
    {
    }

    // False when the type prints nothing; m_failed when the tree cannot be written as readable
    // XML (what was printed then is not to be used).
    bool Write(const SXmlNode& node, int depth)
    {
        // Each node a step of the skin's clock: a node held many times is written each time.
        if (!asCheckWork(1)) {
            m_failed = true;
            return false;
        }
        if (depth > kMaxWriteDepth || !m_path.insert(&node).second) {
            m_failed = true;
            return false;
        }
        const bool printed = WriteOwn(node, depth);
        m_path.erase(&node);
        return printed;
    }

    bool Failed() const { return m_failed; }

private:
    // Room for a part of size bytes in the document that prints as printed bytes.
    bool Charge(size_t size, size_t printed)
    {
        if (m_charge.Take(size + 3 * printed))
            return true;
        m_failed = true;
        return false;
    }

    bool WriteOwn(const SXmlNode& node, int depth)
    {
        switch (node.type) {
        case kXmlComment:
            if (node.name.find("--") != std::string::npos ||
                (!node.name.empty() && node.name.back() == '-')) {
                m_failed = true;
                return false;
            }
            if (!Charge(sizeof(tinyxml2::XMLComment) + node.name.size() + 1, node.name.size() + 8))
                return false;
            m_printer.PushComment(node.name.c_str());
            return true;
        case kXmlText:
            if (!Charge(sizeof(tinyxml2::XMLText) + node.name.size() + 1, PrintedBytes(node.name)))
                return false;
            m_printer.PushText(node.name.c_str());
            return true;
        case kXmlElement:
            break;
        default:
            return false;
        }
        if (!IsXmlName(node.name)) {
            m_failed = true;
            return false;
        }
        // The start and end tags, and the line and indentation of a printout that is not compact.
        if (!Charge(sizeof(tinyxml2::XMLElement) + node.name.size() + 1,
                    2 * node.name.size() + 5 + 2 * static_cast<size_t>(depth) + 2))
            return false;
        m_printer.OpenElement(node.name.c_str(), m_compact);
        if (node.attributes != nullptr && !WriteAttributes(*node.attributes))
            return true;
        if (node.childNodes != nullptr) {
            for (asUINT i = 0; i < node.childNodes->GetSize() && !m_failed; ++i) {
                const auto* child = *static_cast<SXmlNode* const*>(node.childNodes->At(i));
                if (child != nullptr)
                    Write(*child, depth + 1);
            }
        }
        m_printer.CloseElement(m_compact);
        return true;
    }

    bool WriteAttribute(const CScriptDictionary& attributes, const std::string& key)
    {
        if (key.empty())
            return true;
        std::string value;
        const bool found = attributes.Get(key, &value, m_stringTypeId);
        ReleaseScriptString(value);
        if (!found)
            return true;
        if (!IsXmlName(key)) {
            m_failed = true;
            return false;
        }
        if (!Charge(sizeof(tinyxml2::XMLAttribute) + key.size() + value.size() + 2,
                    key.size() + PrintedBytes(value) + 4))
            return false;
        m_printer.PushAttribute(key.c_str(), value.c_str());
        return true;
    }

    bool WriteAttributes(const CScriptDictionary& attributes)
    {
        std::vector<std::string> keys;
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            keys.push_back(it.GetKey());
        if (m_sorted)
            std::sort(keys.begin(), keys.end());
        for (const std::string& key : keys)
            if (!WriteAttribute(attributes, key))
                return false;
        return true;
    }

    int m_stringTypeId;
    tinyxml2::XMLPrinter& m_printer;
    bool m_sorted;
    bool m_compact;
    CTemporaryScriptCharge& m_charge;
    bool m_failed = false;
    std::set<const SXmlNode*> m_path; // the nodes above the one being written
};

// Prints the tree with its declaration; false when it cannot be written or the run's budget
// refused the memory it takes (charged until charge ends, text's included).
bool PrintTree(const SXmlNode& node, bool sorted, bool compact, std::string& text,
               CTemporaryScriptCharge& charge)
{
    asIScriptContext* context = asGetActiveContext();
    // The declaration, and what it prints.
    if (context == nullptr || !charge.Take(sizeof(tinyxml2::XMLDeclaration) + 3 * 64))
        return false;
    tinyxml2::XMLPrinter printer(nullptr, compact);
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    CTreeWriter writer(context->GetEngine(), printer, sorted, compact, charge);
    if (!writer.Write(node, 0) || writer.Failed())
        return false;
    text.assign(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
    return true;
}

bool Write(const SXmlNode& node, void* out, bool sorted)
{
    CTemporaryScriptCharge writing;
    std::string text;
    if (!PrintTree(node, sorted, true, text, writing))
        return false;
    AssignScriptString(out, text);
    return true;
}

bool WriteFile(const SXmlNode& node, const std::string& path, bool sorted)
{
    CTemporaryScriptCharge writing;
    std::string text;
    System::CGatedPath reached;
    // A file XmlParseFile would refuse is not written.
    if (!PrintTree(node, sorted, false, text, writing) ||
        text.size() > Serialization::CXmlDataObject::GetMaxLoadSize() ||
        !ReachScriptFile(path, System::EFileAccess::kWrite, reached))
        return false;
    // The gate's staged file: written there alone, and moved in by the gate.
    return CoreUtilities::ReplaceFileContents(reached.GetPath(), text.data(), text.size(),
                                              CoreUtilities::CWritePlaces().AddFile(reached.GetPath())) &&
           reached.Commit();
}

} // namespace

void RegisterXmlLibrary(asIScriptEngine* engine)
{
    engine->RegisterEnum("XmlNodeType");
    engine->RegisterEnumValue("XmlNodeType", "kXmlElement", kXmlElement);
    engine->RegisterEnumValue("XmlNodeType", "kXmlComment", kXmlComment);
    engine->RegisterEnumValue("XmlNodeType", "kXmlText", kXmlText);
    engine->RegisterObjectType("XmlNode", sizeof(SXmlNode), asOBJ_REF);
    engine->RegisterObjectBehaviour("XmlNode", asBEHAVE_FACTORY, "XmlNode@ f()", asFUNCTION(Factory),
                                    asCALL_GENERIC);
    RegisterBehaviour(engine, "XmlNode", asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(NodeAddRef));
    RegisterBehaviour(engine, "XmlNode", asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(NodeRelease));
    engine->RegisterObjectProperty("XmlNode", "XmlNodeType type", asOFFSET(SXmlNode, type));
    engine->RegisterObjectProperty("XmlNode", "string name", asOFFSET(SXmlNode, name));
    // The node's own dictionary and array, read and changed in place.
    RegisterMethod(engine, "XmlNode", "dictionary@ get_attributes() property",
                   ORLO_SCRIPT_OBJ_FIRST(GetAttributes));
    RegisterMethod(engine, "XmlNode", "array<XmlNode@>@ get_childNodes() property",
                   ORLO_SCRIPT_OBJ_FIRST(GetChildNodes));
    RegisterGlobal(engine, "XmlNode@ XmlParseFile(const string& file)", ORLO_SCRIPT_FN(ParseFile));
    RegisterGlobal(engine, "XmlNode@ XmlParse(const string& str)", ORLO_SCRIPT_FN(Parse));
    RegisterGlobal(engine,
                   "bool XmlWriteFile(const XmlNode& in xml,const string& file,bool sortAttributes=false)",
                   ORLO_SCRIPT_FN(WriteFile));
    RegisterGlobal(engine, "bool XmlWrite(const XmlNode& in xml,string& out str,bool sortAttributes=false)",
                   ORLO_SCRIPT_FN(Write));
}

} // namespace Orlo::AngelScriptEngine
