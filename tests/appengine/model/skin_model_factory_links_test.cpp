/*
 * Checks how the model factory turns link attributes and id lists into live connections, and how
 * small wrapper parameters expose the state of links, selectors and collections. Building a link
 * or queueing a selector only records lookups; BuildModel resolves them, connects what it finds
 * and reports missing ids. The fixture's tests share three parameters held by the model, while the
 * links and selectors are locals of each test, which disconnect before they go out of scope.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_object_factories.h"
#include "appengine/model/multi_link_functions.h"
#include "appengine/model/skin_collections.h"
#include "datamodel/multiple_links.h"
#include "datamodel/object_selectors.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CMultipleCaptureParamLink;

namespace {

Containers::CNamedAttributes Attributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Containers::CNamedAttributes attributes;
    for (const auto& [name, value] : pairs)
        attributes.SetValue(name, value);
    return attributes;
}

// Parameters "a", "b" and "c" in [0, 1] owned by the model.
struct LinksFixture : testing::Test, FactoryTest::TModelHarness<>
{
    // Starts a at 0.2, b at 0.8 and c at 0.5. The values differ so that a result read from c shows
    // which source it came from, or that nothing was written.
    LinksFixture()
    {
        const double values[] = {0.2, 0.8, 0.5};
        const char* ids[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            params[i] = new CCaptureParam;
            params[i]->GetEditableInfo().SetMax(1);
            params[i]->SetValue(values[i]);
            model.AddParam(ids[i], params[i], nullptr, 1);
        }
    }
    CCaptureParam* params[3];
};

TEST_F(LinksFixture, AMultiLinkConnectsEveryFoundIdentifierAndReportsTheMissingOne)
{
    CMultipleCaptureParamLink link;
    link.SetMuxFunction(GetParamMuxFunction(Attributes({{"mux_function", "max"}})));
    ASSERT_TRUE(factory.BuildMultiLink(Attributes({{"from", "a;missing;b"}, {"to", "c"}}), link));
    // Three sources and one target make four queued lookups. The missing id is counted too,
    // because nothing is looked up before BuildModel.
    EXPECT_EQ(factory.GetLinkCommandCount(), 4);
    EXPECT_TRUE(link.IsEnabled());
    EXPECT_FALSE(factory.BuildModel());
    // The build fails for the missing id, yet the sources it found are connected: the larger of
    // 0.2 and 0.8 reaches c.
    EXPECT_DOUBLE_EQ(params[2]->GetValue(), 0.8);
    EXPECT_EQ(Messages(0), (std::vector<std::string>{"missing: Unknown identifier (object does not exist)."}));
    params[0]->SetValue(0.9);
    EXPECT_DOUBLE_EQ(params[2]->GetValue(), 0.9);
    // The parameters outlive this local link, so it lets go of them before it is destroyed.
    link.Disconnect();
}

TEST_F(LinksFixture, MultiLinkOptionsAndItsEnabledParameter)
{
    // The id is marked as wanted before the link is built, and the lookup below finds the
    // parameter straight after BuildMultiLink, ahead of BuildModel.
    model.GetWantedIds().AddExposedIdWithPrefixes("m.enabled");
    CMultipleCaptureParamLink link;
    EXPECT_TRUE(factory.BuildMultiLink(
        Attributes({{"id", "m"}, {"from", "a"}, {"to", "c"}, {"enabled", "false"}, {"trigger_condition", "modify"}}),
        link));
    EXPECT_FALSE(link.IsEnabled());
    auto* enabled = FindParamById(model.GetObjects(), "m.enabled", true);
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->GetValue(), 0.0);
    EXPECT_TRUE(factory.BuildModel());
    EXPECT_DOUBLE_EQ(params[2]->GetValue(), 0.5); // modify only: linking pushes nothing
    // Writing the parameter switches the link itself on; from then on a change of a reaches c,
    // which leaves its 0.5.
    enabled->SetValue(1);
    EXPECT_TRUE(link.IsEnabled());
    params[0]->SetValue(0.3);
    EXPECT_NE(params[2]->GetValue(), 0.5);
    link.Disconnect();
    // The model holds m.enabled, which acts on the local link, so it is cleared while that link
    // still exists.
    model.Clear();
}

// Lets the parser reach BuildMultiLink from markup, by adding a handler for PARAM_MULTI_LINK to
// those of the base class.
class CMultiLinkFactory final : public CSkinModelFactory
{
public:
    using CSkinModelFactory::CSkinModelFactory;
    void RegisterParseHandlers() override
    {
        CSkinModelFactory::RegisterParseHandlers();
        GetParser()->AddStartHandler("PARAM_MULTI_LINK", this, &CMultiLinkFactory::StartLink);
    }
    bool StartLink(const Containers::IConstNamedAttributes& attributes)
    {
        links.push_back(std::make_unique<CMultipleCaptureParamLink>());
        return BuildMultiLink(attributes, *links.back());
    }
    // Held by pointer so that a link keeps its address when the vector grows: the lookups queued
    // for it run only after later elements have been parsed.
    std::vector<std::unique_ptr<CMultipleCaptureParamLink>> links;
};

TEST(SkinModelFactoryLinks, MissingEndsAreNamedAndEmptyItemsAreLookedUp)
{
    FactoryTest::TModelHarness<CMultiLinkFactory> h;
    EXPECT_FALSE(h.Parse("<MODEL><PARAM_MULTI_LINK/><PARAM_MULTI_LINK to='x'/><PARAM_MULTI_LINK from='x'/>"
                         "<PARAM_MULTI_LINK from='a;;b' to='c'/></MODEL>",
                         false));
    // A link gets one message for its attributes, and the target is checked first, so the element
    // with neither end names only the missing to. These errors do not stop the parse: the last
    // link is still looked up, its sources in order and then its target. The empty item between
    // the two semicolons counts as an id of its own, hence the message with nothing before the
    // colon.
    const std::vector<std::string> expected = {
        "PARAM_MULTI_LINK: invalid link, missing to attribute.",
        "PARAM_MULTI_LINK: invalid link, missing from attribute.",
        "PARAM_MULTI_LINK: invalid link, missing to attribute.",
        "a: Unknown identifier (object does not exist).",
        ": Unknown identifier (object does not exist).",
        "b: Unknown identifier (object does not exist).",
        "c: Unknown identifier (object does not exist).",
        "Fatal error: model parsing failed",
    };
    EXPECT_EQ(h.Messages(0), expected);
}

TEST_F(LinksFixture, WeakSelectorLinksSkipAMissingIdAndStrongOnesReport)
{
    DataModel::Objects::CConstParamSelector weak;
    DataModel::Objects::CParamSelector strong;
    // The last argument decides what a missing id means: false skips it quietly and the build
    // succeeds, true reports it and the build fails.
    factory.QueueSelectorObjects<DataModel::Objects::CConstParamSelector, DataModel::Objects::IConstCaptureParam>(
        weak, "a;gone;c", false);
    EXPECT_TRUE(factory.BuildModel());
    EXPECT_TRUE(Messages(0).empty());
    EXPECT_EQ(weak.GetObjectCount(), 2);
    // The skipped id leaves no gap, so c moves up to index 1 and reads 0.5. Index 2, its place in
    // the list as written, has no target.
    weak.SetSelectedIndex(1);
    EXPECT_DOUBLE_EQ(weak.GetValue(), 0.5);
    weak.SetSelectedIndex(2);
    EXPECT_FALSE(weak.IsTargetValid());

    factory.QueueSelectorObjects<DataModel::Objects::CParamSelector, DataModel::Objects::ICaptureParam>(
        strong, "a;gone", true);
    EXPECT_FALSE(factory.BuildModel());
    EXPECT_EQ(Messages(0), (std::vector<std::string>{"gone: Unknown identifier (object does not exist)."}));
    weak.Disconnect();
    strong.Disconnect();
}

TEST(StateWrappers, ReadTheirObjectsLive)
{
    Core::CCapture capture;
    // The wrapper is created once and reads the capture at each GetValue, so it turns from 0 to 1
    // without being told.
    std::unique_ptr<DataModel::Objects::IConstCaptureParam> capturing(
        CreateCaptureWrapper(&capture, nullptr, capture.GetBeginCaptureEvent()));
    EXPECT_EQ(capturing->GetValue(), 0.0);
    capture.BeginCapture();
    EXPECT_EQ(capturing->GetValue(), 1.0);

    CMultipleCaptureParamLink link;
    std::unique_ptr<DataModel::Objects::ICaptureParam> enabled(CreateEnableWrapper(&link, nullptr));
    enabled->SetValue(1);
    EXPECT_TRUE(link.IsEnabled());
    std::unique_ptr<DataModel::Objects::ICaptureParam> reverse(CreateReverseWrapper(&link, nullptr));
    // The midpoint already counts as on, so 0.5 reverses the link.
    reverse->SetValue(0.5);
    EXPECT_TRUE(link.IsReverse());

    DataModel::Objects::CConstParamSelector selector;
    CCaptureParam p;
    selector.AddObject(&p);
    std::unique_ptr<DataModel::Objects::IConstCaptureParam> valid(
        CreateTargetValidWrapper(&selector, nullptr, nullptr, nullptr));
    // Holding an object is not enough: until an index is selected the target is invalid and the
    // wrapper reads 0.
    EXPECT_EQ(valid->GetValue(), 0.0);
    selector.SetSelectedIndex(0);
    EXPECT_EQ(valid->GetValue(), 1.0);
    // The parameter p is declared after the selector and is destroyed before it, so the selector
    // disconnects while p still exists.
    selector.Disconnect();

    CSkinCollection collection("list");
    std::unique_ptr<DataModel::Objects::IConstCaptureParam> count(
        CreateCountWrapper(&collection, nullptr, collection.GetCountChangedEvent()));
    // Binds the method and its argument now and calls it only on Execute. The collection has no
    // item factory here, and its count still becomes 3.
    std::unique_ptr<Core::ICommand> setCount(MakeCollectionCommand(&collection, &CSkinCollection::SetCount, 3));
    setCount->Execute();
    EXPECT_EQ(count->GetValue(), 3.0);
}

} // namespace
