/*
 * Reads parameter sets from XML files, runs a principal component analysis over them and maps
 * between the full set and a point on two axes. PCAnalyze turns each accepted file into a row of
 * parameter positions and stores the analysis in a custom property; PCProject reads it there to
 * write x and y from the parameters, PCSynthesize to write the parameters from x and y. An
 * analysis must therefore be stored first, and entry i of the parameter list has to mean the same
 * variable in all three. Setting a value can run listeners that disconnect the action, so links
 * are tested again between writes.
 */
#include "appengine/modelactions/pca_actions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include <tinyxml2.h>

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/model_view_lookups.h"
#include "appengine/modelactions/scan_directory_action.h"
#include "appengine/modelactions/sequence_action.h"
#include "core/output_budget.h"
#include "core/text_utilities.h"
#include "core/xml_data_object.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/object_metadata.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "system/directory_walker.h"
#include "system/folder_access.h"
#include "system/shell.h"

namespace Orlo::AppEngine::ModelActions {

namespace {

// Runs during static initialisation. The && chain stops at the first registration that returns
// false, and the types after it are then not registered.
const bool g_pcaActionsRegistered =
    AddBuiltinModelActionType(
        "PCAnalyze", [] { return static_cast<ICustomActionFactory*>(new CPCAnalyzeActionFactory); }) &&
    AddBuiltinModelActionType(
        "PCProject", [] { return static_cast<ICustomActionFactory*>(new CPCProjectActionFactory); }) &&
    AddBuiltinModelActionType(
        "PCSynthesize", [] { return static_cast<ICustomActionFactory*>(new CPCSynthesizeActionFactory); });

// A missing attribute reads as an empty string, so the actions test an optional id with empty()
// alone.
std::string Text(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetValue(name);
    return value ? value : "";
}

// A number as the "C" locale writes and reads it, whatever the thread's locale: leading blanks
// and a '+' are skipped, the longest number at the start counts, anything else (and "nan" or
// "inf") reads as 0.
double ParseNumber(const char* text)
{
    if (!text)
        return 0.0;
    // std::from_chars accepts neither leading blanks nor a '+', so both are stepped over by hand.
    // " +1.5dB" reads as 1.5: the parse stops at the 'd'.
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '+')
        ++text;
    double value = 0.0;
    const char* end = text + std::strlen(text);
    const auto [next, error] = std::from_chars(text, end, value);
    // from_chars itself accepts "inf" and "nan", hence the finiteness test. A number too large for
    // a double, such as "1e999", comes back as an error and reads as 0 too.
    if (error != std::errc() || next == text || !std::isfinite(value))
        return 0.0;
    return value;
}

// Splits at each '/' and keeps empty pieces, so the result has at least one entry: "Osc/Freq"
// gives "Osc" and "Freq", "Freq" gives itself, and an empty path gives one empty piece.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Fixed notation with 20 decimals, independent of the locale.
void AppendFixed(std::string& text, double value)
{
    // The largest double has 309 digits before the point; with a sign, the point and 20 decimals
    // that makes 331 characters, so 400 hold any finite value. to_chars writes no terminator,
    // which is why the text is appended by range.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 20);
    if (error == std::errc())
        text.append(buffer, end);
    else
        text.append("0");
}

double ValueToPosition(const DataModel::Objects::IConstParamInfo& info, double value)
{
    return info.GetPositionMapper()->ValueToPosition(value);
}

double PositionToValue(const DataModel::Objects::IConstParamInfo& info, double position)
{
    return info.GetPositionMapper()->PositionToValue(position);
}

// Clamped to 0..1; NaN becomes 1.
double ClampPosition(double position)
{
    // The negated comparison is what catches NaN: it fails every comparison and so enters this
    // branch, whereas a test for position > 1.0 would let it through, and std::max would return it
    // unchanged.
    if (!(position <= 1.0))
        position = 1.0;
    return std::max(position, 0.0);
}

// The parameters of a ';' list, one entry per piece (null for an unknown one).
template <class I>
std::vector<I*> LookupParams(IAppModelConnect& model, const std::string& ids, Core::IMessageLog* log)
{
    // The null entries hold their place so that index i still belongs to the i-th id. PCAnalyze
    // reads such a column without a parameter; PCProject and PCSynthesize do nothing while the
    // list contains one.
    std::vector<I*> params;
    for (const std::string& id : SplitList(ids))
        params.push_back(id.empty() ? nullptr : GetModelObject<I>(model, id.c_str(), log, "parameter"));
    return params;
}

// Calls use with the item's object of name seen as an I, when it has one.
template <class I, class F> void WithItemObject(DataModel::ICollectionItem* item, const char* name, F use)
{
    if (!item)
        return;
    item->WithObject(name, [&](Runtime::IDynamicObject& object) {
        if (I* found = Runtime::GetInterface<I>(object))
            use(*found);
    });
}

void SetCaptured(Runtime::ICaptureStringObject* string, const std::string& value)
{
    // Null is accepted so that callers can pass an optional output that was not linked.
    if (!string)
        return;
    string->BeginCapture();
    string->SetValue(value.c_str());
    string->EndCapture();
}

void SetCaptured(Runtime::ICaptureParamObject* param, double value)
{
    if (!param)
        return;
    param->BeginCapture();
    param->SetValue(value);
    param->EndCapture();
}

bool IsLocked(const Runtime::ICaptureParamObject& param)
{
    // A parameter whose metadata has no "locked" number counts as unlocked; any number other than
    // 0 locks it.
    double locked = 0.0;
    return DataModel::ReadNumberAttribute(param.GetInfo().GetMetadata(), "locked", &locked) && locked != 0.0;
}

// The analysis a custom property holds, or null for a value of another class.
const CPCADataPropertyValue* HeldAnalysis(Runtime::IConstCaptureCustomPropertyObject* property)
{
    if (!property)
        return nullptr;
    // The static_cast relies on GetInterface answering kClassId with an object of exactly this
    // class. The result points into the property's value, so use it before anything can replace
    // that value.
    return static_cast<const CPCADataPropertyValue*>(
        property->GetValue().GetInterface(CPCADataPropertyValue::kClassId));
}

} // namespace

// CPCAnalyzeAction

struct CPCAnalyzeAction::SFile
{
    // The file's name without folder and extension, as the results show it.
    std::string name;
    // The path that the wildcards are matched against and that is written back to the file
    // collection.
    std::string relative;
    // Filled only when the current file path string is linked, the one output that uses it; empty
    // otherwise.
    std::string absolute;
};

CPCAnalyzeAction::CPCAnalyzeAction(const Containers::IConstNamedAttributes& attributes)
{
    (void)g_pcaActionsRegistered;
    m_resultsStringId = Text(attributes, "results_string_id");
    m_ioFilesCollectionId = Text(attributes, "io_files_collection_id");
    m_resultsCollectionId = Text(attributes, "results_collection_id");
    m_propertyId = Text(attributes, "property_id");
    m_paramIds = Text(attributes, "param_ids");
    m_paramPaths = Text(attributes, "param_paths");
    m_wildcards = Text(attributes, "wildcards");
    // The pattern goes through the same normalisation as the offered paths; otherwise the two
    // could differ in form and never match.
    if (!m_wildcards.empty())
        m_wildcards = NormalizedPath(m_wildcards);
    m_wildcardsStringId = Text(attributes, "wildcards_string_id");
    m_accuracyParamId = Text(attributes, "accuracy_param_id");
    m_currentFilePathStringId = Text(attributes, "current_file_path_string_id");
    m_roots.AddFolders(Text(attributes, "root_path").c_str(), ';');
}

CPCAnalyzeAction::~CPCAnalyzeAction()
{
    Disconnect();
}

// Only the property is required. Any other output or input that is not found stays null, and the
// run skips it or falls back to the attributes.
bool CPCAnalyzeAction::Connect(IAppModelConnect& model)
{
    Core::IMessageLog* log = ContextLog(GetContext());
    m_gate = model.GetFileGate();
    m_runner.Connect(model);
    m_property =
        GetModelObject<Runtime::ICaptureCustomPropertyObject>(model, m_propertyId.c_str(), log, "property");
    if (!m_resultsStringId.empty())
        m_resultsString = GetCaptureString(model, m_resultsStringId.c_str(), log, "string");
    if (!m_wildcardsStringId.empty())
        m_wildcardsString = GetConstCaptureString(model, m_wildcardsStringId.c_str(), log, "string");
    if (!m_accuracyParamId.empty())
        m_accuracyParam = GetCaptureParam(model, m_accuracyParamId.c_str(), log, "param");
    if (!m_currentFilePathStringId.empty())
        m_currentFilePathString = GetCaptureString(model, m_currentFilePathStringId.c_str(), log, "string");
    m_params = LookupParams<Runtime::IConstCaptureParamObject>(model, m_paramIds, log);
    // Before a collection exists (pre-parse) its item fields are named as referenced.
    auto collection = [&](const std::string& id,
                          std::initializer_list<const char*> fields) -> DataModel::ICollection* {
        if (id.empty())
            return nullptr;
        DataModel::ICollection* found = GetCollection(model, id.c_str(), log, "collection");
        if (!found) {
            // The lookup is made for its side effect and its result is dropped: with the id
            // "files" the model is asked for "files[].path".
            for (const char* field : fields)
                model.GetObject((id + field).c_str());
        }
        return found;
    };
    m_ioFilesCollection = collection(m_ioFilesCollectionId, {"[].path"});
    m_resultsCollection = collection(m_resultsCollectionId, {"[].name", "[].x", "[].y"});
    return m_property != nullptr;
}

void CPCAnalyzeAction::Disconnect()
{
    m_property = nullptr;
    m_gate = nullptr;
    m_resultsString = nullptr;
    m_wildcardsString = nullptr;
    m_accuracyParam = nullptr;
    m_currentFilePathString = nullptr;
    m_ioFilesCollection = nullptr;
    m_resultsCollection = nullptr;
    m_params.clear();
}

void CPCAnalyzeAction::Execute()
{
    if (!m_property)
        return;
    // A timer analysing a large folder held the host's loop at each tick outside the skin's share.
    m_runner.Run("PCAnalyze", [this] { Analyse(); }, System::IsInUserGesture());
}

// Keeps one rule that Publish depends on: files[i] describes row i of the model. Offer adds to
// both together, and the failure path empties both.
void CPCAnalyzeAction::Analyse()
{
    std::vector<SFile> files;
    try {
        m_analysis.GetModel().Clear();
        // The variable count is the number of listed ids, unknown ones included; ReadRow refuses a
        // row of another length.
        m_analysis.GetModel().SetVariablesCount(int(m_params.size()));
        files.reserve(30);
        Gather(files);
        // A failed update is thrown as an allocation failure so that both end in the same empty
        // analysis.
        if (!m_analysis.Update())
            throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        // Out of memory: an empty analysis, never an exception into the framework.
        m_analysis.GetModel().Clear();
        m_analysis.Update();
        // Without this, the published file list would name files that no longer have a row.
        files.clear();
    }
    // Also runs for an empty analysis, so results of an earlier run are replaced rather than left
    // standing.
    Publish(files);
}

void CPCAnalyzeAction::Gather(std::vector<SFile>& files)
{
    std::string wildcardsText = m_wildcards;
    // A linked string replaces the attribute altogether: when it is empty, there is no filter,
    // even if the attribute holds patterns.
    if (m_wildcardsString) {
        const char* value = m_wildcardsString->GetValue();
        wildcardsText = value && *value ? NormalizedPath(value) : "";
    }
    std::vector<std::string> wildcards;
    for (std::string& piece : SplitList(wildcardsText)) {
        // Empty pieces are dropped, so "*.xml;" is one pattern. An empty pattern list lets each
        // file through in Offer.
        if (!piece.empty())
            wildcards.push_back(std::move(piece));
    }

    if (m_ioFilesCollection) {
        for (int i = 0; i < m_ioFilesCollection->GetCount(); ++i) {
            // Tells an item without a "path" string, which is skipped, from one whose path is
            // merely empty.
            bool found = false;
            std::string file;
            WithItemObject<Runtime::IConstCaptureStringObject>(
                m_ioFilesCollection->GetItem(i), "path", [&](Runtime::IConstCaptureStringObject& path) {
                    found = true;
                    file = NormalizedPath(path.GetValue() ? path.GetValue() : "");
                });
            if (!found)
                continue;
            // The gate judges where the path leads: a relative one lies below a root folder.
            const std::string full = Resolve(file);
            if (IsReadable(full))
                Offer(full, file, wildcards, files);
        }
        // With a collection linked the root folders are not walked; they serve just to resolve its
        // relative paths.
        return;
    }
    for (int i = 0; i < m_roots.GetCount(); ++i) {
        if (!IsReadable(m_roots.GetFolder(i)))
            continue;
        // One limit for each root, handed down the whole recursion below it, so the roots do not
        // share a budget.
        System::CTreeWalkLimit limit("PCAnalyze");
        Walk(m_roots.GetFolder(i), "", 0, wildcards, files, limit);
    }
}

bool CPCAnalyzeAction::IsReadable(const std::string& path) const
{
    // Without a gate nothing is refused. This test comes ahead of the work and logs the refusal;
    // ReadRow asks the gate again when it opens the file.
    if (!m_gate || m_gate->IsAllowed(path.c_str(), System::EFileAccess::kRead))
        return true;
    m_gate->Warn("PCAnalyze: '" + CoreUtilities::ShortenQuoted(path) + "' lies outside the folders the skin may read; refused");
    return false;
}

// Walks depth first. relative is the path below root, empty for the root itself, and grows by one
// name at each level.
void CPCAnalyzeAction::Walk(const std::string& root, const std::string& relative, int depth,
                            const std::vector<std::string>& wildcards, std::vector<SFile>& files,
                            System::CTreeWalkLimit& limit)
{
    const std::string folder = relative.empty() ? root : JoinPath(root, relative);
    // Links are not followed and a folder is walked once, however many ways lead to it.
    if (!limit.Enter(folder.c_str()))
        return;
    System::CDirectoryWalker walker(folder.c_str());
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        if (!limit.Count())
            return;
        const std::string name = walker.GetValue();
        // Tested before the folder check, so links to files are passed over as well as links to
        // folders.
        if (name == "." || name == ".." || walker.IsLink())
            continue;
        const std::string path = relative.empty() ? name : JoinPath(relative, name);
        if (walker.IsFolder()) {
            // The root is depth 0, so folders up to m_maxDepth levels below it are entered: with a
            // limit of 2, a and a/b are read but a/b/c is not.
            if (depth < m_maxDepth)
                Walk(root, path, depth + 1, wildcards, files, limit);
        } else {
            // The normalised form is what gets matched, opened and listed, while the descent into
            // folders keeps the name as the walker gave it.
            const std::string offered = NormalizedPath(path);
            Offer(JoinPath(root, offered), offered, wildcards, files);
        }
    }
}

std::string CPCAnalyzeAction::Resolve(const std::string& path) const
{
    Core::CCharString resolved(path.c_str());
    m_roots.ResolvePath(resolved, true, -1);
    return resolved.GetString();
}

// Filters, reads and adds one file. A file that fails at any stage is skipped without a message
// from here, and the run goes on with the next one.
void CPCAnalyzeAction::Offer(const std::string& full, const std::string& relative,
                             const std::vector<std::string>& wildcards, std::vector<SFile>& files)
{
    if (!wildcards.empty()) {
        bool matched = false;
        // One matching pattern is enough. Patterns are compared with the whole relative path,
        // folders included, not with the file name alone.
        for (const std::string& pattern : wildcards)
            matched = matched || CoreUtilities::WildcardMatch(relative.c_str(), pattern.c_str(), false);
        if (!matched)
            return;
    }
    if (m_paramPaths.empty())
        return;
    std::vector<double> row;
    if (!ReadRow(full, row))
        return;
    // The file is listed only after the model took its row. Listing it earlier would shift the
    // names against the rows whenever a row is refused.
    if (!m_analysis.GetModel().AddRow(row))
        return;
    files.push_back({TakeText(System::GetFileNameWithoutExtension(relative.c_str())), relative,
                     m_currentFilePathString ? full : std::string()});
}

// Builds one row with an entry for each piece of "param_paths", in that order. False means the
// file could not be reached, read or parsed, or that the row does not fit the model.
bool CPCAnalyzeAction::ReadRow(const std::string& path, std::vector<double>& row) const
{
    // Read what the gate opened, never the name again after a check.
    System::CGatedPath reached;
    if (m_gate && !m_gate->Reach(path.c_str(), System::EFileAccess::kRead, reached))
        return false;
    std::string content;
    // The size limit is the one XML data objects use, so an oversized file is refused before it is
    // parsed.
    if (!Serialization::ReadBoundedFile(m_gate ? reached.GetPath() : path.c_str(),
                                        Serialization::CXmlDataObject::GetMaxLoadSize(), content))
        return false;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(content.data(), content.size()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* root = document.RootElement();

    const std::vector<std::string> entries = SplitList(m_paramPaths);
    row.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Paths and parameters are paired by index. A piece without a known parameter starts from
        // 0 and keeps its raw value, since there is no mapper to turn it into a position.
        const Runtime::IConstCaptureParamObject* param = i < m_params.size() ? m_params[i] : nullptr;
        // An empty entry, a missing element or attribute: the parameter's default.
        double value = param ? param->GetInfo().GetDefault() : 0.0;
        if (!entries[i].empty()) {
            const std::vector<std::string> parts = SplitPath(entries[i]);
            const tinyxml2::XMLElement* element = root;
            // The pieces before the last name nested child elements, starting below the root
            // element, whose own name is not part of the path. "Osc/Freq" reads the attribute Freq
            // of the root's first child Osc; "Freq" alone reads an attribute of the root.
            for (size_t p = 0; element && p + 1 < parts.size(); ++p)
                element = element->FirstChildElement(parts[p].c_str());
            const char* attribute =
                element && !parts.empty() ? element->Attribute(parts.back().c_str()) : nullptr;
            // An attribute that is present but not a number gives 0, not the default, because
            // ParseNumber reports no failure.
            if (attribute)
                value = ParseNumber(attribute);
        }
        row.push_back(param ? ValueToPosition(param->GetInfo(), value) : value);
    }
    // The lists must be equally long: three ids with two paths give a row of 2 against 3
    // variables, so no file is accepted. Empty rows are refused even when the model has no
    // variables.
    return row.size() == size_t(m_analysis.GetModel().GetVariablesCount()) && !row.empty();
}

void CPCAnalyzeAction::Publish(const std::vector<SFile>& files)
{
    const CPCAModel& model = m_analysis.GetModel();
    // The property is set first, so listeners of the outputs written below already find the new
    // analysis in it.
    m_property->SetValue(m_analysis);

    // The explained variance is used as a position, and the parameter's mapper makes the value: on
    // a linear range of 0 to 100, 0.8 becomes 80.
    if (m_accuracyParam)
        SetCaptured(m_accuracyParam,
                    PositionToValue(m_accuracyParam->GetInfo(), model.GetExplainedVariance(2)));

    // The last column of the projection is x and the one before it y: with 4 columns, columns 3
    // and 2. With fewer than two columns there is no such pair, and the results are written empty.
    Eigen::MatrixXd projection;
    model.ProjectAll(projection);
    const Eigen::Index columns = projection.cols();
    const Eigen::Index rows = projection.rows();
    if (m_resultsString) {
        std::string text;
        if (columns > 1) {
            text.reserve(size_t(rows) * 50);
            // One line for each row, in the form name;x;y with the 20 decimals of AppendFixed.
            for (Eigen::Index i = 0; i < rows; ++i) {
                text += size_t(i) < files.size() ? files[size_t(i)].name : std::string();
                text += ';';
                AppendFixed(text, projection(i, columns - 1));
                text += ';';
                AppendFixed(text, projection(i, columns - 2));
                text += '\n';
            }
        }
        SetCaptured(m_resultsString, text);
    }
    if (m_resultsCollection) {
        m_resultsCollection->SetCount(columns > 1 ? int(rows) : 0);
        // The count is read anew at each pass because listeners may shrink the collection
        // meanwhile. projection and files belong to this run, so listeners cannot change them.
        for (int i = 0; columns > 1 && i < int(rows) && i < m_resultsCollection->GetCount(); ++i) {
            const std::string name = size_t(i) < files.size() ? files[size_t(i)].name : std::string();
            WithItemObject<Runtime::ICaptureStringObject>(m_resultsCollection->GetItem(i), "name",
                                                          [&](auto& string) { SetCaptured(&string, name); });
            // Each item looked up again: a listener of the last value set may have changed the count.
            WithItemObject<Runtime::ICaptureParamObject>(m_resultsCollection->GetItem(i), "x", [&](auto& x) {
                SetCaptured(&x, projection(i, columns - 1));
            });
            WithItemObject<Runtime::ICaptureParamObject>(m_resultsCollection->GetItem(i), "y", [&](auto& y) {
                SetCaptured(&y, projection(i, columns - 2));
            });
        }
    }
    if (m_currentFilePathString) {
        // The string receives the files one after another inside a single capture and is left
        // holding the last one. With no files its value is not touched.
        m_currentFilePathString->BeginCapture();
        for (const SFile& file : files)
            m_currentFilePathString->SetValue(file.absolute.c_str());
        m_currentFilePathString->EndCapture();
    }
    // An analysis without a file (nothing readable, "param_paths" unusable) leaves the user's
    // list as it is instead of emptying it.
    if (m_ioFilesCollection && !files.empty() && m_ioFilesCollection->GetCount() != int(files.size())) {
        // Differing counts mean that some items gave no row. The list is then cut to the analysed
        // files and rewritten in row order: 5 items of which 2 could not be read become 3. With
        // equal counts no item was dropped and the paths stay as they are.
        m_ioFilesCollection->SetCount(int(files.size()));
        for (int i = 0; i < int(files.size()) && i < m_ioFilesCollection->GetCount(); ++i) {
            WithItemObject<Runtime::ICaptureStringObject>(
                m_ioFilesCollection->GetItem(i), "path",
                [&](auto& path) { SetCaptured(&path, files[size_t(i)].relative); });
        }
    }
}

// CPCProjectAction

CPCProjectAction::CPCProjectAction(const Containers::IConstNamedAttributes& attributes)
    : m_propertyId(Text(attributes, "property_id")), m_xParamId(Text(attributes, "x_param_id")),
      m_yParamId(Text(attributes, "y_param_id")), m_paramIds(Text(attributes, "param_ids"))
{
    (void)g_pcaActionsRegistered;
}

CPCProjectAction::~CPCProjectAction()
{
    Disconnect();
}

// An unknown id in the parameter list does not fail the link; Execute does nothing as long as one
// is there.
bool CPCProjectAction::Connect(IAppModelConnect& model)
{
    Core::IMessageLog* log = ContextLog(GetContext());
    m_property = GetModelObject<Runtime::IConstCaptureCustomPropertyObject>(model, m_propertyId.c_str(), log,
                                                                            "property");
    m_x = GetCaptureParam(model, m_xParamId.c_str(), log, "param");
    m_y = GetCaptureParam(model, m_yParamId.c_str(), log, "param");
    m_params = LookupParams<Runtime::ICaptureParamObject>(model, m_paramIds, log);
    return m_property && m_x && m_y;
}

void CPCProjectAction::Disconnect()
{
    // From a listener of x or y while Execute writes them: their gesture ends here, while they
    // still exist.
    if (std::exchange(m_writing, false)) {
        // The flag is already cleared here, so a listener that disconnects again does not repeat
        // this loop. The loop runs over copies of the two pointers, which a nested call cannot
        // reset.
        for (Runtime::ICaptureParamObject* param : {m_x, m_y})
            if (param)
                param->EndCapture();
    }
    m_property = nullptr;
    m_x = nullptr;
    m_y = nullptr;
    m_params.clear();
}

void CPCProjectAction::Execute()
{
    if (!m_x || !m_y)
        return;
    const CPCADataPropertyValue* analysis = HeldAnalysis(m_property);
    // A null parameter would leave a gap in the positions, so the list is refused as a whole.
    if (!analysis || std::find(m_params.begin(), m_params.end(), nullptr) != m_params.end())
        return;
    const int m = analysis->GetModel().GetVariablesCount();
    // Two axes need at least two variables, and the projection needs a position for each: here the
    // sizes must be equal, while PCSynthesize accepts differing ones.
    if (m < 2 || m_params.size() != size_t(m))
        return;
    try {
        std::vector<double> positions;
        positions.reserve(m_params.size());
        for (Runtime::ICaptureParamObject* param : m_params)
            positions.push_back(ValueToPosition(param->GetInfo(), param->GetValue()));
        double x = 0.0, y = 0.0;
        analysis->GetMap().Project(positions, x, y);
        // The current parameters may project outside the area the map covers; such a point is held
        // at its edge, so 1.3 becomes 1.
        x = ClampPosition(x);
        y = ClampPosition(y);
        // Every step reaches the skin's listeners, which may disconnect the action.
        const auto linked = [this] { return m_x && m_y; };
        m_writing = true;
        m_x->BeginCapture();
        if (linked())
            m_y->BeginCapture();
        if (linked())
            m_x->SetValue(PositionToValue(m_x->GetInfo(), x));
        if (linked())
            m_y->SetValue(PositionToValue(m_y->GetInfo(), y));
        if (linked())
            m_x->EndCapture();
        if (linked()) {
            // Cleared before the last call, so that a Disconnect from its listener does not end
            // the captures once more.
            m_writing = false;
            m_y->EndCapture();
        }
    } catch (const std::bad_alloc&) {
    }
}

// CPCSynthesizeAction

CPCSynthesizeAction::CPCSynthesizeAction(const Containers::IConstNamedAttributes& attributes)
    : m_propertyId(Text(attributes, "property_id")), m_xParamId(Text(attributes, "x_param_id")),
      m_yParamId(Text(attributes, "y_param_id")), m_paramIds(Text(attributes, "param_ids")),
      m_closestItemParamId(Text(attributes, "closest_item_param_id")),
      m_ignoreLocked(Text(attributes, "ignore_locked_params") == "true"),
      m_beginCommand(this, &CPCSynthesizeAction::BeginCaptures),
      m_endCommand(this, &CPCSynthesizeAction::EndCaptures)
{
    (void)g_pcaActionsRegistered;
}

CPCSynthesizeAction::~CPCSynthesizeAction()
{
    Disconnect();
}

// Ties the targets' captures to the gestures on x and y, so that a whole drag is one capture on
// the targets instead of one for every change. The two commands are shared by x and y, which is
// why the captures are counted.
void CPCSynthesizeAction::ConnectGestures(bool connect)
{
    for (Runtime::IConstCaptureParamObject* param : {m_x, m_y}) {
        if (!param)
            continue;
        if (connect) {
            param->GetBeginCaptureEvent()->Connect(&m_beginCommand);
            param->GetEndCaptureEvent()->Connect(&m_endCommand);
        } else {
            param->GetBeginCaptureEvent()->Disconnect(&m_beginCommand);
            param->GetEndCaptureEvent()->Disconnect(&m_endCommand);
        }
    }
}

bool CPCSynthesizeAction::Connect(IAppModelConnect& model)
{
    // Otherwise the commands would stay connected to the former x and y, and an open capture would
    // outlive its link.
    Disconnect(); // a second link starts over
    Core::IMessageLog* log = ContextLog(GetContext());
    m_property = GetModelObject<Runtime::IConstCaptureCustomPropertyObject>(model, m_propertyId.c_str(), log,
                                                                            "property");
    m_x = GetConstCaptureParam(model, m_xParamId.c_str(), log, "param");
    m_y = GetConstCaptureParam(model, m_yParamId.c_str(), log, "param");
    if (!m_closestItemParamId.empty())
        m_closestItem = GetCaptureParam(model, m_closestItemParamId.c_str(), log, "param");
    m_params = LookupParams<Runtime::ICaptureParamObject>(model, m_paramIds, log);
    // The closest item and the targets are not needed for a link; the gestures are connected only
    // once both axes and the property are known.
    const bool linked = m_property && m_x && m_y;
    if (linked)
        ConnectGestures(true);
    return linked;
}

void CPCSynthesizeAction::Disconnect()
{
    // A gesture still open on x or y leaves no target parameter captured.
    if (m_captureDepth > 0) {
        // Forces the count to the last level, so that one call releases the targets however deep
        // the nesting is: with x and y both held the count is 2, and a plain call would only lower
        // it to 1. This has to precede clearing m_params, which the release goes through.
        m_captureDepth = 1;
        EndCaptures();
    }
    ConnectGestures(false);
    m_property = nullptr;
    m_x = nullptr;
    m_y = nullptr;
    m_closestItem = nullptr;
    m_params.clear();
}

// Counts nested requests and captures on the first alone. If x begins (0 to 1) the targets are
// captured, and y beginning (1 to 2) changes nothing; as they end, 2 to 1 changes nothing and 1 to
// 0 releases. Execute adds its own pair, which opens a capture only when no gesture is under way.
void CPCSynthesizeAction::BeginCaptures()
{
    if (m_captureDepth++ != 0)
        return;
    // By index: a target's listeners may disconnect the action, which ends the captures and
    // forgets the targets.
    for (size_t i = 0; i < m_params.size(); ++i) {
        if (Runtime::ICaptureParamObject* param = m_params[i])
            param->BeginCapture();
    }
}

void CPCSynthesizeAction::EndCaptures()
{
    // An end without a begin is ignored. It occurs when a gesture was already open as the action
    // was linked, or when Disconnect has released the captures within Execute.
    if (m_captureDepth == 0 || --m_captureDepth != 0)
        return;
    for (size_t i = 0; i < m_params.size(); ++i) {
        if (Runtime::ICaptureParamObject* param = m_params[i])
            param->EndCapture();
    }
}

void CPCSynthesizeAction::Execute()
{
    if (!m_x || !m_y)
        return;
    const CPCADataPropertyValue* analysis = HeldAnalysis(m_property);
    if (!analysis || std::find(m_params.begin(), m_params.end(), nullptr) != m_params.end())
        return;
    const int m = analysis->GetModel().GetVariablesCount();
    // A negative count is raised to 0 before the cast, which would turn it into a huge size. With
    // 5 targets and 3 variables count is 3 and the last two targets get their defaults; with 3
    // targets and 5 variables the last two positions go unused.
    const size_t count = std::min(m_params.size(), size_t(std::max(m, 0)));
    if (count == 0)
        return;
    int32_t closest = -1;
    std::vector<double> positions;
    try {
        // Sized by the variables, not the targets, so that the synthesis has a place for each
        // variable.
        positions.assign(size_t(m), 0.0);
        const double x = ValueToPosition(m_x->GetInfo(), m_x->GetValue());
        const double y = ValueToPosition(m_y->GetInfo(), m_y->GetValue());
        closest = analysis->GetMap().Synthesize(x, y, positions);
    } catch (const std::bad_alloc&) {
        // Nothing has been captured or written yet, so leaving here keeps the targets as they
        // were.
        return;
    }
    // A negative index means there is no result, and the targets and the closest item keep their
    // values.
    if (closest < 0)
        return;

    BeginCaptures();
    // The size is tested at each pass because a listener of SetValue may disconnect the action and
    // empty the list. The loop then ends, EndCaptures finds the count at 0, and the closest item
    // is null and skipped. For the same reason a pass does not touch its parameter after setting
    // it.
    for (size_t i = 0; i < m_params.size(); ++i) {
        Runtime::ICaptureParamObject& param = *m_params[i];
        // Comes before the default is applied, so a locked target beyond the analysis keeps its
        // value too.
        if (m_ignoreLocked && IsLocked(param))
            continue;
        const DataModel::Objects::IConstParamInfo& info = param.GetInfo();
        if (i >= count) {
            param.SetValue(info.GetDefault());
            continue;
        }
        // Clamped first, so that the comparisons below see a number from 0 to 1. With a default at
        // 0.5, a result of 0.50000000002 differs by 2e-11 and is replaced by the default's own
        // position.
        double p = ClampPosition(positions[i]);
        // Values within rounding of an end or of the default land exactly on it.
        if (p < 1e-10)
            p = 0.0;
        else if (p > 0.9999999999)
            p = 1.0;
        else if (const double home = ValueToPosition(info, info.GetDefault()); std::fabs(p - home) < 1e-10)
            p = home;
        if (!std::isnan(p))
            param.SetValue(PositionToValue(info, p));
    }
    EndCaptures();
    // The index is written as the parameter's value, without going through its mapper, and in a
    // capture of its own after those of the targets.
    SetCaptured(m_closestItem, double(closest));
}

} // namespace Orlo::AppEngine::ModelActions
