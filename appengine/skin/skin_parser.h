#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "appengine/skin/define_parser.h"
#include "appengine/skin/element_budget.h"
#include "appengine/skin/template_parser.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/named_attributes.h"
#include "core/string_hash.h"

namespace Orlo::System {
class CFileGate;
} // namespace Orlo::System

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::AppEngine {

class CXmlReader;
class IBuildTimeScriptEngine;
class IScriptSandbox;

// What a document is parsed in: definitions, templates, variables, the folder relative paths
// resolve against and the file being read. A parser embeds one; CopyContext hands out snapshots
// (without log) that carry these values to the parser of a sub-document.
class CSkinParserContext
{
public:
    // Flags of CopyContext.
    static constexpr int kPaths = 1;
    static constexpr int kVariables = 2;
    static constexpr int kTemplates = 4;
    static constexpr int kDefinitions = 8;

    // log is borrowed (null: definitions and templates report nothing).
    explicit CSkinParserContext(Core::IMessageLog* log);
    CSkinParserContext(const CSkinParserContext&) = delete;
    CSkinParserContext& operator=(const CSkinParserContext&) = delete;

    CDefineParser& GetDefinitions() { return m_definitions; }
    const CDefineParser& GetDefinitions() const { return m_definitions; }
    CTemplateParser& GetTemplates() { return m_templates; }
    const CTemplateParser& GetTemplates() const { return m_templates; }
    Containers::CNamedAttributes& GetVariables() { return m_variables; }
    const Containers::CNamedAttributes& GetVariables() const { return m_variables; }
    const char* GetBaseFolder() const { return m_baseFolder.GetString(); }
    void SetBaseFolder(const char* folder) { m_baseFolder = folder; }
    const char* GetCurrentFile() const { return m_currentFile.GetString(); }
    void SetCurrentFile(const char* path) { m_currentFile = path; }

private:
    CDefineParser m_definitions;
    CTemplateParser m_templates;
    Containers::CNamedAttributes m_variables;
    Core::CCharString m_baseFolder;
    Core::CCharString m_currentFile;
};

// Reads OUIML documents (skins, model files, sub-skins, collection items) and turns their
// elements into calls of the handlers registered under the element names, after applying the
// language's own directives: INCLUDE, INCLUDE_ONCE, DEFINE, UNDEFINE, TEMPLATE, TEMPLATE_UNLOAD,
// VARIABLE, LOCAL_VARIABLE and REPEAT, "$name$" variables, definitions and template instances.
// A handler returning false fails the pass but never stops it; the messages go to the log.
// One owner, one thread; no lock.
class CSkinParser : public IParserElementHandler, public IReplayTextBudget
{
public:
    using StartCommand = Core::TIArgReturnCommand<bool, const Containers::IConstNamedAttributes&>;
    using EndCommand = Core::TIReturnCommand<bool>;

    static constexpr int kMaxTemplateInstances = 128;
    // Includes nested deeper than this (files or "content" texts) are refused.
    static constexpr int kMaxIncludeNesting = 32;
    // Definitions resolving through more base types than this are refused (catches loops).
    static constexpr int kMaxDefinitionChain = 64;
    // Open elements, recorded ones included, beyond which elements are skipped with their content:
    // replays recurse, so this bounds the stack.
    static constexpr int kMaxElementNesting = 1000;
    static constexpr int kDefaultMaxRepeatCount = 100000;
    static constexpr int64_t kDefaultReplayBudget = 2000000;

    // log is borrowed, must not be null and must outlive the parser.
    explicit CSkinParser(Core::IMessageLog* log);
    CSkinParser(const CSkinParser&) = delete;
    CSkinParser& operator=(const CSkinParser&) = delete;
    ~CSkinParser() override;

    // Handler tables. The parser owns the commands; a later registration of a name replaces
    // (and deletes) the earlier one; a null name deletes the command and gives false.
    void Reset(); // ClearHandlers, then RegisterDirectives
    void ClearHandlers();
    void RegisterDirectives();
    bool AddStartHandler(const char* name, StartCommand* command);
    bool AddEndHandler(const char* name, EndCommand* command);
    bool RemoveStartHandler(const char* name);
    bool RemoveEndHandler(const char* name);
    // The element names that have a start handler now, sorted (what a pass accepts).
    std::vector<std::string> GetStartHandlerNames() const;
    template <class T>
    bool AddStartHandler(const char* name, T* object,
                         bool (T::*function)(const Containers::IConstNamedAttributes&))
    {
        return AddStartHandler(
            name,
            new Core::TArgReturnCommand<T, bool, const Containers::IConstNamedAttributes&>(object, function));
    }
    template <class T> bool AddEndHandler(const char* name, T* object, bool (T::*function)())
    {
        return AddEndHandler(name, new Core::TReturnCommand<T, bool>(object, function));
    }

    // When true, an element without start handler is reported as an info.
    bool reportUnknownTags = true;

    // Pass control. Empty root name: any root is accepted.
    void SetRootElementName(const char* name);
    void SetBaseFolder(const char* folder);
    const char* GetBaseFolder() const;
    const char* GetCurrentFile() const;
    // The reader's line, 0 outside a parse.
    int GetCurrentLine() const;
    // The document element last started or ended; replays do not change it.
    const char* GetCurrentElementName() const;

    // The folder of the document ParseFile read last: the files its INCLUDE and SCRIPT elements
    // name must lie inside it. "" after ParseString without a base folder (the host's own markup).
    // A nested skin's parser keeps its enclosing skin's folder (SetEnclosingSkinFolder).
    const char* GetSkinFolder() const { return m_skinFolder.GetString(); }
    // The skin folder of every pass from now on, whatever document is read: a nested skin may
    // read only what its enclosing skin may. "" lets each pass take its document's folder.
    void SetEnclosingSkinFolder(const char* folder) { m_enclosingSkinFolder = folder; }
    // The skin's file gate (borrowed, null for none): what it lets be read counts too (the
    // product's data folder, the skin's data folder).
    void SetFileGate(const System::CFileGate* gate) { m_fileGate = gate; }
    const System::CFileGate* GetFileGate() const { return m_fileGate; }
    // Where each pass takes the limits of the skin its build-time scripts run for (null, or a
    // source that gives none: limits of their own).
    void SetScriptSandboxSource(std::function<std::shared_ptr<IScriptSandbox>()> source)
    {
        m_sandboxSource = std::move(source);
    }
    // True when the skin may read path; otherwise an error naming element is logged.
    bool CheckSkinFile(const char* path, const char* element);
    // The same without the error.
    bool IsSkinFile(const char* path) const;

    // One complete pass under the "C" locale; true when every dispatch succeeded and no XML
    // error was reported.
    bool ParseFile(const char* path);
    bool ParseString(const char* text);
    bool BeginPass();
    bool EndPass();
    // One document inside the running pass (INCLUDE uses them).
    bool ParseXmlFile(const char* path);
    bool ParseXmlBuffer(const char* text);

    // IParserElementHandler: the dispatch.
    bool StartElement(const char* name, Containers::INamedAttributes& attributes) override;
    bool EndElement(const char* name) override;

    // IReplayTextBudget: what the element account's text budget has left (no account: no bound).
    int64_t GetReplayTextRoom() const override;
    void RefuseReplayText(const char* name) const override;

    // Run the registered handler of a name; handled tells whether there was one.
    virtual bool CallStartHandler(const char* name, const Containers::IConstNamedAttributes& attributes,
                                  bool& handled);
    virtual bool CallEndHandler(const char* name, bool& handled);

    // Context and variables.
    void SetVariable(const char* name, const char* value);
    // Null when undefined.
    const char* GetVariable(const char* name) const;
    // Stores the normalised path and defines "_FILE_" and "_DIR_".
    void SetCurrentFile(const char* path);
    // A snapshot owned by the caller with what the flags ask for.
    CSkinParserContext* CopyContext(int flags) const;
    void SetContext(const CSkinParserContext& context);
    // A number, else a constant formula; false (with an error) when it is neither. An absent or
    // empty attribute leaves value unchanged (double) or gives 0 (int).
    bool ReadDoubleOrFormula(const Containers::IConstNamedAttributes& attributes, const char* name,
                             double& value);
    bool ReadIntOrFormula(const Containers::IConstNamedAttributes& attributes, const char* name, int& value);

    // Content recording: the children of the element whose start handler begins it are recorded
    // (after definitions, variables and templates) instead of handled, until its end handler ends
    // it. EndRecording returns the recorded tree ("RecordedContent"), owned by the caller, or null.
    void BeginRecording(void* opaque);
    IParsedTemplate* EndRecording(void** opaque);
    // The text with the innermost template scope's parameters and the variables expanded; a new[]
    // text the caller frees.
    void ExpandText(const char* text, char** result) const;

    // Files. FileExists answers from a cache kept for the parser's life: a regular file (not a
    // folder), matched exactly or, failing that, with another letter case (reported as an info).
    bool FileExists(const char* path);
    // New[] paths the caller frees, or null.
    char* GetFileAttribute(const Containers::IConstNamedAttributes& attributes, const char* name,
                           const char* suffix, const char* fallbackSuffix);
    char* FindFileAttribute(const Containers::IConstNamedAttributes& attributes,
                            const std::vector<const char*>& parts);
    char* FindFileAttributeWithSuffixes(const Containers::IConstNamedAttributes& attributes,
                                        const std::vector<const char*>& parts,
                                        const std::vector<const char*>& suffixes);

    // REPEAT iterations beyond the limit are dropped with a warning.
    void SetMaxRepeatCount(int count) { m_maxRepeatCount = count; }
    // Elements replayed from templates and REPEAT bodies in one pass; once spent, no template is
    // instantiated and no REPEAT iterates until the pass ends (an error says so).
    void SetReplayBudget(int64_t budget) { m_replayBudget = budget; }
    int64_t GetReplayBudget() const { return m_replayBudget; }
    // What this pass has replayed; a sub-document's parser counts into its enclosing pass.
    int64_t GetReplayedCount() const { return m_replayedElements; }
    void AddReplayedCount(int64_t count) { m_replayedElements += count; }
    // The account of the skin's element budget the elements of every pass from now on are taken
    // from (borrowed, null for none: the host's own documents). Past the budget an element is
    // skipped with its content, the pass fails and nothing replays any more (an error says so,
    // unless the whole skin is loading: its load tells it once).
    void SetElementAccount(CSkinElementAccount* account)
    {
        m_elementAccount = account;
        m_elementsRefused = false;
    }
    CSkinElementAccount* GetElementAccount() const { return m_elementAccount; }
    // Takes what making a collection item costs of the account (see TakeElement), before its
    // content replays; false, told as a refusal of elements, past the budget.
    bool TakeCollectionItem(const char* itemName);
    // Which count of the budget the elements go to (the second unless said otherwise).
    void SetCountedPass(CSkinElementBudget::EPass pass) { m_countedPass = pass; }
    // Takes bytes of text an element's handler reads for it (a script file) from the pass's text
    // budget, as an included document's are; false, told as any refusal of text, past it.
    bool TakeText(const char* name, int64_t bytes);

private:
    class CSaxAdapter;
    struct SOpenTemplateElement;
    struct SLocalScope
    {
        int depth;
        Core::CCharString name;
    };
    struct SRepeatState
    {
        int count = 0;
        int start = 0;
        Core::CCharString indexList;
        Core::CCharString indexName;
        bool active = false;
    };
    struct SFileAnswer
    {
        bool exists = false;
        Core::CCharString path; // the file found, letter case as on disk
    };
    struct SNestingState;

    static Core::CCharString Concat(std::initializer_list<const char*> parts);
    void Log(int kind, const char* text);
    void LogError(const Core::CCharString& text) { Log(0, text.GetString()); }
    bool DispatchStart(const char* name, Containers::INamedAttributes& attributes);
    bool EndOpenTemplateElement();
    bool InstantiateTemplate(const char* name, IParsedTemplate& templ,
                             Containers::INamedAttributes& attributes);
    void RemoveActiveInstance(IParsedTemplateInstance* instance);
    bool ReplayAllowed(const char* what);
    // Takes one element of the budget (none for a directive) and what its formulas and lists
    // cost; false (the first time with an error) past it.
    bool TakeElement(const char* name, const Containers::IConstNamedAttributes& attributes);
    bool TakeElements(const char* name, int64_t count);
    // Expands the variables in the element's attribute values within the text budget and takes
    // what they hold from it; false (the first time with an error) past it.
    bool ExpandAttributes(const char* name, Containers::INamedAttributes& attributes);
    // Refuses the text of name: the budget is marked, the refusal told (unless the whole skin's
    // load tells it) and no replay runs any more.
    void RefuseText(const char* name) const;
    void SkipElement();
    int GetNesting() const;
    bool ReadDocument(const char* bytes, std::size_t size);
    SNestingState SaveNesting() const;
    void RestoreNesting(const SNestingState& state);
    void DropOpenTemplateElements(std::size_t keep);
    void ReleaseLocalVariables();
    void DefineSystemVariables();
    bool ResolveFile(const char* path, Core::CCharString& found);
    bool FindIgnoringCase(const char* path, Core::CCharString& found);
    bool FindFileFromParts(const Containers::IConstNamedAttributes& attributes,
                           const std::vector<const char*>& parts, int count,
                           const std::vector<const char*>& suffixes, int firstSuffix,
                           Core::CCharString& result);
    bool LookupPath(const Containers::IConstNamedAttributes& attributes, const Core::CCharString& name,
                    Core::CCharString& path) const;
    bool EvaluateVariable(const Containers::IConstNamedAttributes& attributes);
    bool EvaluateScript(const char* id, const char* script, Core::CCharString& value);
    // The pass's build-time script engine, made at the first call of the pass (none outside one).
    bool IsScriptEngineReady();
    void RunScriptInclude(const Containers::IConstNamedAttributes& attributes);
    bool ReadFormula(const char* text, double& value);
    bool TakeFormula(const char* text);
    void ReportInvalidFormula(const char* text);

    // Directive handlers.
    bool StartInclude(const Containers::IConstNamedAttributes& attributes);
    bool StartIncludeOnce(const Containers::IConstNamedAttributes& attributes);
    bool IncludeFile(const Containers::IConstNamedAttributes& attributes, const Core::CCharString& path);
    bool StartDefine(const Containers::IConstNamedAttributes& attributes);
    bool EndDefine();
    bool StartUndefine(const Containers::IConstNamedAttributes& attributes);
    bool EndUndefine();
    bool StartTemplate(const Containers::IConstNamedAttributes& attributes);
    bool EndTemplate();
    bool StartTemplateUnload(const Containers::IConstNamedAttributes& attributes);
    bool StartVariable(const Containers::IConstNamedAttributes& attributes);
    bool StartLocalVariable(const Containers::IConstNamedAttributes& attributes);
    bool StartRepeat(const Containers::IConstNamedAttributes& attributes);
    bool EndRepeat();
    bool EndDirective();

    Core::IMessageLog* m_log;
    std::unique_ptr<CSkinParserContext> m_context;
    CoreUtilities::TStringKeyedMap<std::unique_ptr<StartCommand>> m_startHandlers;
    CoreUtilities::TStringKeyedMap<std::unique_ptr<EndCommand>> m_endHandlers;
    CoreUtilities::TStringKeyedMap<SFileAnswer> m_fileCache;
    // The folders a search without letter case listed: each entry by its lower-case name.
    using CFolderListing = std::unordered_map<std::string, std::string>;
    std::unordered_map<std::string, CFolderListing> m_folderListings;
    Core::CCharString m_skinFolder;
    Core::CCharString m_enclosingSkinFolder;
    const System::CFileGate* m_fileGate = nullptr;
    bool m_passSuccess = true;
    Core::CCharString m_currentElementName;
    Core::CCharString m_rootElementName;
    bool m_rootSeen = false;
    bool m_inDefine = false;
    bool m_inUndefine = false;
    bool m_inTemplate = false;
    CTemplateParser m_repeatRecorder;
    SRepeatState m_repeat;
    std::unique_ptr<CTemplateParser> m_contentRecorder;
    void* m_recordingOpaque = nullptr;
    int m_recordingDepth = 0;
    CXmlReader* m_reader = nullptr;
    std::set<Core::CCharString> m_includedOnce;
    std::vector<std::unique_ptr<SOpenTemplateElement>> m_openTemplateElements;
    // Elements refused by the root check, with the depth their end comes back to: their ends
    // must not reach the root's end handler (which finishes the whole model or skin).
    std::vector<std::pair<Core::CCharString, int>> m_refusedRootElements;
    // Open elements started as their definition's base, with the depth their end comes back to:
    // the end goes to the base the start went to, even when DEFINE or UNDEFINE changed the name
    // in between.
    struct SDefinedElement
    {
        Core::CCharString name;
        Core::CCharString base;
        int depth = 0;
    };
    std::vector<SDefinedElement> m_openDefinedElements;
    std::vector<IParsedTemplateInstance*> m_activeInstances; // null entries mark template scopes
    std::deque<SLocalScope> m_localScopes;
    int m_elementDepth = 0;
    std::unique_ptr<IBuildTimeScriptEngine> m_scriptEngine;
    bool m_scriptEngineReady = false;
    bool m_scriptEngineTried = true; // outside a pass, nothing is made
    std::function<std::shared_ptr<IScriptSandbox>()> m_sandboxSource;

    // Guards against documents that would never finish.
    std::vector<Core::CCharString> m_openFiles; // the include chain
    int m_documentNesting = 0;
    int m_definitionChain = 0;
    int m_skipDepth = 0; // open elements being skipped after a refusal
    bool m_nestingReported = false;
    int m_replayNesting = 0;
    int64_t m_replayedElements = 0;
    int64_t m_replayBudget = kDefaultReplayBudget;
    bool m_budgetReported = false;
    CSkinElementAccount* m_elementAccount = nullptr;
    CSkinElementBudget::EPass m_countedPass = CSkinElementBudget::kSecondPass;
    mutable bool m_elementsRefused = false;
    // A replayed element's substitution went past the text budget: its start is refused.
    mutable bool m_refuseNextStart = false;
    int m_maxRepeatCount = kDefaultMaxRepeatCount;
};

} // namespace Orlo::AppEngine
