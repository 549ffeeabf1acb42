/*
 * Records element trees as templates and replays them as start and end calls on a handler. During
 * recording, BeginTemplate puts a root into the map and onto the m_open stack, StartElement hangs
 * a node under the stack's back and pushes it, and EndElement and EndTemplate pop. During replay,
 * Instantiate merges the parameters, and repeated Run calls walk the tree, keeping the place
 * reached in a chain of paused instances. The map owns the trees while m_open and the instances
 * only point into them, so a tree must stay alive while either refers to it.
 */
#include "appengine/skin/template_parser.h"

#include <cassert>
#include <utility>

#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/named_record.h"
#include "core/message_log.h"
#include "core/named_attributes_serializer.h"

namespace Orlo::AppEngine {

namespace {

constexpr int kError = 0;
constexpr int kWarning = 1;

void Log(Core::IMessageLog* log, int kind, const Core::CCharString& text)
{
    if (log != nullptr)
        log->Log(kind, text.GetString(), 0);
}

} // namespace

// CTemplateNode

CTemplateNode::CTemplateNode(const char* name, const Containers::IConstNamedAttributes* attributes,
                             bool contentNode)
    : m_name(name), m_contentNode(contentNode)
{
    if (attributes != nullptr)
        m_attributes.CopyFrom(*attributes);
}

CTemplateNode::CTemplateNode(const CTemplateNode& other)
    : m_name(other.m_name), m_attributes(other.m_attributes), m_contentNode(other.m_contentNode)
{
    m_children.reserve(other.m_children.size());
    for (const auto& child : other.m_children)
        m_children.push_back(std::make_unique<CTemplateNode>(*child));
}

CTemplateNode::~CTemplateNode() = default;

std::unique_ptr<CParsedTemplateNodeInstance>
CTemplateNode::CreateInstance(const Containers::IConstNamedAttributes& parameters,
                              IParserElementHandler* handler) const
{
    if (m_contentNode)
        return std::make_unique<CParsedTemplateContentNodeInstance>(this, handler);
    auto instance = std::make_unique<CParsedTemplateNodeInstance>(this, handler);
    // Run sends the start, the children and the end at once. The instance is kept only when a
    // content node below stopped it, because it then holds the place to resume from.
    if (instance->Run(parameters))
        return nullptr;
    return instance;
}

CTemplateNode* CTemplateNode::AddChild(std::unique_ptr<CTemplateNode> child)
{
    // Nodes are held by pointer, so the address returned stays valid when the vector grows; m_open
    // relies on that.
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

bool CTemplateNode::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool result = stream.WriteString("name", m_name.GetString());
    // The call stands left of the &&, so the field is written even when an earlier write failed.
    result = stream.WriteBool("contentNode", m_contentNode) && result;
    result =
        stream.WriteObject("attributes", Serialization::CNamedAttributesSerializer(&m_attributes)) && result;
    result = stream.WriteInt("childrenCount", GetChildCount()) && result;
    Core::CCharString key;
    for (int i = 0; i < GetChildCount(); ++i) {
        key.Format("child%d", i);
        stream.WriteObject(key.GetString(), *m_children[i]);
    }
    return result;
}

bool CTemplateNode::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    char* name = nullptr;
    bool result = stream.ReadString("name", &name);
    if (name != nullptr)
        m_name.Adopt(name);
    result = stream.ReadBool("contentNode", &m_contentNode) && result;
    Serialization::CNamedAttributesDeSerializer attributes(&m_attributes);
    result = stream.ReadObject("attributes", attributes) && result;
    int32_t count = 0;
    result = stream.ReadInt("childrenCount", &count) && result;
    if (!result || count <= 0)
        return result;
    Core::CCharString key;
    for (int i = 0; i < count; ++i) {
        key.Format("child%d", i);
        auto child = std::make_unique<CTemplateNode>("", nullptr, false);
        // An unreadable child is left out and makes the result false, but the ones after it are
        // still read, so the node may end up with fewer children than the count says.
        if (stream.ReadObject(key.GetString(), *child))
            m_children.push_back(std::move(child));
        else
            result = false;
    }
    return result;
}

// CTemplateRootNode

CTemplateRootNode::CTemplateRootNode(const char* id, const Containers::IConstNamedAttributes* attributes)
    : CTemplateNode(id, attributes, false)
{
    // The id lives on as the node's name. Left among the defaults, it would fill "$id$" in the
    // body whenever an instance gave no id of its own.
    m_attributes.Remove("id");
}

CTemplateRootNode::CTemplateRootNode(const CTemplateRootNode& other) : CTemplateNode(other), IParsedTemplate()
{
    // A source filled by DeSerializeFrom got its attributes after the removal in the constructor
    // above, so the copy removes the id again.
    m_attributes.Remove("id");
}

CTemplateRootNode::~CTemplateRootNode()
{
    // An instance keeps a pointer to its template: the parser deletes instances first.
    assert(m_instanceCount == 0);
}

IParsedTemplateInstance* CTemplateRootNode::Instantiate(const Containers::IConstNamedAttributes& attributes,
                                                        IParserElementHandler* handler)
{
    return new CParsedTemplateRootNodeInstance(this, attributes, handler);
}

// Instances

CParsedTemplateNodeInstance::CParsedTemplateNodeInstance(const CTemplateNode* node,
                                                         IParserElementHandler* handler)
    : m_handler(handler), m_node(node)
{
}

CParsedTemplateNodeInstance::~CParsedTemplateNodeInstance() = default;

bool CParsedTemplateNodeInstance::Run(const Containers::IConstNamedAttributes& parameters)
{
    // A resumed node comes through here again, and m_started keeps its start from being sent
    // twice.
    if (!m_started) {
        m_started = true;
        // Expansion works on a copy, so the recorded attributes keep their references for the next
        // replay.
        Containers::CNamedAttributes attributes(m_node->GetAttributes());
        // The cast gives null both for a null handler and for one without a budget; room then
        // starts at INT64_MAX, which leaves the expansion effectively unbounded.
        const auto* budget = dynamic_cast<const IReplayTextBudget*>(m_handler);
        int64_t room = budget ? budget->GetReplayTextRoom() : INT64_MAX;
        ExpandVariablesInAttributes(parameters, attributes, '$', room);
        // A negative room means the expansion ran out. The refusal goes out before StartElement,
        // so the handler already knows of it when the element arrives.
        if (room < 0)
            budget->RefuseReplayText(m_node->GetName());
        if (m_handler != nullptr)
            m_handler->StartElement(m_node->GetName(), attributes);
    }
    if (!RunChildren(parameters))
        return false;
    if (m_handler != nullptr)
        m_handler->EndElement(m_node->GetName());
    return true;
}

// Takes up a paused child first, then goes on from m_next. With children A, content node, B, the
// first call replays A, moves m_next to 2, pauses on the content node and returns false; the
// second finishes the pause, replays B from index 2 and returns true.
bool CParsedTemplateNodeInstance::RunChildren(const Containers::IConstNamedAttributes& parameters)
{
    if (m_paused) {
        if (!m_paused->Run(parameters))
            return false;
        m_paused.reset();
    }
    while (m_next < static_cast<std::size_t>(m_node->GetChildCount())) {
        const CTemplateNode* child = m_node->GetChild(static_cast<int>(m_next++));
        m_paused = child->CreateInstance(parameters, m_handler);
        if (m_paused)
            return false;
    }
    return true;
}

CParsedTemplateRootNodeInstance::CParsedTemplateRootNodeInstance(
    CTemplateRootNode* root, const Containers::IConstNamedAttributes& attributes,
    IParserElementHandler* handler)
    : CParsedTemplateNodeInstance(root, handler), m_root(root), m_parameters(root->GetAttributes())
{
    // The defaults are already in place, so given values replace them: defaults color=red and
    // size=2 with a given size=5 leave color=red and size=5.
    m_parameters.CopyFrom(attributes);
    ++m_root->m_instanceCount;
}

CParsedTemplateRootNodeInstance::~CParsedTemplateRootNodeInstance()
{
    --m_root->m_instanceCount;
}

bool CParsedTemplateRootNodeInstance::Run()
{
    // Calls RunChildren rather than the inherited Run, which would send a start and an end named
    // after the template id.
    return RunChildren(m_parameters);
}

void CParsedTemplateRootNodeInstance::ExpandText(const char* text, char** result) const
{
    Core::CCharString expanded(text);
    const auto* budget = dynamic_cast<const IReplayTextBudget*>(m_handler);
    int64_t room = budget ? budget->GetReplayTextRoom() : INT64_MAX;
    ExpandVariables(m_parameters, expanded, '$', room);
    if (room < 0)
        budget->RefuseReplayText(m_node->GetName());
    *result = expanded.Duplicate();
}

// CTemplatesMap

CTemplateParser::CTemplatesMap::CTemplatesMap() : m_map(16) {}

CTemplateParser::CTemplatesMap::~CTemplatesMap() = default;

IParsedTemplate* CTemplateParser::CTemplatesMap::Find(const char* id)
{
    return FindRoot(id);
}

CTemplateRootNode* CTemplateParser::CTemplatesMap::FindRoot(const char* id)
{
    auto found = m_map.Find(id);
    return found == m_map.end() ? nullptr : found->second.get();
}

IParsedTemplate* CTemplateParser::CTemplatesMap::Remove(const char* id)
{
    auto found = m_map.Find(id);
    if (found == m_map.end())
        return nullptr;
    // Ownership is released before the erase; otherwise erasing the entry would delete the
    // template being handed out.
    CTemplateRootNode* root = found->second.release();
    m_map.Erase(found);
    return root;
}

bool CTemplateParser::CTemplatesMap::Insert(const char* id, std::unique_ptr<CTemplateRootNode> root)
{
    return m_map.Insert(id, std::move(root)).second;
}

void CTemplateParser::CTemplatesMap::Clear()
{
    m_map.Clear();
}

void CTemplateParser::CTemplatesMap::CopyMissingFrom(const CTemplatesMap& other)
{
    for (const auto& [id, root] : other.m_map) {
        if (m_map.Find(id) == m_map.end())
            m_map.Insert(id, std::make_unique<CTemplateRootNode>(*root));
    }
}

bool CTemplateParser::CTemplatesMap::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    if (!stream.WriteInt("itemsCount", static_cast<int32_t>(m_map.size())))
        return false;
    int index = 0;
    for (const auto& [id, root] : m_map) {
        if (!stream.WriteObject(ItemKey(index++).GetString(), CNamedRecordWriter(id, *root)))
            return false;
    }
    return true;
}

bool CTemplateParser::CTemplatesMap::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    int32_t count = 0;
    if (!stream.ReadInt("itemsCount", &count))
        return false;
    for (int index = 0; index < count; ++index) {
        auto root = std::make_unique<CTemplateRootNode>();
        CNamedRecordReader item(*root);
        if (!stream.ReadObject(ItemKey(index).GetString(), item))
            return false;
        // A record without a name is skipped and not treated as a failure, since there would be no
        // id to find it by.
        if (!item.GetName().IsEmpty())
            m_map.Insert(item.GetName().GetString(), std::move(root));
    }
    return true;
}

// CTemplateParser

CTemplateParser::CTemplateParser(const char* templateElement, const char* innerContentElement,
                                 Core::IMessageLog* log)
    : m_log(log), m_templateElement(templateElement), m_innerContentElement(innerContentElement)
{
}

CTemplateParser::~CTemplateParser() = default;

bool CTemplateParser::BeginTemplate(const Containers::IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("id");
    if (id == nullptr) {
        Log(m_log, kError, "id attribute missing in template definition.");
        return false;
    }
    if (AddTemplate(id, attributes))
        return true;
    Core::CCharString text("'");
    text.Append(id);
    text.Append("': template already defined.");
    Log(m_log, kError, text);
    return false;
}

bool CTemplateParser::EndTemplate()
{
    if (!m_open.empty())
        m_open.pop_back();
    m_innerContentSeen = false;
    return true;
}

void CTemplateParser::StartElement(const char* name, const Containers::IConstNamedAttributes& attributes)
{
    // Counted even when nothing is being recorded, because EndElement takes one off for each
    // template end regardless.
    if (!m_templateElement.IsEmpty() && m_templateElement == name)
        ++m_nestedTemplates;
    if (m_open.empty())
        return;
    bool contentNode = false;
    // Inside a nested template the element belongs to that inner one, so it is recorded as an
    // ordinary element.
    if (!m_innerContentElement.IsEmpty() && m_innerContentElement == name && m_nestedTemplates == 0) {
        // With a log, a second content element gets a warning and is recorded as an ordinary
        // element; without one, each occurrence becomes a pause.
        if (!m_innerContentSeen || m_log == nullptr) {
            contentNode = true;
            m_innerContentSeen = true;
        } else {
            Core::CCharString text(m_innerContentElement);
            text.Append(": cannot be used multiple times within a TEMPLATE");
            Log(m_log, kWarning, text);
        }
    }
    CTemplateNode* node =
        m_open.back()->AddChild(std::make_unique<CTemplateNode>(name, &attributes, contentNode));
    m_open.push_back(node);
}

bool CTemplateParser::EndElement(const char* name)
{
    if (!m_open.empty())
        m_open.pop_back();
    if (!m_templateElement.IsEmpty() && m_templateElement == name) {
        --m_nestedTemplates;
        return true;
    }
    return false;
}

bool CTemplateParser::AddTemplate(const char* id, const Containers::IConstNamedAttributes& attributes)
{
    auto root = std::make_unique<CTemplateRootNode>(id, &attributes);
    // Taken before the move empties root; the node itself stays at the same address inside the
    // map.
    CTemplateRootNode* node = root.get();
    if (!m_templates.Insert(id, std::move(root)))
        return false;
    m_open.push_back(node);
    return true;
}

void CTemplateParser::Clear()
{
    m_templates.Clear();
    m_nestedTemplates = 0;
    m_open.clear();
    m_innerContentSeen = false;
}

void CTemplateParser::CopyFrom(const CTemplateParser& other)
{
    Clear();
    m_templates.CopyMissingFrom(other.m_templates);
}

void CTemplateParser::AbortRecording()
{
    if (!m_open.empty()) {
        // The stack's front is the root, whose name is its key in the map.
        const Core::CCharString id(m_open.front()->GetName());
        // The stack is emptied before the tree is deleted, so no pointer into it is left behind.
        m_open.clear();
        std::unique_ptr<IParsedTemplate> dropped(m_templates.Remove(id.GetString()));
    }
    m_nestedTemplates = 0;
    m_innerContentSeen = false;
}

} // namespace Orlo::AppEngine
