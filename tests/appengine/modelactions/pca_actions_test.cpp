/*
 * Runs the PCAnalyze, PCProject and PCSynthesize actions from parsed markup against a model and
 * temporary preset files. An analysis turns the files it can read into rows of positions between 0
 * and 1 and leaves its map in a custom property. Projection then turns the current parameters into
 * px and py, and synthesis turns px and py back into parameters, so both need an analysis to have
 * run first. The fixtures hold one model and the objects registered in it, and several tests
 * change that model from a listener while an action or gesture is still under way.
 */
#include "appengine/modelactions/pca_actions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <functional>
#include <locale.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/param_capture.h"
#include "datamodel/proxies/shared_metadata.h"
#include "tests/appengine/modelactions/model_actions_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::ModelActions;
using DataModel::Objects::CCaptureCustomProperty;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;

namespace {

// A collection whose items hold a string "name" and parameters "x" and "y".
class CPointsCollection final : public DataModel::ICollection
{
public:
    // Each of the three dynamic objects is a shell around a capture object held in the same item,
    // so the item must stay at one address once built. The collection keeps items behind
    // unique_ptr for that reason.
    struct CItem final : DataModel::ICollectionItem
    {
        CItem()
        {
            // The same capture object is registered under its writable and its const interface,
            // because a lookup names one interface and would not find the other.
            name.AddInterface<Runtime::ICaptureStringObject>(&nameString, 0);
            name.AddInterface<Runtime::IConstCaptureStringObject>(&nameString, 0);
            for (auto [object, param] : {std::pair{&x, &xParam}, std::pair{&y, &yParam}}) {
                object->AddInterface<Runtime::ICaptureParamObject>(param, 0);
                object->AddInterface<Runtime::IConstCaptureParamObject>(param, 0);
            }
        }
        bool WithObject(const char* id, const std::function<void(Runtime::IDynamicObject&)>& use) override
        {
            // Copying into a string makes the comparisons below compare text; comparing the char
            // pointers themselves would compare addresses.
            const std::string key = id;
            Runtime::IDynamicObject* object = key == "name" ? &name
                                              : key == "x"  ? &x
                                              : key == "y"  ? &y
                                                            : nullptr;
            // An unknown id leaves the callback uncalled and returns false, so a caller can tell a
            // missing object from one it has used.
            if (object)
                use(*object);
            return object != nullptr;
        }
        void Disconnect() override {}
        CCaptureString nameString{""};
        CCaptureParam xParam, yParam;
        Runtime::CDynamicObject name, x, y;
    };

    int GetCount() const override { return int(m_items.size()); }
    void SetCount(int count) override
    {
        // Growing leaves the new slots null and the loop fills them, while items already present
        // keep their address and values. Going from 1 to 3 therefore builds two items, and a
        // reference from At(0) stays valid. Shrinking destroys the items at the end. The count
        // must not be negative, as it is cast to an unsigned size.
        m_items.resize(size_t(count));
        for (auto& item : m_items) {
            if (!item)
                item = std::make_unique<CItem>();
        }
    }
    Core::TIArgEventProvider<int>* GetCountChangingEvent() override { return &m_changing; }
    Core::IEventProvider* GetCountChangedEvent() override { return &m_changed; }
    DataModel::ICollectionItem* GetItem(int index) override
    {
        // An index at or past the count gives null, whereas At() throws for it, which makes a
        // wrong index in a test fail loudly.
        return index < GetCount() ? m_items[size_t(index)].get() : nullptr;
    }
    bool Precompile() override { return true; }
    Runtime::IDynamicObject* GetCountObject() override { return nullptr; }
    void Disconnect() override {}

    CItem& At(int index) { return *m_items.at(size_t(index)); }

private:
    std::vector<std::unique_ptr<CItem>> m_items;
    Core::TArgEventProvider<int> m_changing;
    Core::CEventProvider m_changed;
};

// Counts capture brackets of a parameter.
struct SCaptureCounter
{
    // The parameter's events are given the addresses of the two member commands, and those
    // commands call back into this object. The counter must therefore stay where it was built, and
    // the parameter must outlive it.
    explicit SCaptureCounter(CCaptureParam& param)
        : begin(this, &SCaptureCounter::Begin), end(this, &SCaptureCounter::End), target(param)
    {
        param.GetBeginCaptureEvent()->Connect(&begin);
        param.GetEndCaptureEvent()->Connect(&end);
    }
    ~SCaptureCounter()
    {
        // Without these two calls the events would keep pointers to commands that die with the
        // counter.
        target.GetBeginCaptureEvent()->Disconnect(&begin);
        target.GetEndCaptureEvent()->Disconnect(&end);
    }
    void Begin() { ++begins; }
    void End() { ++ends; }
    int begins = 0;
    int ends = 0;
    Core::TCommand<SCaptureCounter> begin;
    Core::TCommand<SCaptureCounter> end;
    CCaptureParam& target;
};

// Shared set-up for the tests: a model with ranged parameters, two strings, a custom property and
// two collections, plus a temporary folder for the preset files. Tests reach the objects directly
// through the members, and the actions reach the same objects by the ids given here.
struct PCAActions : testing::Test, ModelActionsTest::SModelHarness
{
    PCAActions()
    {
        // The ranges matter to the expected values, since the analysis stores positions within
        // them: a cutoff of 20 in 0..100 becomes 0.2, and the default q of 3 in 0..10 becomes 0.3.
        AddParam("cutoff", 0, 100, 50);
        AddParam("q", 0, 10, 3);
        AddParam("mix", 0, 1, 0.3);
        AddParam("px", 0, 1, 0);
        AddParam("py", 0, 1, 0);
        AddParam("accuracy", 0, 1, 0);
        // The start value of -1 lies below any row index, so a test can tell that synthesis has
        // written an index here.
        AddParam("closest", -1, 1000, -1);
        // The objects made with new are added with a final 1 and the fixture never deletes them.
        // Those it holds as members, like the collections and parameters, are added with 0.
        property = new CCaptureCustomProperty;
        model.AddCustomProperty("analysis", property, nullptr, 1);
        results = new CCaptureString("");
        model.AddString("results", results, nullptr, 1);
        current = new CCaptureString("");
        model.AddString("current", current, nullptr, 1);
        model.AddCollection("points", &points, nullptr, 0);
        model.AddCollection("io", &io, nullptr, 0);
        // Made up front because several tests put preset files below it.
        presets.MakeFolder("sub");
    }
    // Members of this struct are destroyed before its base classes, and the model comes from a
    // base. Clearing it here lets it drop its objects while the parameters and collections are
    // still alive.
    ~PCAActions() override { model.Clear(); }

    // Registers a parameter under the id in both the model and the params map, with its value at
    // the default. The returned reference stays valid when more parameters are added, because the
    // vector moves the unique_ptrs and not the parameters they point to.
    CCaptureParam& AddParam(const char* id, double minimum, double maximum, double defaultValue)
    {
        // Owned here, so that they outlive the model's objects.
        auto& param = owned.emplace_back(std::make_unique<CCaptureParam>());
        param->GetEditableInfo().SetMin(minimum);
        param->GetEditableInfo().SetMax(maximum);
        param->GetEditableInfo().SetDefault(defaultValue);
        param->SetValue(defaultValue);
        model.AddParam(id, param.get(), nullptr, 0);
        params[id] = param.get();
        return *param;
    }
    // Throws std::out_of_range for an id that was never added, so a mistyped id fails the test at
    // once.
    CCaptureParam& Param(const char* id) { return *params.at(id); }

    // Writes both values as attributes of a Filter element, which is what the paths Filter/cutoff
    // and Filter/q address. The texts go into the file unchanged, so they must not contain a
    // single quote.
    void Preset(const std::string& path, const std::string& cutoff, const std::string& q)
    {
        presets.MakeFile(path, "<Preset><Filter cutoff='" + cutoff + "' q='" + q + "'/></Preset>");
    }

    // Parses one action with the given attributes; true when it linked.
    bool Make(const std::string& type, const std::string& id, const std::string& attributes)
    {
        // The attributes are pasted in as markup, so values inside them need their own quotes.
        return Parse("<ACTION type='" + type + "' id='" + id + "' " + attributes + "/>");
    }

    // Asks the property's current value for its analysis interface, which is null if the value
    // does not offer it. The pointer is borrowed from that value, and another run may replace the
    // value, so tests fetch it again after a run.
    const CPCADataPropertyValue* Analysis()
    {
        return static_cast<const CPCADataPropertyValue*>(
            property->GetValue().GetInterface(CPCADataPropertyValue::kClassId));
    }

    std::vector<std::unique_ptr<CCaptureParam>> owned;
    CTempFolder presets;
    std::map<std::string, CCaptureParam*> params;
    CCaptureCustomProperty* property = nullptr;
    CCaptureString* results = nullptr;
    CCaptureString* current = nullptr;
    CPointsCollection points;
    ModelActionsTest::CStringsCollection io{{"path"}};
};

// The thread reads and writes numbers with a decimal comma while it lives.
class CCommaThreadLocale
{
public:
    // newlocale returns null when the locale is not installed. The thread's locale is then left as
    // it was, and IsActive() lets the test skip itself.
    CCommaThreadLocale() : m_locale(newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr))
    {
        // uselocale changes the calling thread alone and returns what was in use before, which the
        // destructor needs to put back.
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~CCommaThreadLocale()
    {
        if (m_locale) {
            // The old locale must be back in use before the new one is freed, since a locale still
            // in use by a thread may not be freed.
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    bool IsActive() const { return m_locale != nullptr; }

private:
    locale_t m_locale;
    locale_t m_previous = nullptr;
};

// Splits text into lines that each end in a newline and drops whatever follows the last one:
// "a\nb\n" gives two lines, "a\nb" gives one and empty text gives none. A count from here thus
// also checks that the last result line is terminated.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(PCAActions, AnalyseReadsEveryFileIntoTheMapWhateverTheLocale)
{
    // Declared first so that the decimal comma is in force both while the files are read and while
    // the results are written.
    CCommaThreadLocale comma;
    if (!comma.IsActive())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    Preset("a.preset", "10", "1");
    Preset("b.preset", "90", "2");
    // The upper-case extension and the subfolder check that *.preset matches without regard to
    // case and that the walk goes below the root.
    Preset("sub/c.PRESET", "50", "9.5");
    // The text file fails the wildcard, while the broken file passes it but cannot be parsed.
    // Neither may add a row, which leaves three.
    presets.MakeFile("notes.txt", "<Preset/>");
    presets.MakeFile("broken.preset", "<Preset><Filter");
    ASSERT_TRUE(Make("PCAnalyze", "analyse",
                     "property_id='analysis' param_ids='cutoff;q' param_paths='Filter/cutoff;Filter/q' "
                     "root_path='" +
                         presets.Path() +
                         "' wildcards='*.preset' results_string_id='results' "
                         "results_collection_id='points' accuracy_param_id='accuracy' "
                         "current_file_path_string_id='current'"))
        << testing::PrintToString(Messages(0));
    Action("analyse")->Execute();

    const std::vector<std::string> lines = Lines(results->GetValue());
    ASSERT_EQ(lines.size(), 3u) << results->GetValue();
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        names.push_back(line.substr(0, line.find(';')));
        // A result line is a name, x and y separated by semicolons, and this cuts out the middle
        // part. For "a;0.25;0.5" the separators are at 1 and 6, so 6 - 1 - 1 = 4 characters from
        // index 2 give "0.25".
        const std::string x = line.substr(line.find(';') + 1, line.rfind(';') - line.find(';') - 1);
        EXPECT_EQ(x.size() - x.find('.') - 1, 20u) << line; // a point and 20 decimals
        // Under the comma locale, a number formatted the locale's way would put a comma into the
        // line.
        EXPECT_EQ(line.find(','), std::string::npos) << line;
    }
    // The order in which a folder lists its files is not fixed, so the names are sorted before
    // they are compared. The search for a row below avoids relying on order for the same reason.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_DOUBLE_EQ(Param("accuracy").GetValue(), 1.0); // two components explain two variables
    ASSERT_EQ(points.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(std::string(points.At(i).nameString.GetValue()).empty());
        EXPECT_GE(points.At(i).xParam.GetValue(), 0.0);
        EXPECT_LE(points.At(i).xParam.GetValue(), 1.0);
    }
    EXPECT_TRUE(std::filesystem::exists(current->GetValue()));
    const CPCADataPropertyValue* analysis = Analysis();
    ASSERT_NE(analysis, nullptr);
    ASSERT_EQ(analysis->GetModel().GetData().rows(), 3);
    // Rows hold positions: cutoff 90 of 0..100 is 0.9, q 9.5 of 0..10 is 0.95.
    const Eigen::MatrixXd& data = analysis->GetModel().GetData();
    bool sawC = false;
    // File c holds 50 and 9.5, so its row is 0.5 and 0.95. Had the point in 9.5 not been
    // understood under the comma locale, the second position would not come out as 0.95.
    for (Eigen::Index i = 0; i < 3; ++i)
        sawC = sawC || (data(i, 0) == 0.5 && data(i, 1) == 0.95);
    EXPECT_TRUE(sawC);
}

TEST_F(PCAActions, AnalyseFillsGapsWithDefaultsAndRejectsRowsOfTheWrongLength)
{
    Preset("a.preset", "10", "1");
    presets.MakeFile("b.preset", "<Preset><Filter cutoff='20'/></Preset>");        // q missing: default 3
    presets.MakeFile("c.preset", "<Preset><Filter cutoff='nan' q='x'/></Preset>"); // texts read as 0
    struct Case
    {
        const char* paths;
        int rows;
        double bQ; // position of q read from b.preset
    };
    // In b.preset cutoff 20 gives 0.2, and q falls back to its default of 3, giving 0.3, whether
    // the attribute is missing or the path entry is empty. With one path or three for the two
    // parameters the lengths do not match, and no file yields a row.
    const Case cases[] = {
        {"Filter/cutoff;Filter/q", 3, 0.3},
        // An empty entry stands for the parameter's default.
        {"Filter/cutoff;", 3, 0.3},
        // Fewer paths than parameters: no file is taken.
        {"Filter/cutoff", 0, 0.0},
        {"Filter/cutoff;Filter/q;Filter/q", 0, 0.0},
    };
    int made = 0;
    for (const Case& test : cases) {
        const std::string id = "analyse" + std::to_string(++made);
        ASSERT_TRUE(
            Make("PCAnalyze", id,
                 std::string("property_id='analysis' param_ids='cutoff;q' accuracy_param_id='accuracy' "
                             "results_string_id='results' results_collection_id='points' param_paths='") +
                     test.paths + "' root_path='" + presets.Path() + "'"));
        // A value that is neither 0 nor a likely result, so the 0 expected for an empty analysis
        // must have been written by the run. Results and points still hold the output of the
        // earlier cases, so finding them empty shows that they were cleared.
        Param("accuracy").SetValue(0.5);
        Action(id.c_str())->Execute();
        const CPCADataPropertyValue* analysis = Analysis();
        // Even a run that takes no file leaves an analysis in the property, with zero rows rather
        // than a null value.
        ASSERT_NE(analysis, nullptr) << test.paths;
        const Eigen::MatrixXd& data = analysis->GetModel().GetData();
        ASSERT_EQ(data.rows(), test.rows) << test.paths;
        if (test.rows == 0) {
            EXPECT_EQ(Param("accuracy").GetValue(), 0.0) << test.paths;
            EXPECT_STREQ(results->GetValue(), "") << test.paths;
            EXPECT_EQ(points.GetCount(), 0) << test.paths;
            continue;
        }
        bool sawB = false, sawC = false;
        for (Eigen::Index i = 0; i < data.rows(); ++i) {
            sawB = sawB || (data(i, 0) == 0.2 && data(i, 1) == test.bQ);
            // Both texts of c.preset read as 0. With a path for q the second position is 0, but
            // with the empty entry q is not read from the file at all and the default puts it at
            // 0.3.
            sawC = sawC || (data(i, 0) == 0.0 && (data(i, 1) == 0.0 || data(i, 1) == 0.3));
        }
        EXPECT_TRUE(sawB) << test.paths;
        EXPECT_TRUE(sawC) << test.paths;
    }
}

TEST_F(PCAActions, AnIoCollectionIsShrunkToTheFilesUsedAndALinkLoopEnds)
{
    Preset("a.preset", "10", "1");
    Preset("b.preset", "90", "2");
    Preset("sub/c.preset", "50", "9");
    io.SetCount(5);
    // The second entry names no file and the fourth names a folder, so two of the five are
    // dropped. The usable ones move up and keep their order.
    const char* paths[] = {"a.preset", "missing.preset", "sub/c.preset", "sub", "b.preset"};
    for (int i = 0; i < 5; ++i)
        Runtime::GetInterface<Runtime::ICaptureStringObject>(
            *Orlo::TestLookups::GetItemObject(io.GetItem(i), "path"))
            ->SetValue(paths[i]);
    ASSERT_TRUE(Make("PCAnalyze", "fromList",
                     "property_id='analysis' param_ids='cutoff;q' param_paths='Filter/cutoff;Filter/q' "
                     "io_files_collection_id='io' root_path='" +
                         presets.Path() + "'"));
    Action("fromList")->Execute();
    EXPECT_EQ(io.Column("path"), (std::vector<std::string>{"a.preset", "sub/c.preset", "b.preset"}));
    ASSERT_NE(Analysis(), nullptr);
    EXPECT_EQ(Analysis()->GetModel().GetData().rows(), 3);

    // A link back to the root: the walk ends and reads each file once.
    ASSERT_EQ(::symlink(presets.Path().c_str(), (presets / "sub/loop").c_str()), 0);
    ASSERT_TRUE(Make("PCAnalyze", "walk",
                     "property_id='analysis' param_ids='cutoff;q' param_paths='Filter/cutoff;Filter/q' "
                     "root_path='" +
                         presets.Path() + "' results_string_id='results'"));
    Action("walk")->Execute();
    EXPECT_EQ(Lines(results->GetValue()).size(), 3u);
}

// Under a skin's file gate the listed paths are judged where they lead: relative ones below the
// root folder are read (whatever the working folder is), and an analysis that reads nothing
// leaves the user's list alone.
TEST_F(PCAActions, AGatedIoListIsResolvedBeforeItIsCheckedAndNeverEmptiedByNothing)
{
    Preset("a.preset", "10", "1");
    Preset("b.preset", "90", "2");
    Preset("sub/c.preset", "50", "9");
    CTempFolder outside;
    outside.MakeFile("secret.preset", "<Preset><Filter cutoff='50' q='3'/></Preset>");
    // The gate has to be in place before the action runs. Its folder is the same as the analysis
    // root, so the relative entries lie inside it and the absolute path into the other folder does
    // not.
    model.ArmFileGate().SetSkinFolder(presets.Path().c_str());
    const std::vector<std::string> listed = {"a.preset", "sub/c.preset", outside / "secret.preset",
                                             "b.preset"};
    io.SetCount(int(listed.size()));
    for (size_t i = 0; i < listed.size(); ++i)
        Runtime::GetInterface<Runtime::ICaptureStringObject>(
            *Orlo::TestLookups::GetItemObject(io.GetItem(int(i)), "path"))
            ->SetValue(listed[i].c_str());
    const std::string common = "property_id='analysis' param_ids='cutoff;q' io_files_collection_id='io' "
                               "root_path='" +
                               presets.Path() + "' ";
    ASSERT_TRUE(Make("PCAnalyze", "fromList", common + "param_paths='Filter/cutoff;Filter/q'"));
    Action("fromList")->Execute();
    ASSERT_NE(Analysis(), nullptr);
    // The entry outside is left out of both the rows and the list, while the others stay in their
    // order.
    EXPECT_EQ(Analysis()->GetModel().GetData().rows(), 3);
    EXPECT_EQ(io.Column("path"), (std::vector<std::string>{"a.preset", "sub/c.preset", "b.preset"}));

    // No usable parameter path: no row, and the list stays.
    ASSERT_TRUE(Make("PCAnalyze", "unusable", common + "param_paths='Filter/cutoff'"));
    Action("unusable")->Execute();
    EXPECT_EQ(Analysis()->GetModel().GetData().rows(), 0);
    EXPECT_EQ(io.Column("path"), (std::vector<std::string>{"a.preset", "sub/c.preset", "b.preset"}));
}

// Links lead nowhere: a link to a folder or file outside is not read, and a chain of folders
// with two links each to the next (2^n paths to the last one) is walked once.
TEST_F(PCAActions, TheWalkFollowsNoLink)
{
    Preset("a.preset", "10", "1");
    Preset("b.preset", "90", "2");
    CTempFolder outside;
    outside.MakeFile("secret.preset", "<Preset><Filter cutoff='50' q='3'/></Preset>");
    // Two kinds of link are tried, one to a folder and one straight to a file. The second has a
    // name ending in .preset, so its name alone would not keep it out.
    ASSERT_EQ(::symlink(outside.Path().c_str(), (presets / "out").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "secret.preset").c_str(), (presets / "leak.preset").c_str()), 0);
    constexpr int kLinks = 12;
    // Folders d0 to d12 are chained, and each of the first twelve holds links a and b to the next.
    // Following them would reach d12 from d0 in 2^12 = 4096 ways. Folders between the ends are
    // requested twice, once as the target and once as the source, so MakeFolder has to accept one
    // that exists.
    for (int i = 0; i < kLinks; ++i) {
        const std::string from = "d" + std::to_string(i), to = "d" + std::to_string(i + 1);
        presets.MakeFolder(from);
        presets.MakeFolder(to);
        ASSERT_EQ(::symlink((presets / to).c_str(), (presets / (from + "/a")).c_str()), 0);
        ASSERT_EQ(::symlink((presets / to).c_str(), (presets / (from + "/b")).c_str()), 0);
    }
    // The last folder is also an ordinary folder directly below the root, so its file is found
    // without following any link and must appear exactly once.
    Preset("d" + std::to_string(kLinks) + "/end.preset", "70", "4");
    ASSERT_TRUE(Make("PCAnalyze", "walk",
                     "property_id='analysis' param_ids='cutoff;q' param_paths='Filter/cutoff;Filter/q' "
                     "root_path='" +
                         presets.Path() + "' results_string_id='results'"));
    Action("walk")->Execute();
    std::vector<std::string> names;
    for (const std::string& line : Lines(results->GetValue()))
        names.push_back(line.substr(0, line.find(';')));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "end"}));
}

TEST_F(PCAActions, WithoutItsPropertyTheAnalysisDoesNotLink)
{
    // The property and one of the two parameters are unknown. Both messages are expected from the
    // one parse, so linking must not stop at the first id it cannot find.
    EXPECT_FALSE(Make("PCAnalyze", "lost", "property_id='nothing' param_ids='cutoff;gone'"));
    const std::vector<std::string> messages = Messages(0);
    const std::string all = testing::PrintToString(messages);
    EXPECT_NE(all.find("nothing: Unknown identifier (object does not exist)."), std::string::npos) << all;
    EXPECT_NE(all.find("gone: Unknown identifier (object does not exist)."), std::string::npos) << all;
    // Here the id exists but names a string where a parameter is required, which is reported with
    // a different message from an unknown id.
    EXPECT_FALSE(
        Make("PCProject", "lostProject", "property_id='analysis' x_param_id='results' y_param_id='py'"));
    EXPECT_NE(
        testing::PrintToString(Messages(0)).find("results: Unknown param identifier (wrong object type)."),
        std::string::npos);
}

// The analysis follows a collection item's parameter; a listener of what one of its three
// publishing loops writes lowers that collection's count, so the item leaves the model in the
// action's own run: the run ends its writes, and the action lets go of the item after it.
TEST_F(PCAActions, AnAnalysisLosingAFollowedItemInItsOwnRunFinishesItsWrites)
{
    Preset("a.preset", "10", "1");
    Preset("b.preset", "90", "2");
    Preset("sub/c.preset", "50", "9");
    struct Case
    {
        const char* loop;
        const char* attributes;
    };
    // Each case switches on one output, so the listener fires from one particular publishing loop
    // and a failure can be traced to it.
    const Case cases[] = {
        {"results", "results_collection_id='points'"},
        {"current path", "current_file_path_string_id='current'"},
        {"io list", "io_files_collection_id='io'"},
    };
    int made = 0;
    for (const Case& test : cases) {
        const std::string list = "list" + std::to_string(++made);
        const std::string id = "analyse" + std::to_string(made);
        // Each pass needs a list of its own, because the listener lowers the count of the one
        // before to 0 and its item is gone. The analysis links to the parameter of item 0, the
        // object that disappears during the run.
        ASSERT_TRUE(Parse("<COLLECTION id='" + list + "' count='1' max_count='2'><PARAM id='$item_id$.p'/>"
                          "</COLLECTION><ACTION type='PCAnalyze' id='" + id + "' property_id='analysis' "
                          "param_ids='cutoff;" + list + "[0].p' param_paths='Filter/cutoff;Filter/q' "
                          "root_path='" + presets.Path() + "' " + test.attributes + "/>"))
            << testing::PrintToString(Messages(0));
        // The items must exist before the run so that a listener can be connected to the first
        // name. The run publishes three rows, so item 0 is still there when its name is written.
        points.SetCount(3);
        // The missing file comes first on purpose: when the list is closed up, entry 0 changes
        // from missing.preset to a.preset, and that change is what calls the listener in the third
        // case.
        const char* paths[] = {"missing.preset", "a.preset", "b.preset", "sub/c.preset"};
        io.SetCount(4);
        for (int i = 0; i < 4; ++i)
            Runtime::GetInterface<Runtime::ICaptureStringObject>(
                *Orlo::TestLookups::GetItemObject(io.GetItem(i), "path"))
                ->SetValue(paths[i]);
        // The pointers can be compared directly because test refers to an element of cases, so its
        // loop member is the very pointer stored there.
        Core::IEventProvider* written =
            test.loop == cases[0].loop   ? points.At(0).nameString.GetValueChangedEvent()
            : test.loop == cases[1].loop ? current->GetValueChangedEvent()
                                         : Runtime::GetInterface<Runtime::ICaptureStringObject>(
                                               *Orlo::TestLookups::GetItemObject(io.GetItem(0), "path"))
                                               ->GetValueChangedEvent();
        const auto lower = Core::MakeCommand([&] {
            DataModel::Objects::ICaptureParam* count =
                FindParamById(model.GetObjects(), (list + ".count").c_str(), false);
            // The listener may be called several times in a run. Lowering the count once is
            // enough, and the check makes the later calls do nothing.
            if (count && count->GetValue() != 0)
                count->SetValue(0);
        });
        written->Connect(lower.get());
        Action(id.c_str())->Execute();
        // The command is destroyed at the end of the pass, while points, current and io live on,
        // so it has to be disconnected first.
        written->Disconnect(lower.get());
        invoker.Pump();
        // Proves that the listener ran during the action; otherwise the checks below would pass
        // without testing the loss of the item.
        EXPECT_EQ(FindParamById(model.GetObjects(), (list + ".count").c_str(), false)->GetValue(), 0)
            << test.loop;
        ASSERT_NE(Analysis(), nullptr) << test.loop;
        EXPECT_EQ(Analysis()->GetModel().GetData().rows(), 3) << test.loop;
        if (test.loop == cases[0].loop) {
            for (int i = 0; i < 3; ++i)
                EXPECT_FALSE(std::string(points.At(i).nameString.GetValue()).empty()) << i;
        } else if (test.loop == cases[1].loop) {
            EXPECT_TRUE(std::filesystem::exists(current->GetValue()));
        } else {
            EXPECT_EQ(io.Column("path"), (std::vector<std::string>{"a.preset", "b.preset", "sub/c.preset"}));
        }
    }
}

// Three files analysed into a map of three variables, then projected and synthesised.
struct PCAMapActions : PCAActions
{
    PCAMapActions()
    {
        // The attributes sit on the root element, so the paths are plain names such as cutoff.
        // Four files are written, which gives the analysis rows 0 to 3.
        presets.MakeFile("a.preset", "<P cutoff='10' q='1' mix='0.9'/>");
        presets.MakeFile("b.preset", "<P cutoff='80' q='2' mix='0.2'/>");
        presets.MakeFile("c.preset", "<P cutoff='50' q='9' mix='0.5'/>");
        presets.MakeFile("d.preset", "<P cutoff='30' q='6' mix='0.1'/>");
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(Make("PCAnalyze", "analyse",
                         "property_id='analysis' param_ids='cutoff;q;mix' param_paths='cutoff;q;mix' "
                         "root_path='" +
                             presets.Path() + "'"));
        // Running the analysis here means that each test on this fixture starts with a map in the
        // property.
        Action("analyse")->Execute();
    }
};

TEST_F(PCAMapActions, ProjectionAndSynthesisRoundTripAnAnalysedFile)
{
    ASSERT_TRUE(Make("PCProject", "project",
                     "property_id='analysis' x_param_id='px' y_param_id='py' param_ids='cutoff;q;mix'"));
    ASSERT_TRUE(Make("PCSynthesize", "synth",
                     "property_id='analysis' x_param_id='px' y_param_id='py' param_ids='cutoff;q;mix' "
                     "closest_item_param_id='closest'"));
    // These are the values of c.preset, so the point projected is one of the analysed rows. The
    // close match asked for below is claimed for such a row and not for arbitrary values.
    Param("cutoff").SetValue(50);
    Param("q").SetValue(9);
    Param("mix").SetValue(0.5);
    Action("project")->Execute();
    const double x = Param("px").GetValue(), y = Param("py").GetValue();
    EXPECT_GE(x, 0.0);
    EXPECT_LE(x, 1.0);

    // Clearing the targets makes sure that the values checked afterwards come from the synthesis
    // and are not left over from the projection.
    Param("cutoff").SetValue(0);
    Param("q").SetValue(0);
    Param("mix").SetValue(0);
    Param("px").SetValue(x);
    Param("py").SetValue(y);
    Action("synth")->Execute();
    EXPECT_NEAR(Param("cutoff").GetValue(), 50, 1e-6);
    EXPECT_NEAR(Param("q").GetValue(), 9, 1e-6);
    EXPECT_NEAR(Param("mix").GetValue(), 0.5, 1e-6);
    // The parameter began at -1, so a value from 0 to 3 shows that it was written and that it
    // names one of the four rows.
    EXPECT_GE(Param("closest").GetValue(), 0.0);
    EXPECT_LE(Param("closest").GetValue(), 3.0);
}

// A projection whose first write of x reaches a listener that runs what is given.
struct PCAProjectionUnder : PCAMapActions
{
    // Runs a projection of c.preset's values and calls the given function once, from inside the
    // action's write of px. Callers use it to pull the model away in the middle of the run and
    // then look at py.
    void ProjectWhile(const std::function<void()>& during)
    {
        ASSERT_TRUE(Make("PCProject", "project",
                         "property_id='analysis' x_param_id='px' y_param_id='py' param_ids='cutoff;q;mix'"));
        Param("cutoff").SetValue(50);
        Param("q").SetValue(9);
        Param("mix").SetValue(0.5);
        // px starts at an odd value so that the projected x differs from it and the change event
        // fires. py starts at 0.25, the value the tests compare with to see whether y was written.
        Param("px").SetValue(0.123);
        Param("py").SetValue(0.25);
        bool heard = false;
        const auto listener = Core::MakeCommand([&] {
            // The flag is set before the function is called, so a further change of px, even one
            // caused by that function, cannot start it again.
            if (!std::exchange(heard, true))
                during();
        });
        Param("px").GetValueChangedEvent()->Connect(listener.get());
        Action("project")->Execute();
        // This still works after the model was cleared, because the fixture owns px and not the
        // model.
        Param("px").GetValueChangedEvent()->Disconnect(listener.get());
        EXPECT_TRUE(heard);
        // Checked for both outcomes: a run cut short must also end any capture it began on x or y.
        EXPECT_FALSE(Param("px").IsCaptured());
        EXPECT_FALSE(Param("py").IsCaptured());
    }
};

// The skin unloaded (the model cleared) while the projection writes: y is left alone, and
// neither ends up held in a gesture.
TEST_F(PCAProjectionUnder, ProjectionUnloadedWhileItWritesStops)
{
    ProjectWhile([&] { model.Clear(); });
    EXPECT_EQ(Param("py").GetValue(), 0.25);
}

// A disconnect alone waits for the run to end: the projection finishes its writes.
TEST_F(PCAProjectionUnder, ProjectionDisconnectedWhileItWritesFinishesFirst)
{
    ProjectWhile([&] { model.DisconnectAll(); });
    EXPECT_NE(Param("py").GetValue(), 0.25);
}

TEST_F(PCAMapActions, SynthesisSnapsToDefaultsHonoursLocksAndResetsExtraParameters)
{
    // The analysis has three variables and this is the fourth id passed to the synthesis, so no
    // variable belongs to it. It starts at 2 to make the reset to 7 visible.
    AddParam("extra", 0, 10, 7).SetValue(2);
    struct Case
    {
        const char* ignoreLocked;
        bool locked;
        bool changed;
    };
    // The lock is honoured when the attribute reads "true". The text "1" does not switch it on, so
    // the locked parameter changes, and with "true" an unlocked parameter changes as usual.
    const Case cases[] = {{"true", true, false}, {"1", true, true}, {"true", false, true}};
    int made = 0;
    for (const Case& test : cases) {
        // "mix" locked through its description's metadata.
        DataModel::Objects::CMTSharedMetadata metadata;
        if (test.locked)
            metadata.AddLockedItem();
        Param("mix").GetEditableInfo().SetMetadata(test.locked ? &metadata : nullptr);
        // None of the files holds 0.77 for mix, so the parameter still having this value means
        // that the synthesis left it alone.
        Param("mix").SetValue(0.77);
        const std::string id = "synth" + std::to_string(++made);
        ASSERT_TRUE(Make("PCSynthesize", id,
                         std::string("property_id='analysis' x_param_id='px' y_param_id='py' "
                                     "param_ids='cutoff;q;mix;extra' ignore_locked_params='") +
                             test.ignoreLocked + "'"));
        Param("extra").SetValue(2);
        Param("px").SetValue(0.5);
        Param("py").SetValue(0.5);
        Action(id.c_str())->Execute();
        EXPECT_EQ(Param("mix").GetValue() != 0.77, test.changed) << test.ignoreLocked << test.locked;
        EXPECT_EQ(Param("extra").GetValue(), 7.0); // beyond the analysis: back to its default
        // The metadata object ends with this pass of the loop, and the parameter must not be left
        // pointing to it.
        Param("mix").GetEditableInfo().SetMetadata(nullptr);
    }
}

TEST_F(PCAMapActions, AGestureOnXOrYHoldsEveryTargetInOneCapture)
{
    ASSERT_TRUE(Make("PCSynthesize", "synth",
                     "property_id='analysis' x_param_id='px' y_param_id='py' param_ids='cutoff;q;mix'"));
    // Both gestures share one capture on the target: it begins with px, is not begun again for py
    // or by the synthesis in between, and ends when the last of the two is released.
    SCaptureCounter cutoff(Param("cutoff"));
    Param("px").BeginCapture();
    Param("py").BeginCapture();
    Param("px").SetValue(0.4);
    Action("synth")->Execute();
    Param("px").EndCapture(); // y still dragging
    EXPECT_EQ(cutoff.begins, 1);
    EXPECT_EQ(cutoff.ends, 0);
    Param("py").EndCapture();
    EXPECT_EQ(cutoff.ends, 1);

    // Unlinking during a gesture ends the captures it began.
    Param("px").BeginCapture();
    EXPECT_TRUE(Param("cutoff").IsCaptured());
    // The gesture on px is still open here, so the target can be released only by the action
    // letting go as the model is cleared.
    model.Clear();
    EXPECT_FALSE(Param("cutoff").IsCaptured());
}

// A listener of the first target's gesture disconnects the model: the gesture begins on no
// target after it, and none is left held.
TEST_F(PCAMapActions, AGestureDisconnectedByATargetsListenerHoldsNothing)
{
    ASSERT_TRUE(Make("PCSynthesize", "synth",
                     "property_id='analysis' x_param_id='px' y_param_id='py' param_ids='cutoff;q;mix'"));
    bool disconnected = false;
    const auto unload = Core::MakeCommand([&] {
        if (!std::exchange(disconnected, true))
            model.DisconnectAll();
    });
    // cutoff is the first id in param_ids, so this listener runs before the gesture has reached q
    // and mix.
    Param("cutoff").GetBeginCaptureEvent()->Connect(unload.get());
    Param("px").BeginCapture();
    Param("cutoff").GetBeginCaptureEvent()->Disconnect(unload.get());
    EXPECT_TRUE(disconnected);
    EXPECT_FALSE(Param("q").IsCaptured());
    EXPECT_FALSE(Param("mix").IsCaptured());
    // Closes the gesture the test itself began on px, which the disconnected model no longer
    // follows.
    Param("px").EndCapture();
}

} // namespace
