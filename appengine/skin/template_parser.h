#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/char_string.h"
#include "core/data_stream.h"
#include "core/named_attributes.h"
#include "core/string_hash.h"

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

// Recorded element trees: TEMPLATE bodies, REPEAT bodies and the content an element handler
// records for later replay. A tree replays as element starts and ends on an element handler (the
// skin parser) and can pause at the template's inner-content node. Everything here belongs to
// the thread of the parser that made it.
namespace Orlo::AppEngine {

// Where parsed and replayed elements go. The attribute set is writable: the parser merges
// definition defaults into it and expands variables in it.
class IParserElementHandler
{
public:
    virtual bool StartElement(const char* name, Containers::INamedAttributes& attributes) = 0;
    virtual bool EndElement(const char* name) = 0;
    virtual ~IParserElementHandler() = default;
};

// A handler that bounds the text replays make (the skin parser offers it beside
// IParserElementHandler): how many bytes the next substitution of parameters may put in, and the
// refusal of the element whose substitution would put in more (it is then skipped).
class IReplayTextBudget
{
public:
    virtual int64_t GetReplayTextRoom() const = 0;
    virtual void RefuseReplayText(const char* name) const = 0;
    virtual ~IReplayTextBudget() = default;
};

class IParsedTemplate;

// One replay of a template. Deleting it ends its share of the template's live-instance count; the
// template must outlive it.
class IParsedTemplateInstance
{
public:
    // Replays until done (true) or paused at the inner-content node (false); the next call
    // resumes after the pause.
    virtual bool Run() = 0;
    // A new[] text (caller frees) with "$name$" references to the instance's parameters expanded.
    virtual void ExpandText(const char* text, char** result) const = 0;
    virtual IParsedTemplate* GetTemplate() = 0;
    virtual ~IParsedTemplateInstance() = default;
};

class IParsedTemplate
{
public:
    // A new instance owned by the caller; the parameters are the template's defaults overridden
    // and extended by the given attributes. handler is borrowed and must outlive the instance.
    virtual IParsedTemplateInstance* Instantiate(const Containers::IConstNamedAttributes& attributes,
                                                 IParserElementHandler* handler) = 0;
    virtual int GetInstanceCount() const = 0;
    virtual ~IParsedTemplate() = default;
};

class IParsedTemplatesMap
{
public:
    // The map keeps ownership.
    virtual IParsedTemplate* Find(const char* id) = 0;
    // Takes the template out of the map; the caller owns it.
    virtual IParsedTemplate* Remove(const char* id) = 0;
    virtual ~IParsedTemplatesMap() = default;
};

class CParsedTemplateNodeInstance;

// One recorded element with its attributes as recorded and its children in document order.
// Record: "name", "contentNode", "attributes", "childrenCount", then "child0"...
class CTemplateNode : public virtual Serialization::ISerializable
{
public:
    CTemplateNode(const char* name, const Containers::IConstNamedAttributes* attributes, bool contentNode);
    // Deep copy.
    CTemplateNode(const CTemplateNode& other);
    CTemplateNode& operator=(const CTemplateNode&) = delete;
    ~CTemplateNode() override;

    // Content node: an instance that only stands for the pause. Otherwise the node is replayed at
    // once; null when it finished, else the instance that holds a pause further down.
    virtual std::unique_ptr<CParsedTemplateNodeInstance>
    CreateInstance(const Containers::IConstNamedAttributes& parameters, IParserElementHandler* handler) const;

    const char* GetName() const { return m_name.GetString(); }
    const Containers::CNamedAttributes& GetAttributes() const { return m_attributes; }
    bool IsContentNode() const { return m_contentNode; }
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    const CTemplateNode* GetChild(int index) const { return m_children[index].get(); }
    CTemplateNode* AddChild(std::unique_ptr<CTemplateNode> child);

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

protected:
    Core::CCharString m_name;
    Containers::CNamedAttributes m_attributes;
    std::vector<std::unique_ptr<CTemplateNode>> m_children;
    bool m_contentNode;
};

// The root of a recorded tree: its name is the template id and its attributes (without "id")
// the default parameters. It produces no element itself.
class CTemplateRootNode final : public CTemplateNode, public IParsedTemplate
{
public:
    CTemplateRootNode(const char* id, const Containers::IConstNamedAttributes* attributes);
    // Empty, for reading.
    CTemplateRootNode() : CTemplateRootNode("", nullptr) {}
    // Deep copy with no live instances.
    CTemplateRootNode(const CTemplateRootNode& other);
    ~CTemplateRootNode() override;

    // IParsedTemplate
    IParsedTemplateInstance* Instantiate(const Containers::IConstNamedAttributes& attributes,
                                         IParserElementHandler* handler) override;
    int GetInstanceCount() const override { return m_instanceCount; }

private:
    friend class CParsedTemplateRootNodeInstance;
    int m_instanceCount = 0;
};

// Replay state of one node: started or not, the next child, the paused child.
class CParsedTemplateNodeInstance
{
public:
    CParsedTemplateNodeInstance(const CTemplateNode* node, IParserElementHandler* handler);
    CParsedTemplateNodeInstance(const CParsedTemplateNodeInstance&) = delete;
    CParsedTemplateNodeInstance& operator=(const CParsedTemplateNodeInstance&) = delete;
    virtual ~CParsedTemplateNodeInstance();
    // True once the node has been replayed completely (its end sent).
    virtual bool Run(const Containers::IConstNamedAttributes& parameters);

protected:
    // Replays the children not yet replayed; false while one of them is paused.
    bool RunChildren(const Containers::IConstNamedAttributes& parameters);

    IParserElementHandler* m_handler;
    const CTemplateNode* m_node;

private:
    std::size_t m_next = 0;
    std::unique_ptr<CParsedTemplateNodeInstance> m_paused;
    bool m_started = false;
};

// The inner-content node: nothing to replay.
class CParsedTemplateContentNodeInstance final : public CParsedTemplateNodeInstance
{
public:
    using CParsedTemplateNodeInstance::CParsedTemplateNodeInstance;
    bool Run(const Containers::IConstNamedAttributes&) override { return true; }
};

class CParsedTemplateRootNodeInstance final : public CParsedTemplateNodeInstance,
                                              public IParsedTemplateInstance
{
public:
    CParsedTemplateRootNodeInstance(CTemplateRootNode* root,
                                    const Containers::IConstNamedAttributes& attributes,
                                    IParserElementHandler* handler);
    ~CParsedTemplateRootNodeInstance() override;

    using CParsedTemplateNodeInstance::Run;

    // IParsedTemplateInstance
    bool Run() override;
    void ExpandText(const char* text, char** result) const override;
    IParsedTemplate* GetTemplate() override { return m_root; }

private:
    CTemplateRootNode* m_root;
    Containers::CNamedAttributes m_parameters;
};

// Recorder of element trees into a map of templates by id. The template element name counts
// nested recorders' elements of the same kind (a TEMPLATE inside a TEMPLATE); the inner-content
// element name marks the pause node (empty: none).
class CTemplateParser
{
public:
    // Record: "itemsCount", then "item0"... each with "name" and "value" (the root node's record).
    // Reading adds the templates whose ids are missing and stops at the first unreadable item.
    class CTemplatesMap final : public IParsedTemplatesMap, public virtual Serialization::ISerializable
    {
    public:
        CTemplatesMap();
        ~CTemplatesMap() override;

        IParsedTemplate* Find(const char* id) override;
        IParsedTemplate* Remove(const char* id) override;

        // False (and the node dropped) when the id exists.
        bool Insert(const char* id, std::unique_ptr<CTemplateRootNode> root);
        CTemplateRootNode* FindRoot(const char* id);
        void Clear();
        bool IsEmpty() const { return m_map.empty(); }
        // Deep copies of other's templates whose ids are missing here.
        void CopyMissingFrom(const CTemplatesMap& other);

        bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
        bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    private:
        CoreUtilities::TStringKeyedMap<std::unique_ptr<CTemplateRootNode>> m_map;
    };

    // log is borrowed and may be null.
    CTemplateParser(const char* templateElement, const char* innerContentElement, Core::IMessageLog* log);
    CTemplateParser(const CTemplateParser&) = delete;
    CTemplateParser& operator=(const CTemplateParser&) = delete;
    virtual ~CTemplateParser();

    // Opens a recording under the attribute "id"; false (with an error) without id or when the id
    // is taken, and then every element until the matching end is dropped.
    virtual bool BeginTemplate(const Containers::IConstNamedAttributes& attributes);
    virtual bool EndTemplate();
    virtual void StartElement(const char* name, const Containers::IConstNamedAttributes& attributes);
    // True when the name is the template element name.
    virtual bool EndElement(const char* name);
    virtual bool AddTemplate(const char* id, const Containers::IConstNamedAttributes& attributes);

    IParsedTemplatesMap& GetTemplatesMap() { return m_templates; }
    CTemplatesMap& GetTemplates() { return m_templates; }
    const CTemplatesMap& GetTemplates() const { return m_templates; }

    // Removes every template and resets the recording state.
    void Clear();
    // Clear, then deep copies of other's templates.
    void CopyFrom(const CTemplateParser& other);
    // Drops a recording left open (a document that ended inside it): its template goes too.
    void AbortRecording();

    bool IsRecording() const { return !m_open.empty(); }
    int GetOpenNodeCount() const { return static_cast<int>(m_open.size()); }
    int GetNestedTemplateCount() const { return m_nestedTemplates; }

private:
    CTemplatesMap m_templates;
    Core::IMessageLog* m_log;
    std::deque<CTemplateNode*> m_open; // the back receives the next recorded element
    Core::CCharString m_templateElement;
    Core::CCharString m_innerContentElement;
    bool m_innerContentSeen = false;
    int m_nestedTemplates = 0;
};

} // namespace Orlo::AppEngine
