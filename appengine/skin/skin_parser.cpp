/*
 * Reads a skin's XML and turns its elements into calls to registered handlers. The reader's
 * callbacks reach StartElement and EndElement, which skip, record or dispatch an element by the
 * current mode; dispatch applies definitions, expands variables, runs templates and then calls the
 * handler. Elements brought in by definitions and templates share the same depth counters, and
 * each kind of open element is kept on a stack so that its end tag finds the right branch.
 * BeginPass and EndPass bracket one top document, while ReadDocument saves and restores the
 * nesting around each document, included ones too. Limits on nesting, replay and the element
 * budget cut off oversized input.
 */
#include "appengine/skin/skin_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/build_time_script.h"
#include "appengine/skin/xml_reader.h"
#include "core/bounded_file.h"
#include "core/message_log.h"
#include "core/text_utilities.h"
#include "core/work_clock.h"
#include "system/folder_access.h"
#include "system/paths.h"
#include "system/win32utf8/kernel_functions.h"

namespace Orlo::AppEngine {

namespace {

constexpr int kError = 0;
constexpr int kWarning = 1;
constexpr int kInfo = 2;
// Skins and model files are small; a larger file is refused rather than read whole into memory.
constexpr long kMaxDocumentSize = 64L * 1024 * 1024;

// The whole file, or false when it cannot be read: only a regular file within the bound is read
// (a FIFO or device would block or never end).
bool ReadWholeFile(const char* path, std::vector<char>& bytes, bool& tooLarge)
{
    tooLarge = false;
    std::string content;
    CoreUtilities::EReadFailure failure = CoreUtilities::EReadFailure::kNone;
    try {
        if (!CoreUtilities::ReadBoundedFile(path, size_t(kMaxDocumentSize), content, nullptr, &failure)) {
            // Set for this one failure alone, so the caller can tell a file over the bound from
            // one that cannot be read.
            tooLarge = failure == CoreUtilities::EReadFailure::kTooLarge;
            return false;
        }
        // The copy can run out of memory just like the read, so both sit in the try block and end
        // as a plain failure.
        bytes.assign(content.begin(), content.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// An element's attributes as its handler sees them, telling the thread's recorder each name asked.
class CRecordedAttributes final : public IConstNamedAttributes
{
public:
    // The element name, the attributes and the recorder are borrowed; CallStartHandler makes this
    // object for a single handler call.
    CRecordedAttributes(const char* element, const IConstNamedAttributes& attributes,
                        IAttributeReadRecorder& recorder)
        : m_element(element), m_attributes(attributes), m_recorder(recorder)
    {
    }

    const char* GetValue(const char* name) const override
    {
        // The recorder hears of the name before the lookup, so names the element does not have are
        // recorded too. The iterators below pass through unrecorded.
        if (name)
            m_recorder.OnAttributeRead(m_element, m_attributes, name, GetCurrentAttributeRead());
        return m_attributes.GetValue(name);
    }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        return m_attributes.CreateNamesIterator();
    }
    Containers::IConstValueIterator<const char*>* CreateValuesIterator() const override
    {
        return m_attributes.CreateValuesIterator();
    }

private:
    const char* m_element;
    const IConstNamedAttributes& m_attributes;
    IAttributeReadRecorder& m_recorder;
};

} // namespace

Core::CCharString CSkinParser::Concat(std::initializer_list<const char*> parts)
{
    Core::CCharString text;
    for (const char* part : parts)
        text.Append(part);
    return text;
}

// CSkinParserContext

CSkinParserContext::CSkinParserContext(Core::IMessageLog* log)
    : m_definitions(log), m_templates("TEMPLATE", "TEMPLATE_INNER_CONTENT", log)
{
}

// Parser internals

// The reader's callbacks, turned into the parser's dispatch and messages.
class CSkinParser::CSaxAdapter final : public IXmlReaderHandler
{
public:
    explicit CSaxAdapter(CSkinParser& parser) : m_parser(parser) {}

    void OnStartElement(const char* name, CXMLNamedAttributes& attributes) override
    {
        // Set here and not in StartElement, so the name stays the one written in the document when
        // a definition starts its base element. The end sets it again because child elements have
        // changed it.
        m_parser.m_currentElementName = name;
        m_parser.StartElement(name, attributes);
    }
    void OnEndElement(const char* name) override
    {
        m_parser.m_currentElementName = name;
        m_parser.EndElement(name);
    }
    void OnWarning(int line, const char* message) override { Report(kWarning, "%d: ", line, message); }
    void OnError(int line, const char* message) override
    {
        // The reader may go on after an error, so the failure is noted in the pass-wide flag that
        // ReadDocument returns. Warnings leave the flag alone.
        m_parser.m_passSuccess = false;
        Report(kError, "line %d: ", line, message);
    }
    void OnFatalError(int line, const char* message) override
    {
        m_parser.m_passSuccess = false;
        Report(kError, "Fatal error line %d: ", line, message);
    }

private:
    // The format holds one %d for the line. The message is appended after formatting, so a '%' in
    // it is not taken for a conversion.
    void Report(int kind, const char* format, int line, const char* message)
    {
        Core::CCharString text;
        text.Format(format, line);
        text.Append(message);
        Core::CCharString file(m_parser.GetCurrentFile());
        System::MakeRelativePath(file, m_parser.GetBaseFolder());
        text.Append(" (");
        text.Append(file);
        text.Append(")");
        m_parser.Log(kind, text.GetString());
    }

    CSkinParser& m_parser;
};

// One open element that went through template instantiation: its name and the element depth it
// started at tell its end apart from any other element's, whatever happens to the template.
struct CSkinParser::SOpenTemplateElement
{
    Core::CCharString name;
    // The value of m_elementDepth once the start was done; the matching end arrives at the same
    // depth.
    int depth = 0;
    std::unique_ptr<IParsedTemplateInstance> paused; // null when finished or refused
    // Body elements being skipped when the instance paused inside them: their ends come on resume.
    int pausedSkipDepth = 0;
};

// What a document may leave open when it ends early; restored after each document.
struct CSkinParser::SNestingState
{
    bool inDefine;
    bool inUndefine;
    bool inTemplate;
    bool repeatActive;
    bool recording;
    int recordingDepth;
    // Sizes of the open-element stacks: what lies above them was opened by the document just read.
    std::size_t openTemplateElements;
    std::size_t refusedRootElements;
    std::size_t openDefinedElements;
    int elementDepth;
    int skipDepth;
};

CSkinParser::CSkinParser(Core::IMessageLog* log)
    : m_log(log), m_context(std::make_unique<CSkinParserContext>(log)), m_startHandlers(16),
      m_endHandlers(16), m_fileCache(16), m_repeatRecorder("REPEAT", "", log)
{
    RegisterDirectives();
}

CSkinParser::~CSkinParser()
{
    // Instances point at their templates: they go first.
    DropOpenTemplateElements(0);
    // These are bare pointers that own nothing; the paused instances have just been dropped with
    // their stack entries.
    m_activeInstances.clear();
    if (m_scriptEngineReady)
        m_scriptEngine->Shutdown();
}

void CSkinParser::Log(int kind, const char* text)
{
    m_log->Log(kind, text, 0);
}

// Handler tables

void CSkinParser::Reset()
{
    // Handlers added from outside go as well; only the directives are there afterwards.
    ClearHandlers();
    RegisterDirectives();
}

void CSkinParser::ClearHandlers()
{
    m_startHandlers.Clear();
    m_endHandlers.Clear();
}

void CSkinParser::RegisterDirectives()
{
    // Directives sit in the same tables as other handlers. Their names are therefore reserved
    // inside DEFINE, and adding a handler under one of these names replaces the directive.
    AddStartHandler("INCLUDE", this, &CSkinParser::StartInclude);
    AddEndHandler("INCLUDE", this, &CSkinParser::EndDirective);
    AddStartHandler("INCLUDE_ONCE", this, &CSkinParser::StartIncludeOnce);
    AddEndHandler("INCLUDE_ONCE", this, &CSkinParser::EndDirective);
    AddStartHandler("DEFINE", this, &CSkinParser::StartDefine);
    AddEndHandler("DEFINE", this, &CSkinParser::EndDefine);
    AddStartHandler("UNDEFINE", this, &CSkinParser::StartUndefine);
    AddEndHandler("UNDEFINE", this, &CSkinParser::EndUndefine);
    AddStartHandler("TEMPLATE", this, &CSkinParser::StartTemplate);
    AddEndHandler("TEMPLATE", this, &CSkinParser::EndTemplate);
    AddStartHandler("TEMPLATE_UNLOAD", this, &CSkinParser::StartTemplateUnload);
    AddEndHandler("TEMPLATE_UNLOAD", this, &CSkinParser::EndDirective);
    AddStartHandler("VARIABLE", this, &CSkinParser::StartVariable);
    AddEndHandler("VARIABLE", this, &CSkinParser::EndDirective);
    AddStartHandler("LOCAL_VARIABLE", this, &CSkinParser::StartLocalVariable);
    AddEndHandler("LOCAL_VARIABLE", this, &CSkinParser::EndDirective);
    AddStartHandler("REPEAT", this, &CSkinParser::StartRepeat);
    AddEndHandler("REPEAT", this, &CSkinParser::EndRepeat);
}

bool CSkinParser::AddStartHandler(const char* name, StartCommand* command)
{
    // Ownership is taken before the first return, so a command refused for a null name is
    // destroyed and not leaked.
    std::unique_ptr<StartCommand> owned(command);
    if (name == nullptr)
        return false;
    // An earlier handler of this name is removed first, which makes adding a replacement.
    RemoveStartHandler(name);
    return m_startHandlers.Insert(name, std::move(owned)).second;
}

bool CSkinParser::AddEndHandler(const char* name, EndCommand* command)
{
    std::unique_ptr<EndCommand> owned(command);
    if (name == nullptr)
        return false;
    RemoveEndHandler(name);
    return m_endHandlers.Insert(name, std::move(owned)).second;
}

bool CSkinParser::RemoveStartHandler(const char* name)
{
    return m_startHandlers.Erase(name);
}

bool CSkinParser::RemoveEndHandler(const char* name)
{
    return m_endHandlers.Erase(name);
}

std::vector<std::string> CSkinParser::GetStartHandlerNames() const
{
    std::vector<std::string> names;
    names.reserve(m_startHandlers.size());
    for (const auto& entry : m_startHandlers)
        names.emplace_back(entry.first);
    // The table's own order means nothing, so the names are sorted to give callers a stable list.
    std::sort(names.begin(), names.end());
    return names;
}

bool CSkinParser::CallStartHandler(const char* name, const Containers::IConstNamedAttributes& attributes,
                                   bool& handled)
{
    auto found = m_startHandlers.Find(name);
    if (found == m_startHandlers.end()) {
        // An unknown element does not fail the pass, and its children are still dispatched.
        handled = false;
        if (reportUnknownTags)
            Log(kInfo, Concat({"Skipping '", name, "': unknown tag"}).GetString());
        return true;
    }
    handled = true;
    // With a recorder on this thread the handler sees the attributes through a wrapper that lives
    // just for this call.
    if (IAttributeReadRecorder* recorder = GetAttributeReadRecorder()) {
        const CRecordedAttributes recorded(name, attributes, *recorder);
        return found->second->Execute(recorded);
    }
    return found->second->Execute(attributes);
}

bool CSkinParser::CallEndHandler(const char* name, bool& handled)
{
    auto found = m_endHandlers.Find(name);
    if (found == m_endHandlers.end()) {
        handled = false;
        return true;
    }
    handled = true;
    return found->second->Execute();
}

// Queries

void CSkinParser::SetRootElementName(const char* name)
{
    m_rootElementName = name;
}

void CSkinParser::SetBaseFolder(const char* folder)
{
    m_context->SetBaseFolder(folder);
}

const char* CSkinParser::GetBaseFolder() const
{
    return m_context->GetBaseFolder();
}

const char* CSkinParser::GetCurrentFile() const
{
    return m_context->GetCurrentFile();
}

int CSkinParser::GetCurrentLine() const
{
    // Gives 0 while no document is being read, and also between the opening of an included file
    // and the start of its reader.
    return m_reader != nullptr ? m_reader->GetCurrentLine() : 0;
}

const char* CSkinParser::GetCurrentElementName() const
{
    return m_currentElementName.GetString();
}

// Passes

bool CSkinParser::ParseFile(const char* path)
{
    CoreUtilities::CThreadCLocale locale;
    BeginPass();
    // A relative path is resolved against the base folder set before the call; only then does the
    // file's own folder become the base for what it includes.
    const Core::CCharString absolute = MakeSkinPathAbsolute(path, GetBaseFolder());
    Core::CCharString folder(System::GetFolderPath(absolute.GetString()), true);
    SetBaseFolder(folder.GetString());
    // A skin parsed inside another keeps the outer skin's folder as its limit, so it can still
    // reach files beside its own folder.
    m_skinFolder = m_enclosingSkinFolder.IsEmpty() ? folder : m_enclosingSkinFolder;
    const bool result = ParseXmlFile(absolute.GetString());
    // EndPass stands first so that it runs even when the parse failed.
    return EndPass() && result;
}

bool CSkinParser::IsSkinFile(const char* path) const
{
    // An empty skin folder means no limit, as when ParseString runs without a base folder.
    // Otherwise a path passes by the global permission, by lying in the folder or through the file
    // gate.
    return m_skinFolder.IsEmpty() || System::IsAnyFileAllowed() ||
           System::IsPathInFolder(path, m_skinFolder.GetString()) ||
           (m_fileGate && path && m_fileGate->IsAllowed(path, System::EFileAccess::kRead));
}

bool CSkinParser::CheckSkinFile(const char* path, const char* element)
{
    if (IsSkinFile(path))
        return true;
    LogError(Concat({element, ": '", path ? path : "", "' lies outside the skin's folder; not read"}));
    return false;
}

bool CSkinParser::ParseString(const char* text)
{
    CoreUtilities::CThreadCLocale locale;
    // The base folder must be set again before each call, because EndPass empties it.
    m_skinFolder =
        m_enclosingSkinFolder.IsEmpty() ? Core::CCharString(GetBaseFolder()) : m_enclosingSkinFolder;
    BeginPass();
    const bool result = ParseXmlBuffer(text);
    EndPass();
    return result;
}

bool CSkinParser::BeginPass()
{
    m_repeatRecorder.Clear();
    m_repeat = SRepeatState();
    m_includedOnce.clear();
    m_rootSeen = m_inDefine = m_inUndefine = m_inTemplate = false;
    m_elementDepth = 0;
    m_localScopes.clear();
    m_refusedRootElements.clear();
    m_openDefinedElements.clear();
    // The flag covers the whole pass: one failed element or reader error keeps it false until the
    // next BeginPass.
    m_passSuccess = true;
    m_skipDepth = 0;
    m_nestingReported = false;
    // Counted over the whole pass, included documents and all, so splitting a document does not
    // raise the replay limit.
    m_replayedElements = 0;
    m_budgetReported = false;
    m_elementsRefused = false;
    m_refuseNextStart = false;
    // Lets the first script of this pass start the engine.
    m_scriptEngineTried = false;
    // EndPass clears the variables, so the system ones have to be defined anew for each pass.
    DefineSystemVariables();
    return true;
}

bool CSkinParser::EndPass()
{
    // Instances left paused by a document that ended early point at templates about to go.
    DropOpenTemplateElements(0);
    m_activeInstances.clear();
    // Definitions, templates and variables last for one pass. The instances above go before the
    // templates they point at.
    m_context->GetDefinitions().Clear();
    m_context->GetTemplates().Clear();
    m_repeatRecorder.Clear();
    m_repeat = SRepeatState();
    m_context->GetVariables().Clear();
    m_includedOnce.clear();
    m_rootSeen = m_inDefine = m_inUndefine = m_inTemplate = false;
    m_context->SetBaseFolder("");
    m_elementDepth = 0;
    m_localScopes.clear();
    m_refusedRootElements.clear();
    m_openDefinedElements.clear();
    m_skipDepth = 0;
    if (m_scriptEngineReady)
        m_scriptEngine->Shutdown();
    // The engine object is kept for the next pass, only shut down. Marking it tried but not ready
    // makes IsScriptEngineReady answer false between passes.
    m_scriptEngineReady = false;
    m_scriptEngineTried = true;
    return true;
}

bool CSkinParser::IsScriptEngineReady()
{
    // Made when a pass first runs a script: an engine costs more than a small document's pass,
    // and nested skins and items run many passes.
    if (m_scriptEngineTried)
        return m_scriptEngineReady;
    // Set before the attempt, so a refused budget or a failed start is not tried again for each
    // script of the pass.
    m_scriptEngineTried = true;
    if (!TakeElements("VARIABLE", CSkinElementBudget::kScriptEngineCost))
        return false;
    if (!m_scriptEngine)
        m_scriptEngine = CreateBuildTimeScriptEngine();
    if (m_scriptEngine) {
        // The sandbox and the write quota are given anew in each pass that runs a script, before
        // Init.
        m_scriptEngine->SetSandbox(m_sandboxSource ? m_sandboxSource() : nullptr);
        m_scriptEngine->ShareWriteQuota(m_fileGate);
    }
    m_scriptEngineReady = m_scriptEngine && m_scriptEngine->Init(m_log, true, true);
    return m_scriptEngineReady;
}

bool CSkinParser::ParseXmlFile(const char* path)
{
    if (path == nullptr)
        return false;
    // The name is copied because SetCurrentFile below changes it. From here on there is no early
    // return, so the including document's file and reader are put back on each path.
    const Core::CCharString keptFile(GetCurrentFile());
    CXmlReader* keptReader = m_reader;
    m_reader = nullptr;
    SetCurrentFile(path);
    Core::CCharString normalised(path);
    System::NormalizePath(normalised);
    bool result = false;
    Core::CCharString found;
    if (m_documentNesting >= kMaxIncludeNesting) {
        LogError(Concat({path, ": includes are nested too deeply"}));
    } else if (!ResolveFile(normalised.GetString(), found)) {
        LogError(Concat({path, ": file does not exist"}));
    } else if (!(found == normalised) && !CheckSkinFile(found.GetString(), path)) {
        // Found in another letter case, the file may lie elsewhere: a missing folder of the
        // skin's data matched another skin's of that name.
    } else if (std::find(m_openFiles.begin(), m_openFiles.end(), found) != m_openFiles.end()) {
        // Files are compared by their resolved path and only while open: a file that includes
        // itself through another is refused, but including the same file twice in a row is not a
        // cycle.
        LogError(Concat({path, ": file is already being read (include cycle)"}));
    } else {
        std::vector<char> bytes;
        bool tooLarge = false;
        if (!ReadWholeFile(found.GetString(), bytes, tooLarge)) {
            // The top document's text is free; the size of an included file is charged to the
            // budget before it is read as XML.
            LogError(Concat({path, tooLarge ? ": file is too large" : ": file cannot be read"}));
        } else if (m_documentNesting == 0 || TakeText("INCLUDE", int64_t(bytes.size()))) {
            m_openFiles.push_back(found);
            result = ReadDocument(bytes.data(), bytes.size());
            m_openFiles.pop_back();
        }
    }
    SetCurrentFile(keptFile.GetString());
    m_reader = keptReader;
    return result;
}

bool CSkinParser::ParseXmlBuffer(const char* text)
{
    if (text == nullptr)
        return false;
    // Uses the same counter as files do, so a mix of included files and included text meets one
    // common limit.
    if (m_documentNesting >= kMaxIncludeNesting) {
        LogError("INCLUDE: included contents are nested too deeply");
        return false;
    }
    CXmlReader* keptReader = m_reader;
    m_reader = nullptr;
    const bool result = ReadDocument(text, static_cast<std::size_t>(CoreUtilities::StringLength(text)));
    m_reader = keptReader;
    return result;
}

bool CSkinParser::ReadDocument(const char* bytes, std::size_t size)
{
    const SNestingState kept = SaveNesting();
    CSaxAdapter adapter(*this);
    CXmlReader reader(adapter);
    // The reader is a local object, so the pointer is cleared before this method returns; the
    // caller then puts back the outer document's reader.
    m_reader = &reader;
    ++m_documentNesting;
    const EXmlReadResult read = reader.Read(bytes, size);
    --m_documentNesting;
    m_reader = nullptr;
    // Runs whatever the result was, before the outer document continues, since a failed read is
    // just when something may be left open.
    RestoreNesting(kept);
    if (read == EXmlReadResult::kOutOfMemory) {
        Log(kError, "Out of memory");
        return false;
    }
    if (read == EXmlReadResult::kInternalError) {
        Log(kError, "Internal error");
        return false;
    }
    // This is the state of the pass and not of this document alone: after an earlier error an
    // included document without errors gives false too.
    return m_passSuccess;
}

CSkinParser::SNestingState CSkinParser::SaveNesting() const
{
    // The values follow the order of the fields in SNestingState; a new field needs its value at
    // the same place.
    return {m_inDefine,
            m_inUndefine,
            m_inTemplate,
            m_repeat.active,
            m_contentRecorder != nullptr,
            m_recordingDepth,
            m_openTemplateElements.size(),
            m_refusedRootElements.size(),
            m_openDefinedElements.size(),
            m_elementDepth,
            m_skipDepth};
}

// A well-formed document closes everything it opens and this changes nothing. One that ended
// early (a fatal XML error) may have left a directive mode, a recording, paused template
// instances or local scopes open: they are closed here so that the including document, and the
// next pass, go on from where they were.
void CSkinParser::RestoreNesting(const SNestingState& state)
{
    // A mode is closed only if this document opened it. One that was already on belongs to the
    // including document and goes on.
    if (m_inTemplate && !state.inTemplate)
        m_context->GetTemplates().AbortRecording();
    m_inDefine = state.inDefine;
    m_inUndefine = state.inUndefine;
    m_inTemplate = state.inTemplate;
    if (m_repeat.active && !state.repeatActive) {
        m_repeatRecorder.Clear();
        m_repeat = SRepeatState();
    }
    if (m_contentRecorder && !state.recording) {
        m_contentRecorder.reset();
        m_recordingOpaque = nullptr;
    }
    m_recordingDepth = state.recordingDepth;
    DropOpenTemplateElements(state.openTemplateElements);
    if (m_refusedRootElements.size() > state.refusedRootElements)
        m_refusedRootElements.resize(state.refusedRootElements);
    if (m_openDefinedElements.size() > state.openDefinedElements)
        m_openDefinedElements.resize(state.openDefinedElements);
    m_skipDepth = state.skipDepth;
    if (m_elementDepth != state.elementDepth) {
        // The depth is set before the release, as at the other calls of ReleaseLocalVariables in
        // this code.
        m_elementDepth = state.elementDepth;
        ReleaseLocalVariables();
    }
}

void CSkinParser::DropOpenTemplateElements(std::size_t keep)
{
    while (m_openTemplateElements.size() > keep) {
        // The entry owns the paused instance and outlives the removal below, so the list of active
        // instances holds no pointer to a destroyed one.
        std::unique_ptr<SOpenTemplateElement> entry = std::move(m_openTemplateElements.back());
        m_openTemplateElements.pop_back();
        if (entry && entry->paused)
            RemoveActiveInstance(entry->paused.get());
    }
}

void CSkinParser::RemoveActiveInstance(IParsedTemplateInstance* instance)
{
    auto found = std::find(m_activeInstances.begin(), m_activeInstances.end(), instance);
    if (found == m_activeInstances.end())
        return;
    // The scope marker stands right before a template instance.
    if (found != m_activeInstances.begin() && *(found - 1) == nullptr)
        --found;
    // Erases the marker and the instance together: removing A from null, A, null, B leaves null,
    // B. An instance without a marker before it goes alone.
    m_activeInstances.erase(found, std::find(found, m_activeInstances.end(), instance) + 1);
}

// Dispatch

int CSkinParser::GetNesting() const
{
    // Recorded elements do not raise m_elementDepth, so the open nodes of the recorders are added;
    // otherwise a recorded body could nest without limit. The recording depth can be negative and
    // then counts as 0.
    return m_elementDepth + std::max(m_recordingDepth, 0) + m_repeatRecorder.GetOpenNodeCount() +
           m_context->GetTemplates().GetOpenNodeCount();
}

void CSkinParser::SkipElement()
{
    // Counts the skipped element itself. With a child inside, the count goes 1, 2, 1 and then 0 at
    // the element's own end, after which dispatch goes on.
    m_skipDepth = 1;
}

bool CSkinParser::StartElement(const char* name, Containers::INamedAttributes& attributes)
{
    if (name == nullptr)
        return false;
    // Comes before the other checks, so skipped content is neither counted, reported nor recorded.
    // It returns true because the refusal has already failed the pass where it had to.
    if (m_skipDepth > 0) {
        ++m_skipDepth;
        return true;
    }
    // Only elements fed while a template instance or another replay runs count here; ReplayAllowed
    // compares the sum with its limit.
    if (m_replayNesting > 0)
        ++m_replayedElements;
    bool result = true;
    // The flag is set by RefuseReplayText and used up by the one start that follows.
    if (std::exchange(m_refuseNextStart, false)) {
        SkipElement();
        result = false;
    } else if (!Core::WorkCheck("an element handler")) {
        // The skin's turn ran over (a repeat of thousands of costly elements): the rest of the
        // document is skipped; the load reports the stop.
        SkipElement();
        result = false;
    } else if (GetNesting() >= kMaxElementNesting) {
        // Told once in a pass; later elements that lie too deep are skipped without a message.
        if (!m_nestingReported) {
            m_nestingReported = true;
            LogError(
                Concat({name, ": elements are nested too deeply; this one is skipped with its content"}));
        }
        SkipElement();
        result = false;
    } else if (m_repeat.active) {
        // Recorded as written, with variables unexpanded, because expansion takes place in
        // DispatchStart. The test for REPEAT comes first here and in EndElement, so starts and
        // ends go to the same recorder.
        m_repeatRecorder.StartElement(name, attributes);
    } else if (m_inDefine) {
        // Raised even when the definition is refused, since EndElement lowers the depth for each
        // end inside DEFINE.
        ++m_elementDepth;
        if (m_startHandlers.Find(name) != m_startHandlers.end()) {
            LogError(
                Concat({name, ": you cannot redefine reserved elements. Please choose another name for your "
                              "definition"}));
            result = false;
        } else if (ExpandAttributes(name, attributes)) {
            m_context->GetDefinitions().Define(name, attributes);
        } else {
            result = false;
        }
    } else if (m_inTemplate) {
        m_context->GetTemplates().StartElement(name, attributes);
    } else if (m_inUndefine) {
        ++m_elementDepth;
        m_context->GetDefinitions().Undefine(name);
    } else {
        result = DispatchStart(name, attributes);
    }
    m_passSuccess = m_passSuccess && result;
    return result;
}

bool CSkinParser::DispatchStart(const char* name, Containers::INamedAttributes& attributes)
{
    if (!m_rootElementName.IsEmpty()) {
        if (!m_rootSeen) {
            m_rootSeen = true;
            if (!(m_rootElementName == name)) {
                LogError(
                    Concat({"Invalid file: root element must be '", m_rootElementName.GetString(), "'"}));
                // Only the element itself is refused: its children are still dispatched. The name
                // and depth let EndElement recognise its end and drop it without calling a
                // handler.
                m_refusedRootElements.emplace_back(name, m_elementDepth);
                return false;
            }
            RunScriptInclude(attributes);
        } else if (m_rootElementName == name) {
            LogError(
                Concat({"Invalid file: '", m_rootElementName.GetString(), "' is reserved for root element"}));
            m_refusedRootElements.emplace_back(name, m_elementDepth);
            return false;
        }
    }

    if (const char* base = m_context->GetDefinitions().ApplyDefinition(name, attributes)) {
        // The base text belongs to the store, which the base element's handlers may change.
        const Core::CCharString baseName(base);
        if (m_definitionChain >= kMaxDefinitionChain) {
            LogError(Concat({name, ": base_type definitions form a loop or a chain that is too long."}));
            SkipElement();
            return false;
        }
        ++m_definitionChain;
        // The base may itself be defined, so this can recurse. The inner entry is pushed first and
        // the outer one last, which lets the ends unwind from the outside in. The inner call has
        // already put its result into m_passSuccess.
        StartElement(baseName.GetString(), attributes);
        --m_definitionChain;
        // A skipped element's end never comes here.
        if (m_skipDepth == 0)
            m_openDefinedElements.push_back({Core::CCharString(name), baseName, m_elementDepth});
        return true;
    }

    // Values are expanded before the template lookup, so a template receives finished attributes
    // and not variable names.
    if (!ExpandAttributes(name, attributes)) {
        SkipElement();
        return false;
    }

    // Templates are looked up before the recorder and the handlers, so a template takes precedence
    // over a handler of the same name, and a recorder gets the template's body instead of its
    // element.
    if (IParsedTemplate* templ = m_context->GetTemplates().GetTemplatesMap().Find(name))
        return InstantiateTemplate(name, *templ, attributes);

    if (m_contentRecorder && m_recordingDepth >= 0) {
        // Recorded elements are counted here and not in m_elementDepth. A negative depth leaves
        // the recorder in place without feeding it.
        ++m_recordingDepth;
        m_contentRecorder->StartElement(name, attributes);
        return true;
    }

    if (!TakeElement(name, attributes)) {
        SkipElement();
        return false;
    }
    // Raised before the handler runs and lowered after the end handler, so both see the same
    // depth. It stays raised if the handler fails, as the element's end still comes.
    ++m_elementDepth;
    bool handled = false;
    return CallStartHandler(name, attributes, handled);
}

bool CSkinParser::TakeElement(const char* name, const Containers::IConstNamedAttributes& attributes)
{
    // The directives make nothing; what they bring in counts as it is dispatched.
    static constexpr const char* kDirectives[] = {"INCLUDE",         "INCLUDE_ONCE", "DEFINE",
                                                  "UNDEFINE",        "TEMPLATE",     "TEMPLATE_UNLOAD",
                                                  "VARIABLE",        "LOCAL_VARIABLE", "REPEAT"};
    if (!m_elementAccount)
        return true;
    // The size cost applies to directives too; other elements add 1 to it. A directive without a
    // size cost therefore takes nothing, and the account is not asked.
    int64_t count = GetSizeCost(attributes);
    if (std::none_of(std::begin(kDirectives), std::end(kDirectives),
                     [name](const char* directive) { return CoreUtilities::StringsEqual(name, directive); }))
        ++count;
    return count == 0 || TakeElements(name, count);
}

bool CSkinParser::TakeCollectionItem(const char* itemName)
{
    return TakeElements(itemName, CSkinElementBudget::kCollectionItemCost);
}

bool CSkinParser::TakeElements(const char* name, int64_t count)
{
    // Without an account there is no limit.
    if (!m_elementAccount || m_elementAccount->Take(m_countedPass, count))
        return true;
    // RefuseText uses the same flag, so a pass reports either its elements or its text running
    // out, once. ReplayAllowed also reads it to stop further replays.
    if (!m_elementsRefused) {
        m_elementsRefused = true;
        // A load of the whole skin tells it once for all its parts.
        const std::shared_ptr<CSkinElementBudget>& budget = m_elementAccount->GetBudget();
        if (budget && !budget->IsWholeSkinLoading())
            LogError(Core::CCharString(budget->RefusalText(name).c_str()));
    }
    return false;
}

bool CSkinParser::ExpandAttributes(const char* name, Containers::INamedAttributes& attributes)
{
    // The expansion receives the room that is left and takes it below zero when the result would
    // not fit, so a value that keeps growing is caught before its full size is charged.
    int64_t room = GetReplayTextRoom();
    ExpandVariablesInAttributes(m_context->GetVariables(), attributes, '$', room);
    if (room < 0) {
        RefuseText(name);
        return false;
    }
    // Charged after expansion: what counts is the length of the values, not of the variable names
    // in the document.
    return TakeText(name, GetValuesSize(attributes));
}

bool CSkinParser::TakeText(const char* name, int64_t bytes)
{
    if (!m_elementAccount || bytes == 0 || m_elementAccount->TakeText(m_countedPass, bytes))
        return true;
    RefuseText(name);
    return false;
}

int64_t CSkinParser::GetReplayTextRoom() const
{
    const CSkinElementBudget* budget = m_elementAccount ? m_elementAccount->GetBudget().get() : nullptr;
    // Without a budget the room is the largest value, which the expansion can treat like any other
    // room.
    return budget ? budget->GetTextRoom(m_countedPass) : INT64_MAX;
}

void CSkinParser::RefuseReplayText(const char* name) const
{
    // The refusal takes effect at the next StartElement, which skips that element with its
    // content.
    m_refuseNextStart = true;
    RefuseText(name);
}

void CSkinParser::RefuseText(const char* name) const
{
    const std::shared_ptr<CSkinElementBudget> budget =
        m_elementAccount ? m_elementAccount->GetBudget() : nullptr;
    // The budget is told even when this pass has already reported, since it may be shared with
    // other parts of the skin.
    if (budget)
        budget->RefuseText();
    if (std::exchange(m_elementsRefused, true))
        return;
    // A load of the whole skin tells it once for all its parts.
    if (budget && !budget->IsWholeSkinLoading())
        m_log->Log(kError, budget->RefusalText(name).c_str(), 0);
}

bool CSkinParser::ReplayAllowed(const char* what)
{
    // Past the element budget every replayed element would be refused anyway.
    if (m_elementsRefused)
        return false;
    if (m_replayedElements < m_replayBudget)
        return true;
    // The limit is checked where a replay is about to begin; StartElement only counts, so an
    // instance already running is not cut off here.
    if (!m_budgetReported) {
        m_budgetReported = true;
        LogError(Concat(
            {what, ": too many elements replayed from templates and REPEAT in this document; the rest is "
                   "skipped"}));
    }
    return false;
}

bool CSkinParser::InstantiateTemplate(const char* name, IParsedTemplate& templ,
                                      Containers::INamedAttributes& attributes)
{
    // An entry is made even when the instance is refused, so that the end tag finds its start and
    // does not reach an end handler.
    auto entry = std::make_unique<SOpenTemplateElement>();
    entry->name = name;
    bool result = true;
    if (templ.GetInstanceCount() >= kMaxTemplateInstances) {
        Log(kWarning,
            Concat({"Recursion detected: '", name, " has been recursively instantiated more than 128 times."})
                .GetString());
        result = false;
    } else if (!ReplayAllowed(name)) {
        result = false;
    } else {
        // The body runs one level deeper, so its local variables are released when the depth drops
        // back below.
        ++m_elementDepth;
        std::unique_ptr<IParsedTemplateInstance> instance(templ.Instantiate(attributes, this));
        m_activeInstances.push_back(nullptr);
        m_activeInstances.push_back(instance.get());
        const int skipDepth = m_skipDepth;
        ++m_replayNesting;
        // False means that the instance paused. The element's own children are then dispatched
        // from the document, and its end tag resumes the body in EndOpenTemplateElement.
        const bool finished = instance->Run();
        --m_replayNesting;
        if (finished) {
            RemoveActiveInstance(instance.get());
        } else {
            // The instance element's own children are not part of what was skipped.
            entry->pausedSkipDepth = m_skipDepth - skipDepth;
            // If the body paused two levels inside a skipped element, the 2 is kept in the entry
            // and the children start at the old count, so they are handled. The end tag adds the 2
            // again.
            m_skipDepth = skipDepth;
            entry->paused = std::move(instance);
        }
        --m_elementDepth;
        ReleaseLocalVariables();
    }
    // Body elements left open by a paused instance count in the depth until it resumes; the
    // element's end comes back to this depth.
    entry->depth = m_elementDepth;
    m_openTemplateElements.push_back(std::move(entry));
    return result;
}

bool CSkinParser::EndOpenTemplateElement()
{
    if (m_openTemplateElements.empty())
        return false;
    // Taken off the stack before the body resumes, because nested templates in the rest of the
    // body push and pop entries of their own.
    std::unique_ptr<SOpenTemplateElement> entry = std::move(m_openTemplateElements.back());
    m_openTemplateElements.pop_back();
    if (entry->paused) {
        m_skipDepth += entry->pausedSkipDepth;
        ++m_replayNesting;
        entry->paused->Run();
        --m_replayNesting;
        // Must come before the entry goes out of scope, as that destroys the instance the list
        // points at.
        RemoveActiveInstance(entry->paused.get());
    }
    return true;
}

bool CSkinParser::EndElement(const char* name)
{
    if (name == nullptr)
        return false;
    // Mirrors StartElement: the end that brings the count to 0 is the refused element's own, and
    // it too reaches no handler.
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return true;
    }
    bool result = true;
    CTemplateParser& templates = m_context->GetTemplates();
    auto recordsEnd = [name](const CTemplateParser& recorder, const char* element) {
        // An end is not recorded if a single node is open, or if it bears the directive's name
        // with no nested one open. It then falls through to the branches below, where the
        // directive's end handler can finish the recording.
        return !(recorder.GetOpenNodeCount() == 1 ||
                 (CoreUtilities::StringsEqual(name, element) && recorder.GetNestedTemplateCount() <= 0));
    };
    if (m_repeat.active && recordsEnd(m_repeatRecorder, "REPEAT")) {
        m_repeatRecorder.EndElement(name);
    } else if (m_inTemplate && recordsEnd(templates, "TEMPLATE")) {
        templates.EndElement(name);
    } else if (!m_refusedRootElements.empty() && m_refusedRootElements.back().first == name &&
               m_refusedRootElements.back().second == m_elementDepth) {
        // The start was refused: nothing of this element was handled, so neither is its end.
        m_refusedRootElements.pop_back();
    } else if (!m_inDefine && !m_inUndefine && !m_repeat.active && !m_inTemplate &&
               !m_openDefinedElements.empty() && m_openDefinedElements.back().name == name &&
               m_openDefinedElements.back().depth == m_elementDepth) {
        // The name is copied because pop_back destroys the entry. Ending the base through
        // EndElement unwinds a chain: if "big" is based on "mid" and "mid" on "KNOB", the end of
        // "big" ends "mid", which ends "KNOB".
        const Core::CCharString baseName = m_openDefinedElements.back().base;
        m_openDefinedElements.pop_back();
        EndElement(baseName.GetString());
    } else if (!m_openTemplateElements.empty() && m_openTemplateElements.back()->name == name &&
               m_openTemplateElements.back()->depth == m_elementDepth) {
        // The depth is left alone here, since InstantiateTemplate lowered it again when the start
        // was done.
        EndOpenTemplateElement();
    } else if (m_contentRecorder && m_recordingDepth > 0) {
        // At depth 0 the end belongs to an element opened before the recording, so it goes on to
        // the end handler instead.
        --m_recordingDepth;
        m_contentRecorder->EndElement(name);
    } else {
        // Inside DEFINE and UNDEFINE only the directive's own end calls a handler. The other ends
        // just lower the depth that their starts raised.
        if (m_inDefine && !CoreUtilities::StringsEqual(name, "DEFINE")) {
            // a definition's end: nothing to do
        } else if (m_inUndefine && !CoreUtilities::StringsEqual(name, "UNDEFINE")) {
        } else {
            bool handled = false;
            result = CallEndHandler(name, handled);
        }
        // Lowered after the end handler, so local variables of this element are still there while
        // it runs.
        --m_elementDepth;
        ReleaseLocalVariables();
    }
    m_passSuccess = m_passSuccess && result;
    return result;
}

} // namespace Orlo::AppEngine
