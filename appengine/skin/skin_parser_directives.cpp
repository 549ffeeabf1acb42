/*
 * Carries out the directives of a skin document: variables, templates, includes, build-time
 * scripts and REPEAT, with the file lookup and content recording beside them. Start handlers
 * either act at once or open a mode that the matching end handler closes, so they must be called
 * in pairs. Variables, templates and the current file live in m_context, while the element depth
 * and the stack of active instances decide when local variables go and which parameters text sees.
 * REPEAT first records its body, then replays it through this same parser. File attributes become
 * absolute paths and are resolved through a cache that accepts another letter case.
 */
#include "appengine/skin/skin_parser.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <locale>
#include <memory>
#include <sstream>

#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/build_time_script.h"
#include "core/message_log.h"
#include "core/string_tokenizer.h"
#include "core/text_utilities.h"
#include "math/formula/formula_builders.h"
#include "system/directory_walker.h"
#include "system/folder_access.h"
#include "system/paths.h"
#include "system/platform/user_folders.h"
#include "system/special_folders.h"

namespace Orlo::AppEngine {

namespace {

constexpr int kWarning = 1;
constexpr int kInfo = 2;
// Ids under which the two recorders store their only template. The same id must be given when
// recording begins and when the template is removed, or the recorded body is not found.
constexpr const char* kRepeatTemplate = "RepeatTemplate";
constexpr const char* kRecordedContent = "RecordedContent";

// Guards the casts to int below, since converting a double outside the int range is undefined
// behaviour. NaN and infinities fail the first test; 2147483647.5 fails the last one, although its
// whole part would fit.
bool InIntRange(double value)
{
    return std::isfinite(value) && value >= double(INT_MIN) && value <= double(INT_MAX);
}

// A formula result as VARIABLE stores it: whole numbers of the int range as integers, anything
// else (NaN and infinities included) with 20 significant digits, always in the classic locale.
Core::CCharString FormatFormulaValue(double value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    // 3.0 is written as "3". 3000000000 is whole but beyond int, so it takes the other branch,
    // where 20 digits still print it in full rather than with an exponent.
    if (InIntRange(value) && value == std::trunc(value)) {
        stream << static_cast<int>(value);
    } else {
        stream.precision(20);
        stream << value;
    }
    return Core::CCharString(stream.str().c_str());
}

// Joins the half-open range [from, to): with parts "image", "_hover", "_dark", the range 0 to 2
// gives "image_hover" and 3 to 3 gives an empty string.
Core::CCharString JoinParts(const std::vector<const char*>& parts, std::size_t from, std::size_t to)
{
    Core::CCharString text;
    for (std::size_t i = from; i < to; ++i)
        text.Append(parts[i]);
    return text;
}

// The folder test is needed because System::FileExists also accepts folders, which
// FindIgnoringCase relies on while it walks down a path.
bool IsRegularFile(const char* path)
{
    return System::FileExists(path) && !System::IsFolder(path);
}

// Changes only the letters A to Z, whatever the locale. Bytes of accented UTF-8 letters stay as
// they are, so such letters must match exactly in a file lookup.
std::string LowerAscii(const char* text)
{
    std::string lower(text);
    for (char& c : lower)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return lower;
}

} // namespace

// Finds path component by component, taking an entry of another letter case where the exact one
// is missing (documents written on Windows name files in any case). Each folder is listed once
// for the parser's life: a skin naming many missing files in one folder listed it for each.
bool CSkinParser::FindIgnoringCase(const char* path, Core::CCharString& found)
{
    Core::CCharString source(path);
    // An absolute path is rebuilt from the root, a relative one from an empty string, which is
    // listed as "." below. Empty components, as in "a//b", are skipped.
    Core::CCharString current(System::IsAbsolutePath(path) ? "/" : "");
    CoreUtilities::CStringTokenizer components(source, '/');
    for (components.First(); !components.IsDone(); components.Next()) {
        if (components.IsEmpty())
            continue;
        Core::CCharString candidate(current);
        System::AppendToPath(candidate, components.GetString());
        // The exact spelling wins whenever it exists; the folder listing is consulted only for a
        // component that is missing as written.
        if (!System::FileExists(candidate.GetString())) {
            const std::string folder = current.IsEmpty() ? "." : current.GetString();
            // The listing is a snapshot keyed by the folder path built so far. emplace keeps the
            // first entry for a lower-case name, so with both "A.png" and "a.PNG" on disk the one
            // listed first is taken.
            auto listing = m_folderListings.find(folder);
            if (listing == m_folderListings.end()) {
                listing = m_folderListings.emplace(folder, CFolderListing{}).first;
                System::CDirectoryWalker walker(folder.c_str());
                // The first entry of each lower-case name, in the order the system lists them.
                for (walker.First(); !walker.IsDone(); walker.Next())
                    listing->second.emplace(LowerAscii(walker.GetValue()), walker.GetValue());
            }
            const auto entry = listing->second.find(LowerAscii(components.GetString()));
            if (entry == listing->second.end())
                return false;
            // Restart from the parent folder, because candidate already ends with the spelling
            // that does not exist.
            candidate = current;
            System::AppendToPath(candidate, entry->second.c_str());
        }
        current = candidate;
    }
    // found is written even when the path turns out to be a folder and the result is false, so
    // callers must go by the return value.
    found = current;
    return IsRegularFile(found.GetString());
}

// Variables and context

void CSkinParser::SetVariable(const char* name, const char* value)
{
    if (name != nullptr)
        m_context->GetVariables().SetValue(name, value);
}

const char* CSkinParser::GetVariable(const char* name) const
{
    return m_context->GetVariables().GetValue(name);
}

void CSkinParser::SetCurrentFile(const char* path)
{
    // The context receives the normalized path before the slashes are converted; only the _FILE_
    // and _DIR_ variables are built from the forward-slash form.
    Core::CCharString file(path);
    System::NormalizePath(file);
    m_context->SetCurrentFile(file.GetString());
    System::ToForwardSlashes(file);
    SetVariable("_FILE_", file.GetString());
    Core::CCharString folder(System::GetFolderPath(file.GetString()), true);
    SetVariable("_DIR_", folder.GetString());
}

// Builds a new context holding just the parts chosen by flags; the others stay as the constructor
// leaves them. The caller owns the returned pointer. The unique_ptr holds it until the end, so an
// exception while copying does not leak it.
CSkinParserContext* CSkinParser::CopyContext(int flags) const
{
    auto context = std::make_unique<CSkinParserContext>(nullptr);
    if (flags & CSkinParserContext::kPaths) {
        context->SetCurrentFile(m_context->GetCurrentFile());
        context->SetBaseFolder(m_context->GetBaseFolder());
    }
    if (flags & CSkinParserContext::kVariables)
        context->GetVariables().CopyFrom(m_context->GetVariables());
    if (flags & CSkinParserContext::kTemplates)
        context->GetTemplates().CopyFrom(m_context->GetTemplates());
    if (flags & CSkinParserContext::kDefinitions)
        context->GetDefinitions().CopyFrom(m_context->GetDefinitions());
    return context.release();
}

void CSkinParser::SetContext(const CSkinParserContext& context)
{
    // Copying a context onto itself would have the maps read from the very object they are
    // changing, so it is skipped.
    if (&context == m_context.get())
        return;
    m_context->SetCurrentFile(context.GetCurrentFile());
    m_context->SetBaseFolder(context.GetBaseFolder());
    m_context->GetVariables() = context.GetVariables();
    m_context->GetDefinitions().CopyFrom(context.GetDefinitions());
    // Templates being replayed must stay alive: while any instance runs, only missing ones are added.
    if (m_activeInstances.empty())
        m_context->GetTemplates().CopyFrom(context.GetTemplates());
    else
        m_context->GetTemplates().GetTemplates().CopyMissingFrom(context.GetTemplates().GetTemplates());
}

void CSkinParser::DefineSystemVariables()
{
    SetVariable("_SYSTEM_TYPE_", "Linux");
    // The folder functions hand over a char array that is freed here once the variable is set. A
    // null result becomes an empty string, so the variable is given a text either way.
    const auto setFolder = [this](const char* name, char* folder) {
        const std::unique_ptr<char[]> owned(folder);
        SetVariable(name, owned ? owned.get() : "");
    };
    setFolder("_PROGRAM_FILES_PATH_", System::GetProgramFilesFolder());
    setFolder("_PROGRAM_FILES_PATH_X86_", System::GetProgramFilesX86Folder());
    setFolder("_PROGRAM_FILES_PATH_X64_", System::GetProgramFilesX64Folder());
    SetVariable("_USER_DOCUMENTS_PATH_", System::Platform::GetDocumentsFolder().c_str());
    SetVariable("_PROCESSOR_ARCHITECTURE_", "x64");
}

// Removes local variables whose scope has ended. Entries are pushed as the document is walked, so
// the innermost ones are at the back and the loop can stop at the first whose depth is still open.
void CSkinParser::ReleaseLocalVariables()
{
    while (!m_localScopes.empty() && m_localScopes.back().depth > m_elementDepth) {
        m_context->GetVariables().Remove(m_localScopes.back().name.GetString());
        m_localScopes.pop_back();
    }
}

// value is written only when the formula can be built. The result may still be NaN or infinite;
// callers that need a usable number check that themselves.
bool CSkinParser::ReadFormula(const char* text, double& value)
{
    std::unique_ptr<Math::IConstant> formula(Math::BuildConstantFormula(text));
    if (!formula)
        return false;
    value = formula->GetValue();
    return true;
}

// A formula where a number is read is parsed at each read, in time growing with its bytes: each
// read takes from the element budget as a "formula" attribute does (a 64 KiB formula read by a
// thousand repeats held the load for minutes).
bool CSkinParser::TakeFormula(const char* text)
{
    // The division rounds down, so a text shorter than kFormulaBytesPerElement costs nothing and
    // passes without touching the budget.
    const int64_t cost = int64_t(CoreUtilities::StringLength(text)) / CSkinElementBudget::kFormulaBytesPerElement;
    return cost == 0 || TakeElements(Core::TextOrEmpty(GetCurrentElementName()), cost);
}

void CSkinParser::ReportInvalidFormula(const char* text)
{
    Core::CCharString message;
    message.Format("Line %d:'", GetCurrentLine());
    message.Append(text);
    message.Append("' is an invalid formula.");
    LogError(message);
}

bool CSkinParser::ReadDoubleOrFormula(const Containers::IConstNamedAttributes& attributes, const char* name,
                                      double& value)
{
    // A missing or empty attribute counts as success and leaves value alone, so the caller's
    // initial value acts as the default. A failed read does not change it either.
    const char* text = ReadAttributeAs(attributes, name, EAttributeRead::kNumber);
    if (CoreUtilities::IsEmptyString(text))
        return true;
    double number = 0.0;
    // A number first; "nan" and "inf" read as numbers by the C library are not accepted.
    if (CoreUtilities::ParseDouble(text, &number) == CoreUtilities::StringLength(text) &&
        std::isfinite(number)) {
        value = number;
        return true;
    }
    // Running out of budget returns without the invalid-formula message, since the formula was
    // never tried.
    if (!TakeFormula(text))
        return false;
    if (ReadFormula(text, number) && std::isfinite(number)) {
        value = number;
        return true;
    }
    ReportInvalidFormula(text);
    return false;
}

bool CSkinParser::ReadIntOrFormula(const Containers::IConstNamedAttributes& attributes, const char* name,
                                   int& value)
{
    // A missing attribute is treated as empty text, so the calls below never receive null.
    const char* valueText = ReadAttributeAs(attributes, name, EAttributeRead::kNumber);
    const char* text = valueText != nullptr ? valueText : "";
    if (CoreUtilities::ParseInt(text, &value, 10) == CoreUtilities::StringLength(text))
        return true;
    double number = 0.0;
    if (!TakeFormula(text))
        return false;
    // A result that is no number or lies outside the int range has no integer to give.
    if (ReadFormula(text, number) && InIntRange(number)) {
        // Fractions are cut towards zero: 3.7 gives 3 and -3.7 gives -3. The range check before it
        // is what makes the cast defined.
        value = static_cast<int>(std::trunc(number));
        return true;
    }
    ReportInvalidFormula(text);
    return false;
}

// VARIABLE and LOCAL_VARIABLE

bool CSkinParser::EvaluateScript(const char* id, const char* script, Core::CCharString& value)
{
    if (!AreBuildTimeScriptsAllowed()) {
        LogError(Concat({id, ": build-time scripts are disabled"}));
        return false;
    }
    if (!IsScriptEngineReady()) {
        // Past the element budget the refusal has been told.
        if (!m_elementsRefused)
            LogError(Concat({id, ": no build-time script engine to run the script"}));
        return false;
    }
    // The base folder is allowed before each evaluation, because an include or a new context may
    // have changed it since the last script ran.
    m_scriptEngine->AllowFolder(GetBaseFolder());
    char* result = nullptr;
    const bool ok = m_scriptEngine->EvaluateString(script, &result, m_log);
    // The engine's result is taken over at once, so it is freed on the failure path too. A
    // successful script that returns null gives an empty value.
    std::unique_ptr<char[]> owned(result);
    if (ok)
        value = owned ? owned.get() : "";
    return ok;
}

// Sets one variable from the first source present, in the order script, formula, value. When a
// script or formula fails, false is returned before SetVariable, so an earlier value of the same
// name survives.
bool CSkinParser::EvaluateVariable(const Containers::IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("id");
    if (CoreUtilities::IsEmptyString(id)) {
        LogError("mandatory id for VARIABLE attribute empty or missing");
        return false;
    }
    // The override attribute only silences this warning; an existing variable is replaced with or
    // without it.
    if (GetVariable(id) != nullptr && !IsTrue(attributes, "override"))
        Log(kWarning, Concat({id, " variable already in use. New definition will overwrite previous one."})
                          .GetString());
    if (const char* script = attributes.GetValue("script")) {
        Core::CCharString value;
        if (!EvaluateScript(id, script, value))
            return false;
        SetVariable(id, value.GetString());
        return true;
    }
    const char* formula = attributes.GetValue("formula");
    if (formula == nullptr) {
        SetVariable(id, attributes.GetValue("value"));
        return true;
    }
    double value = 0.0;
    if (!ReadFormula(formula, value)) {
        LogError(Concat({id, ":'", formula, "' is an invalid formula."}));
        return false;
    }
    SetVariable(id, FormatFormulaValue(value).GetString());
    return true;
}

bool CSkinParser::StartVariable(const Containers::IConstNamedAttributes& attributes)
{
    return EvaluateVariable(attributes);
}

bool CSkinParser::StartLocalVariable(const Containers::IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("id");
    // Must be read before EvaluateVariable, which would itself make the name exist. A name that
    // already had a value gets no scope entry, so it keeps its new value after the scope ends.
    const bool hadValue = id != nullptr && GetVariable(id) != nullptr;
    const bool result = EvaluateVariable(attributes);
    // The entry belongs to the level one above the current depth. Recorded at depth 3 it holds 2,
    // so ReleaseLocalVariables keeps it at depth 2, where following siblings can use it, and drops
    // it at depth 1.
    if (!hadValue && !CoreUtilities::IsEmptyString(id))
        m_localScopes.push_back({m_elementDepth - 1, Core::CCharString(id)});
    return result;
}

void CSkinParser::RunScriptInclude(const Containers::IConstNamedAttributes& attributes)
{
    // The path is made absolute against the base folder. A missing or empty attribute means there
    // is nothing to run and is passed over without a message.
    std::unique_ptr<char[]> path(GetAbsolutePath(attributes, "build_time_script_include", GetBaseFolder()));
    if (!path || path[0] == '\0')
        return;
    if (!AreBuildTimeScriptsAllowed()) {
        Log(kWarning, Concat({"build_time_script_include: build-time scripts are disabled, '", path.get(),
                              "' is not run"})
                          .GetString());
        return;
    }
    if (!IsScriptEngineReady() || !CheckSkinFile(path.get(), "build_time_script_include"))
        return;
    // Folder access comes first, then the file is added, and the module is built last so that it
    // includes the added file.
    m_scriptEngine->AllowFolder(GetBaseFolder());
    m_scriptEngine->AddScriptFile(path.get(), m_log);
    m_scriptEngine->BuildModule(m_log);
}

// Directive modes

bool CSkinParser::StartDefine(const Containers::IConstNamedAttributes&)
{
    m_inDefine = true;
    return true;
}

bool CSkinParser::EndDefine()
{
    m_inDefine = false;
    return true;
}

bool CSkinParser::StartUndefine(const Containers::IConstNamedAttributes&)
{
    m_inUndefine = true;
    return true;
}

bool CSkinParser::EndUndefine()
{
    m_inUndefine = false;
    return true;
}

bool CSkinParser::StartTemplate(const Containers::IConstNamedAttributes& attributes)
{
    // The flag is raised whatever BeginTemplate returns, and EndTemplate lowers it in the same
    // way, so a rejected template does not leave the parser stuck in template mode.
    m_inTemplate = true;
    return m_context->GetTemplates().BeginTemplate(attributes);
}

bool CSkinParser::EndTemplate()
{
    const bool result = m_context->GetTemplates().EndTemplate();
    m_inTemplate = false;
    return result;
}

bool CSkinParser::EndDirective()
{
    return true;
}

bool CSkinParser::StartTemplateUnload(const Containers::IConstNamedAttributes& attributes)
{
    // A missing id or an unknown template is no error: there is nothing to unload and parsing goes
    // on.
    const char* id = attributes.GetValue("template_id");
    if (CoreUtilities::IsEmptyString(id))
        return true;
    IParsedTemplatesMap& templates = m_context->GetTemplates().GetTemplatesMap();
    IParsedTemplate* templ = templates.Find(id);
    if (templ == nullptr)
        return true;
    // Null entries in m_activeInstances are scope markers, not instances, and must be skipped.
    // Every level is searched, because an outer template may still be replaying while an inner one
    // asks for its removal.
    for (IParsedTemplateInstance* instance : m_activeInstances) {
        if (instance != nullptr && instance->GetTemplate() == templ) {
            Core::CCharString message;
            message.Format("Line %d:'", GetCurrentLine());
            message.Append(id);
            message.Append(
                ": TEMPLATE_UNLOAD directive ignored. Cannot undefine a template from within itself.");
            Log(kWarning, message.GetString());
            return true;
        }
    }
    // Remove hands the template over, and it is destroyed when this pointer goes out of scope.
    // That is why the search above must find no running instance of it.
    std::unique_ptr<IParsedTemplate> removed(templates.Remove(id));
    return true;
}

// INCLUDE and INCLUDE_ONCE

bool CSkinParser::IncludeFile(const Containers::IConstNamedAttributes& attributes,
                              const Core::CCharString& path)
{
    // With ignore_missing set to "true" an absent file is skipped as a success, before
    // CheckSkinFile can turn it into a failure. An empty path counts as absent here.
    if (HasValue(attributes, "ignore_missing", "true") && !FileExists(path.GetString()))
        return true;
    if (!CheckSkinFile(path.GetString(), "INCLUDE"))
        return false;
    return ParseXmlFile(path.GetString());
}

bool CSkinParser::StartInclude(const Containers::IConstNamedAttributes& attributes)
{
    // Inline content takes precedence: when it is present the file attribute is not read at all.
    if (const char* content = attributes.GetValue("content"))
        return ParseXmlBuffer(content);
    const char* file = attributes.GetValue("file");
    return IncludeFile(attributes, file != nullptr ? MakeSkinPathAbsolute(file, GetBaseFolder()) : "");
}

bool CSkinParser::StartIncludeOnce(const Containers::IConstNamedAttributes& attributes)
{
    const char* file = attributes.GetValue("file");
    const Core::CCharString path = file != nullptr ? MakeSkinPathAbsolute(file, GetBaseFolder()) : "";
    // The path is entered before the file is parsed, so a file that names itself in an
    // INCLUDE_ONCE finds its own entry and does not recurse.
    if (!m_includedOnce.insert(path).second)
        return true;
    return IncludeFile(attributes, path);
}

// REPEAT

bool CSkinParser::StartRepeat(const Containers::IConstNamedAttributes& attributes)
{
    bool result = true;
    int count = 0;
    int start = 0;
    // A bad count or start falls back to 0 and is reported through the result, but recording still
    // begins below, so that the body is collected and EndRepeat finds its template.
    if (!ReadIntOrFormula(attributes, "count", count)) {
        count = 0;
        result = false;
    }
    if (!ReadIntOrFormula(attributes, "start", start)) {
        start = 0;
        result = false;
    }
    const char* indexList = attributes.GetValue("index_list");
    if (indexList != nullptr && attributes.GetValue("count") != nullptr)
        Log(kWarning, "REPEAT: index_list attribute overrides count attribute");
    m_repeat.count = count;
    m_repeat.start = start;
    // The list and the index name are stored in m_repeat because they are needed only at the end
    // tag, when these attributes are no longer at hand.
    m_repeat.indexList = indexList;
    m_repeat.active = true;
    Containers::CNamedAttributes recording;
    recording.SetValue("id", kRepeatTemplate);
    m_repeatRecorder.BeginTemplate(recording);
    const char* indexName = attributes.GetValue("index_name");
    m_repeat.indexName = indexName != nullptr ? indexName : "index";
    return result;
}

bool CSkinParser::EndRepeat()
{
    m_repeatRecorder.EndTemplate();
    m_repeat.active = false;
    std::unique_ptr<IParsedTemplate> body(m_repeatRecorder.GetTemplatesMap().Remove(kRepeatTemplate));
    // The body and the state are moved out and the members reset before anything is replayed: a
    // REPEAT inside the body uses the same m_repeat and m_repeatRecorder and would otherwise
    // overwrite them.
    const SRepeatState state = m_repeat;
    m_repeatRecorder.Clear();
    m_repeat = SRepeatState();
    if (!body)
        return true;
    if (!ReplayAllowed("REPEAT"))
        return false;

    // Both forms end up as a list of texts. The list "a;b" gives "a" and "b"; count 3 with start 5
    // gives "5", "6" and "7".
    std::vector<Core::CCharString> indices;
    if (!state.indexList.IsEmpty()) {
        CoreUtilities::CStringTokenizer tokens(state.indexList, ';');
        // One past the limit is enough to know the list is too long.
        for (tokens.First(); !tokens.IsDone() && static_cast<int64_t>(indices.size()) <= m_maxRepeatCount;
             tokens.Next())
            indices.emplace_back(tokens.GetString());
    } else {
        // A negative count runs nothing. Stopping at one past the limit keeps memory bounded while
        // still showing that too many were asked for: with a limit of 100, a count of 5000 builds
        // 101 indices, which triggers the warning and the cut to 100.
        const int count = std::min(std::max(state.count, 0), m_maxRepeatCount + 1);
        for (int i = 0; i < count; ++i) {
            Core::CCharString index;
            // The sum is made in long long, so a start of 2147483647 is followed by 2147483648
            // instead of overflowing.
            index.Format("%lld", static_cast<long long>(state.start) + i);
            indices.push_back(std::move(index));
        }
    }
    if (static_cast<int64_t>(indices.size()) > m_maxRepeatCount) {
        Core::CCharString message;
        message.Format("REPEAT: more than %d iterations asked for; only the first %d run", m_maxRepeatCount,
                       m_maxRepeatCount);
        Log(kWarning, message.GetString());
        indices.resize(static_cast<std::size_t>(std::max(m_maxRepeatCount, 0)));
    }

    // The sequence number counts iterations from 0 whatever the index holds. With the default name
    // and start 5, the first pass sees index as 5 and index_seq_number as 0.
    const Core::CCharString sequenceName = Concat({state.indexName.GetString(), "_seq_number"});
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // Asked again before each pass, because the previous one may have used up what was left of
        // the budget.
        if (!ReplayAllowed("REPEAT"))
            return false;
        // An iteration costs the budget even when its body is empty: nested REPEATs would
        // otherwise multiply their counts without replaying a single element.
        ++m_replayedElements;
        Containers::CNamedAttributes parameters;
        parameters.SetValue(state.indexName.GetString(), indices[i].GetString());
        Core::CCharString sequence;
        sequence.Format("%zu", i);
        parameters.SetValue(sequenceName.GetString(), sequence.GetString());
        // The body runs one level deeper than the REPEAT. Once the depth is lowered again,
        // ReleaseLocalVariables drops the local variables of this pass, so the next one starts
        // without them.
        ++m_elementDepth;
        std::unique_ptr<IParsedTemplateInstance> instance(body->Instantiate(parameters, this));
        // No scope marker: text expanded inside the body still sees an enclosing template's parameters.
        m_activeInstances.push_back(instance.get());
        ++m_replayNesting;
        instance->Run();
        --m_replayNesting;
        // The pointer must leave the stack before the instance is destroyed, as ExpandText and the
        // template unload check both follow the pointers held there.
        m_activeInstances.erase(
            std::find(m_activeInstances.begin(), m_activeInstances.end(), instance.get()));
        instance.reset();
        --m_elementDepth;
        ReleaseLocalVariables();
    }
    return true;
}

// Content recording

void CSkinParser::BeginRecording(void* opaque)
{
    // A recording already under way is kept: a second call changes neither its content nor its
    // opaque pointer.
    if (m_contentRecorder)
        return;
    m_contentRecorder = std::make_unique<CTemplateParser>("", "", nullptr);
    Containers::CNamedAttributes recording;
    recording.SetValue("id", kRecordedContent);
    m_contentRecorder->BeginTemplate(recording);
    m_recordingOpaque = opaque;
    m_recordingDepth = 0;
}

// Ends the recording and returns the recorded template, which the caller then owns. The opaque
// pointer given to BeginRecording comes back through the argument, which may be null. Without a
// recording both results are null.
IParsedTemplate* CSkinParser::EndRecording(void** opaque)
{
    if (opaque != nullptr)
        *opaque = nullptr;
    if (!m_contentRecorder)
        return nullptr;
    m_contentRecorder->EndTemplate();
    // The template has to be taken out of the map before the recorder is reset, so that it
    // outlives the recorder.
    IParsedTemplate* recorded = m_contentRecorder->GetTemplatesMap().Remove(kRecordedContent);
    m_contentRecorder.reset();
    if (opaque != nullptr)
        *opaque = m_recordingOpaque;
    m_recordingOpaque = nullptr;
    m_recordingDepth = 0;
    return recorded;
}

void CSkinParser::ExpandText(const char* text, char** result) const
{
    Core::CCharString expanded(text);
    // Only instances above the last null marker are in scope. With the stack A, null, B, C the
    // search from the top sets first to 2, so B and then C are applied; without a marker it stays
    // 0 and all of them are.
    std::size_t first = 0;
    for (std::size_t i = m_activeInstances.size(); i > 0; --i) {
        if (m_activeInstances[i - 1] == nullptr) {
            first = i;
            break;
        }
    }
    for (std::size_t i = first; i < m_activeInstances.size(); ++i) {
        char* replaced = nullptr;
        m_activeInstances[i]->ExpandText(expanded.GetString(), &replaced);
        // Each result feeds the next instance, from the outermost to the innermost, and the old
        // buffer is replaced by the adopted one.
        expanded.Adopt(replaced);
    }
    // Variables are expanded last, on text whose template parameters are already filled in.
    // ExpandVariables lowers room as it goes, and a negative value afterwards means that the text
    // limit was passed.
    int64_t room = GetReplayTextRoom();
    ExpandVariables(m_context->GetVariables(), expanded, '$', room);
    if (room < 0)
        RefuseText("SCRIPT");
    *result = expanded.Duplicate();
}

// Files

bool CSkinParser::ResolveFile(const char* path, Core::CCharString& found)
{
    // A path no file system takes names no file: not looked for, and not kept in the cache.
    if (CoreUtilities::IsEmptyString(path) || System::IsPathTooLong(path))
        return false;
    // Misses are cached as well as hits, so repeated lookups of one path touch the disk once and
    // the letter-case message appears once for it. A file created after a miss stays unseen while
    // that entry remains.
    auto cached = m_fileCache.Find(path);
    if (cached == m_fileCache.end()) {
        SFileAnswer answer;
        if (IsRegularFile(path)) {
            answer.exists = true;
            answer.path = path;
        } else if (FindIgnoringCase(path, answer.path)) {
            // The exact path was tried first, so reaching this point means that at least one
            // component differs in case.
            answer.exists = true;
            Log(kInfo, Concat({"'", path, "' found as '", answer.path.GetString(), "' (letter case differs)"})
                           .GetString());
        }
        cached = m_fileCache.Insert(path, std::move(answer)).first;
    }
    if (!cached->second.exists)
        return false;
    found = cached->second.path;
    return true;
}

bool CSkinParser::FileExists(const char* path)
{
    Core::CCharString found;
    return ResolveFile(path, found);
}

bool CSkinParser::LookupPath(const Containers::IConstNamedAttributes& attributes,
                             const Core::CCharString& name, Core::CCharString& path) const
{
    // False means only that the attribute is absent. An empty one counts as present and goes
    // through the same path building.
    const char* text = attributes.GetValue(name.GetString());
    if (text == nullptr)
        return false;
    // An image's states look its path up many times: one too long to name a file is not made
    // absolute each time (it resolves to nothing whatever is done to it).
    path = System::IsPathTooLong(text) ? Core::CCharString(text) : MakeSkinPathAbsolute(text, GetBaseFolder());
    return true;
}

// Tries the attribute name plus suffix, then the plain name with fallbackSuffix put into the file
// name. With name "image", both suffixes "_down" and only image="a.png" given, the result is
// "a_down.png". Null means that neither attribute is there.
char* CSkinParser::GetFileAttribute(const Containers::IConstNamedAttributes& attributes, const char* name,
                                    const char* suffix, const char* fallbackSuffix)
{
    Core::CCharString path;
    bool found = LookupPath(attributes, Concat({name, suffix}), path);
    if (!found && fallbackSuffix != nullptr && LookupPath(attributes, Core::CCharString(name), path)) {
        System::InsertBeforeExtension(path, fallbackSuffix);
        found = true;
    }
    if (!found)
        return nullptr;
    // No existence test, but a file that exists in another letter case is named as it is on disk.
    Core::CCharString onDisk;
    return ResolveFile(path.GetString(), onDisk) ? onDisk.Duplicate() : path.Duplicate();
}

// Looks for the longest attribute name present and moves the unused pieces into the file name. For
// "image", "_hover", "_dark" it tries image_hover_dark as given, then image_hover with "_dark"
// before the extension, then image with "_hover_dark". Unlike GetFileAttribute, it accepts only
// files that exist. count and firstSuffix must not exceed the sizes of their lists.
bool CSkinParser::FindFileFromParts(const Containers::IConstNamedAttributes& attributes,
                                    const std::vector<const char*>& parts, int count,
                                    const std::vector<const char*>& suffixes, int firstSuffix,
                                    Core::CCharString& result)
{
    std::vector<const char*> names(parts.begin(), parts.begin() + count);
    names.insert(names.end(), suffixes.begin() + firstSuffix, suffixes.end());
    for (std::size_t i = names.size(); i > 0; --i) {
        Core::CCharString path;
        if (!LookupPath(attributes, JoinParts(names, 0, i), path))
            continue;
        System::InsertBeforeExtension(path, JoinParts(names, i, names.size()).GetString());
        if (ResolveFile(path.GetString(), result))
            return true;
    }
    return false;
}

char* CSkinParser::FindFileAttribute(const Containers::IConstNamedAttributes& attributes,
                                     const std::vector<const char*>& parts)
{
    return FindFileAttributeWithSuffixes(attributes, parts, {});
}

char* CSkinParser::FindFileAttributeWithSuffixes(const Containers::IConstNamedAttributes& attributes,
                                                 const std::vector<const char*>& parts,
                                                 const std::vector<const char*>& suffixes)
{
    if (parts.empty())
        return nullptr;
    std::vector<const char*> all(parts);
    all.insert(all.end(), suffixes.begin(), suffixes.end());
    Core::CCharString path;
    // An attribute spelled with every part and suffix is taken at its word and returned without
    // checking the disk; the existence test applies only to the derived names below.
    if (LookupPath(attributes, JoinParts(all, 0, all.size()), path))
        return path.Duplicate();
    // Without suffixes the inner loop must still run once, or the parts alone would never be
    // tried.
    const int firstSuffixes = suffixes.empty() ? 1 : static_cast<int>(suffixes.size());
    // Suffixes are given up before parts, from the front. Parts P1, P2 with suffixes S1, S2 are
    // tried as P1 P2 S1 S2, P1 P2 S2, P1 S1 S2 and P1 S2, so the last suffix is kept throughout.
    for (int n = static_cast<int>(parts.size()); n >= 1; --n) {
        for (int j = 0; j < firstSuffixes; ++j) {
            if (FindFileFromParts(attributes, parts, n, suffixes, std::min<int>(j, suffixes.size()), path))
                return path.Duplicate();
        }
    }
    return nullptr;
}

} // namespace Orlo::AppEngine
