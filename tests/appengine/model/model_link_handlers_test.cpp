/*
 * Parses small XML model documents through the real factory and checks what their link elements do
 * to parameters, strings, curves and surfaces. The fixture puts its own objects into the model
 * first, so that a document need hold little more than the links under test. ParseFresh replaces
 * those objects for each document, after which a test writes to a source and reads the target
 * through the fixture's arrays. Tests about memory shares, timers or curves build a separate
 * harness or model and look their objects up by identifier. Errors are read as the messages of
 * kind 0, often compared as a whole list, so order and number matter.
 */
#include "appengine/model/model_link_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_share.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/appengine/model/model_handler_test_support.h"
#include "tests/datamodel/proxies/proxy_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/support/heap_bytes.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;

namespace {

// Parameters a, b, c, d in [0, 1] and strings s1, s2, s3, made afresh for every document.
struct LinkElements : testing::Test, FactoryTest::TModelHarness<>
{
    // Filled here as well as in ParseFresh, for the test that calls Parse directly on the first
    // set of objects.
    LinkElements() { Fill(); }
    // Empties the model before the harness base and its members are destroyed, which the language
    // does after this body.
    ~LinkElements() override { model.Clear(); }

    // Makes the objects with new and registers them under their identifiers; the fixture itself
    // never deletes them. Each call overwrites both arrays, so a pointer copied out of them before
    // a ParseFresh must not be used after it.
    void Fill()
    {
        // The starting values differ from one another so that a copied, reversed or combined value
        // can be told from an untouched one: b at 0.25 was copied from a, at 0.75 it was reversed,
        // at 0.5 it was left alone.
        const double values[] = {0.25, 0.5, 0.75, 0.0};
        const char* ids[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i) {
            params[i] = new CCaptureParam;
            params[i]->GetEditableInfo().SetMax(1);
            params[i]->SetValue(values[i]);
            model.AddParam(ids[i], params[i], nullptr, 1);
        }
        const char* texts[] = {"x", "y", ""};
        const char* names[] = {"s1", "s2", "s3"};
        for (int i = 0; i < 3; ++i) {
            strings[i] = new CCaptureString(texts[i]);
            model.AddString(names[i], strings[i], nullptr, 1);
        }
    }
    // Parses a model document holding body, in a model cleared of everything before.
    bool ParseFresh(const std::string& body)
    {
        // The order matters. Clear takes away what the previous document left, Fill must come
        // before the parse because the links look up their ends by identifier, and the log is
        // emptied last so that Messages holds this parse's lines alone.
        model.Clear();
        Fill();
        log.Clear();
        return Parse("<MODEL>" + body + "</MODEL>", false);
    }
    // Looks up without reporting, so a missing identifier gives null and adds no line to the log a
    // test may go on to check.
    ICaptureParam* Param(const char* id) { return FindParamById(model.GetObjects(), id, false); }

    CCaptureParam* params[4];
    CCaptureString* strings[3];
};

} // namespace

TEST_F(LinkElements, ParamLinkSwitches)
{
    // Each row starts from a = 0.25 and b = 0.5. With reverse, b becomes 1 - 0.25 = 0.75, then 1 -
    // 0.35 = 0.65. With x*2 it becomes 0.5, then 0.7, so the formula wins over the response curve
    // named beside it. With "modify" the build leaves b at 0.5 until a is written. The rows "no"
    // and "Diff" pin that these spellings are not recognised: capture still follows, and the link
    // copies as usual.
    const struct
    {
        const char* attributes;
        double linked;     // b once the build linked a to b
        double afterWrite; // b once a is set to 0.35 (diff: b's change)
        bool diff;
        bool captured; // b follows a's gesture
    } cases[] = {
        {"", 0.25, 0.35, false, true},
        {R"(trigger_condition="always")", 0.25, 0.35, false, true},
        {R"(trigger_condition="modify")", 0.5, 0.35, false, true},
        {R"(capture_enabled="0")", 0.25, 0.35, false, false},
        {R"(capture_enabled="no")", 0.25, 0.35, false, true},
        {R"(enabled="false")", 0.5, 0.5, false, false},
        {R"(reverse="true")", 0.75, 0.65, false, true},
        {R"(formula="x*2" response_curve="square")", 0.5, 0.7, false, true},
        {R"(formula="v/2" variable="v")", 0.125, 0.175, false, true},
        {R"(mode="Diff")", 0.25, 0.35, false, true},
        {R"(mode="diff")", 0.0, 0.1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_TRUE(ParseFresh(std::string(R"(<PARAM_LINK from="a" to="b" )") + c.attributes + "/>"));
        // Taken before a is written, as the base for the diff row: there b is expected to move by
        // 0.35 - 0.25 = 0.1 from wherever the build left it. That row's linked value of 0.0 is a
        // filler and is not compared.
        const double linked = params[1]->GetValue();
        if (!c.diff) {
            EXPECT_DOUBLE_EQ(linked, c.linked);
        }
        params[0]->SetValue(0.35);
        // One expression serves both kinds of row: the base subtracted is b's earlier value for
        // diff and 0 otherwise. The tolerance absorbs the rounding of the subtraction.
        EXPECT_NEAR(params[1]->GetValue() - (c.diff ? linked : 0.0), c.afterWrite, 1e-12);
        // The gesture is opened on the source alone; b counts as captured just when the link
        // passes it on. It is closed again before the next row clears the model.
        params[0]->BeginCapture();
        EXPECT_EQ(params[1]->IsCaptured(), c.captured);
        params[0]->EndCapture();
        EXPECT_TRUE(Messages(0).empty());
    }
}

// Expects one line per missing end, sources before targets and in list order within each. An end
// that exists, such as a in "m1;a;m2", adds no line.
TEST_F(LinkElements, EndsAreLookedUpSourceFirstAndMissingOnesReported)
{
    // The rows cover four kinds of failure: an unknown identifier, an object of the wrong kind, an
    // absent or empty attribute, and a formula that does not parse. An empty to attribute is told
    // in the same words as an absent one.
    const struct
    {
        const char* element;
        bool parsed;
        std::vector<std::string> errors;
    } cases[] = {
        {R"(<PARAM_LINK from="x1" to="x2"/>)",
         false,
         {"x1: Unknown identifier (object does not exist).",
          "x2: Unknown identifier (object does not exist)."}},
        {R"(<PARAM_MULTI_LINK from="m1;a;m2" to="m3;b"/>)",
         false,
         {"m1: Unknown identifier (object does not exist).",
          "m2: Unknown identifier (object does not exist).",
          "m3: Unknown identifier (object does not exist)."}},
        {R"(<PARAM_CONNECTION id1="k1" id2="k2"/>)",
         false,
         {"k1: Unknown identifier (object does not exist).",
          "k2: Unknown identifier (object does not exist)."}},
        {R"(<STRING_LINK from="s1" to="a"/>)", false, {"a: Unknown string identifier (wrong object type)."}},
        {R"(<PROPERTY_LINK from="s1" to="s2"/>)",
         false,
         {"s1: Unknown read only custom property identifier (wrong object type).",
          "s2: Unknown custom property identifier (wrong object type)."}},
        {R"(<PARAM_LINK from="a"/>)", false, {"PARAM_LINK: invalid link, missing to attribute."}},
        {R"(<CURVE_LINK to="c1"/>)", false, {"CURVE_LINK: invalid link, missing from attribute."}},
        {R"(<STRING_MULTI_LINK from="s1" to=""/>)",
         false,
         {"STRING_MULTI_LINK: invalid link, missing to attribute."}},
        {R"(<PARAM_CONNECTION id2="a"/>)",
         false,
         {"PARAM_CONNECTION: invalid connection, missing id1 attribute."}},
        {R"(<PARAM_LINK from="a" to="b" formula="x+"/>)",
         false,
         {"Cannot create curve for link, invalid formula."}},
        {R"(<PARAM_MULTI_LINK from="a" to="b" formula="(x"/>)",
         false,
         {"Cannot create curve for link, invalid formula."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(ParseFresh(c.element), c.parsed);
        std::vector<std::string> errors = Messages(0);
        // A failed parse may end with the factory's own closing line. It is dropped so that the
        // table lists what the element itself reported.
        if (!errors.empty() && errors.back() == "Fatal error: model parsing failed")
            errors.pop_back();
        EXPECT_EQ(errors, c.errors);
    }
}

// Each list is held to 1,024 entries: every change walks them all.
TEST_F(LinkElements, AMultiLinkListsAtMostItsBoundOfObjects)
{
    // The loop starts at 1 because the list already holds one name, so it ends with exactly
    // kMaxListedObjects entries, the longest list accepted.
    std::string list = "a";
    for (int i = 1; i < DataModel::Objects::CMultipleCaptureParamLink::kMaxListedObjects; ++i)
        list += ";a";
    EXPECT_TRUE(ParseFresh(R"(<PARAM_MULTI_LINK from=")" + list + R"(" to="b"/>)"));
    EXPECT_TRUE(Messages(0).empty());
    // Naming a 1,024 times still gives 0.25: the default combination does not add its sources up,
    // which would have driven b to its maximum of 1.
    EXPECT_DOUBLE_EQ(params[1]->GetValue(), 0.25);
    // Putting s2 in front makes 1,025 names, one too many. The list also names a, which is no
    // string, yet the first error is about the length.
    EXPECT_FALSE(ParseFresh(R"(<STRING_MULTI_LINK from="s1" to="s2;)" + list + R"("/>)"));
    std::vector<std::string> errors = Messages(0);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(),
              "STRING_MULTI_LINK: a list names more than 1024 objects; the element is ignored.");
}

TEST_F(LinkElements, AMultiLinkWithAMissingEndStaysUnattached)
{
    // The link is in the model already: nothing to find, nothing linked, the rest still works.
    EXPECT_FALSE(ParseFresh(R"(<PARAM_MULTI_LINK from="a"/><PARAM_LINK from="a" to="b"/>)"));
    // d started at 0.0 and nothing has written to it.
    EXPECT_DOUBLE_EQ(params[3]->GetValue(), 0.0);
    // The element after the failed one was still built: b went from 0.5 to a's 0.25, although the
    // parse as a whole returned false.
    EXPECT_DOUBLE_EQ(params[1]->GetValue(), 0.25);
}

TEST_F(LinkElements, ParamMultiLinkCombinesInListOrderWithinItsTriggerRange)
{
    // The comparison runs from left to right over the list as written, c then b then a. In the
    // order a, b, c the same values would give 0, since 0.25 > 0.5 is false. The operator is
    // escaped because it stands in an XML attribute.
    ASSERT_TRUE(ParseFresh(R"(<PARAM_MULTI_LINK from="c;b;a" to="d" mux_function="&gt;"/>)"));
    EXPECT_DOUBLE_EQ(params[3]->GetValue(), 1.0); // 0.75 > 0.5 > 0.25
    // Breaks the first comparison, as 0.75 > 0.8 is false, so d falls from 1 to 0.
    params[1]->SetValue(0.8);
    EXPECT_DOUBLE_EQ(params[3]->GetValue(), 0.0);

    ASSERT_TRUE(ParseFresh(R"(<PARAM_MULTI_LINK from="a" to="d" mux_function="max" trigger_min="0.5"/>)"));
    // 0.4 lies below trigger_min, so the write does not reach d, which keeps the 0.0 it was filled
    // with.
    params[0]->SetValue(0.4);
    EXPECT_DOUBLE_EQ(params[3]->GetValue(), 0.0);
    params[0]->SetValue(0.6);
    EXPECT_DOUBLE_EQ(params[3]->GetValue(), 0.6);
    params[0]->SetValue(0.9);
    EXPECT_DOUBLE_EQ(params[3]->GetValue(), 0.9); // no upper bound
}

TEST_F(LinkElements, SwitchesAreExposedUnderTheLinksId)
{
    // The third link has no id, and the parse must accept it beside the two that have one. The
    // names are looked up with the full parse, where an identifier need not be used by the
    // document to be made.
    ASSERT_TRUE(ParseFresh(R"(<PARAM_LINK id="l" from="a" to="b" reverse="1"/>
                              <PARAM_CONNECTION id="k" id1="c" id2="d" enabled="false"/>
                              <PARAM_LINK from="a" to="d"/>)"));
    for (const char* id : {"l.enabled", "l.reverse", "l.mode", "k.enabled", "k.reverse", "k.mode"})
        EXPECT_NE(Param(id), nullptr) << id;
    // The published switches start at what the attributes said: reverse="1" reads 1,
    // enabled="false" reads 0, and a link without a mode attribute reads 0.
    EXPECT_EQ(Param("l.reverse")->GetValue(), 1.0);
    EXPECT_EQ(Param("k.enabled")->GetValue(), 0.0);
    EXPECT_EQ(Param("l.mode")->GetValue(), 0.0);

    // The switches act on the running link. With reverse off, the next write of 0.3 to a arrives
    // as 0.3 and not as 0.7.
    Param("l.reverse")->SetValue(0.0);
    params[0]->SetValue(0.3);
    EXPECT_DOUBLE_EQ(params[1]->GetValue(), 0.3);
    // 1 selects the difference mode, in which b is moved by the change of a instead of being set
    // to its value.
    Param("l.mode")->SetValue(1.0);
    params[0]->SetValue(0.4);
    EXPECT_NEAR(params[1]->GetValue(), 0.4, 1e-12); // 0.3 moved by the change of 0.1
    // Another step of 0.1, added to the 0.4 that b has reached. Sums of such steps round, hence
    // the tolerance.
    params[0]->SetValue(0.5);
    EXPECT_NEAR(params[1]->GetValue(), 0.5, 1e-12);
}

TEST_F(LinkElements, ALinkWithoutAUseOfItsSwitchesExposesNone)
{
    // The pre-parse learns the names the document uses: not the switches.
    ASSERT_TRUE(Parse(R"(<MODEL><PARAM_LINK id="l" from="a" to="b" reverse="true"/></MODEL>)", true));
    EXPECT_EQ(Param("l.enabled"), nullptr);
    EXPECT_EQ(Param("l.reverse"), nullptr);
    // The link itself is still built and reversed, 1 - 0.25 = 0.75; what is left out is the
    // parameters that would expose its switches.
    EXPECT_DOUBLE_EQ(params[1]->GetValue(), 0.75);
}

TEST_F(LinkElements, StringLinksCopyJoinAndFormat)
{
    // The build copies at once: s2 held "y" and reads "x" before anything is written to s1.
    ASSERT_TRUE(ParseFresh(R"(<STRING_LINK from="s1" to="s2"/>)"));
    EXPECT_STREQ(strings[1]->GetValue(), "x");

    // The separator stands between the texts and not after the last: "p", then ", ", then the "y"
    // s2 was filled with.
    ASSERT_TRUE(ParseFresh(R"(<STRING_MULTI_LINK from="s1;s2" to="s3" separator=", "/>)"));
    strings[0]->SetValue("p");
    EXPECT_STREQ(strings[2]->GetValue(), "p, y");

    ASSERT_TRUE(ParseFresh(R"(<PARAM_TO_STRING_LINK from="a" to="s3" content="[{name}]"/>)"));
    // Changing the name alone, with no write to the value, is enough for the link to format its
    // text again.
    params[0]->GetEditableInfo().SetName("Alpha");
    EXPECT_STREQ(strings[2]->GetValue(), "[Alpha]");
}

// A long string named many times in a join, or a long comment many times in a pattern, made
// texts past what a string holds while the skin loaded. Within a small share each is refused,
// told in one line of the log, and the target keeps its text.
TEST(TextLinkElements, TextsPastTheSkinsShareAreRefusedWithOneLine)
{
    // Set before the harness creates its model, and declared outside the loop so that it outlives
    // both harnesses.
    const HandlerTest::CShareLimit limit(uint64_t(8) << 20);
    const std::string big(size_t(1) << 20, 'x');
    // The list begins with one name and gets 70 more, so the join would take 71 MiB; the pattern
    // repeats the 1 MiB comment 70 times. Both are far past the 8 MiB share, while the single text
    // fits.
    std::string sources = "big";
    std::string pattern;
    for (int i = 0; i < 70; ++i) {
        sources += ";big";
        pattern += "{comment}";
    }
    struct Case
    {
        std::string body;
        const char* line;
    } cases[] = {
        {"<STRING id='big' default='" + big + "'/><STRING id='t' default='kept'/>"
         "<STRING_MULTI_LINK from='" + sources + "' to='t'/>",
         "STRING_MULTI_LINK to 't'"},
        {"<PARAM id='big' comment='" + big + "'/><STRING id='t' default='kept'/>"
         "<PARAM_TO_STRING_LINK from='big' to='t' content='" + pattern + "'/>",
         "PARAM_TO_STRING_LINK to 't'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FactoryTest::TModelHarness<> h;
        // The result is not checked, as what counts is the target's text and the log.
        h.Parse("<MODEL>" + c.body + "</MODEL>", false);
        auto* target = FindStringById(h.model.GetObjects(), "t", false);
        ASSERT_NE(target, nullptr);
        EXPECT_STREQ(target->GetValue(), "kept");
        const std::vector<std::string> errors = h.Messages(0);
        // Exactly one line, so the refusal must not be repeated for each source or placeholder.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.line), std::string::npos) << errors[0];
        h.model.Clear();
    }
}

TEST(AnimatedLinkElement, GlidesOnTheModelsTimersAndPublishesItsRefreshTime)
{
    // The timers are driven by hand, so the glide advances when Tick is called and the test does
    // not wait on a clock. They are declared before the model, which holds their address and so
    // must be destroyed first.
    Tests::CFakeTimers timers;
    CTempFolder folder;
    CoreUtilities::CMemMessageLog log;
    CSkinParser parser{&log};
    CSkinModel model{&timers, nullptr, nullptr, &log};
    CSkinModelFactory factory{&log, &parser, &model, nullptr};
    auto* a = new CCaptureParam;
    auto* b = new CCaptureParam;
    for (CCaptureParam* param : {a, b})
        param->GetEditableInfo().SetMax(1);
    model.AddParam("a", a, nullptr, 1);
    model.AddParam("b", b, nullptr, 1);
    folder.MakeFile("m.xml", R"(<MODEL>
  <PARAM_ANIMATED_LINK id="g" from="a" to="b" duration_ms="0" refresh_time_ms="20" trigger_condition="modify"/>
</MODEL>)");
    ASSERT_TRUE(factory.ParseModel((folder / "m.xml").c_str(), false));
    ICaptureParam* refresh = FindParamById(model.GetObjects(), "g.refresh_time_ms", false);
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->GetValue(), 20.0);
    // The link runs on a single timer whose period is the refresh_time_ms of the document.
    ASSERT_EQ(timers.GetCount(), 1);
    EXPECT_EQ(timers.GetPeriod(0), 20);

    a->SetValue(0.75);
    // With a duration of 0 there is nothing to glide through: one tick takes b the whole way to
    // 0.75.
    timers.Tick();
    EXPECT_DOUBLE_EQ(b->GetValue(), 0.75);
    model.Clear();
}

// The build copies from id1 to id2, after which a write to either end reaches the other. With
// reverse both directions mirror the value: a = 0.25 gives b = 0.75, and b = 0.1 gives a = 0.9.
TEST_F(LinkElements, AConnectionDrivesBothWays)
{
    ASSERT_TRUE(ParseFresh(R"(<PARAM_CONNECTION id1="a" id2="b"/>)"));
    EXPECT_DOUBLE_EQ(params[1]->GetValue(), 0.25);
    params[1]->SetValue(0.6);
    EXPECT_DOUBLE_EQ(params[0]->GetValue(), 0.6);

    ASSERT_TRUE(ParseFresh(R"(<PARAM_CONNECTION id1="a" id2="b" reverse="true"/>)"));
    EXPECT_DOUBLE_EQ(params[1]->GetValue(), 0.75);
    params[1]->SetValue(0.1);
    EXPECT_DOUBLE_EQ(params[0]->GetValue(), 0.9);
}

TEST(CurveLinkElements, CopyCombineOrKeepTheLinksOwnCombination)
{
    using DataModel::Objects::ICaptureCurve;
    using DataModel::Objects::ICaptureSurface;
    HandlerTest::CHarness h;
    // The links build on each other: c must already hold the copy of f when product combines f
    // with c. At 3 both give 6, so product gives 6 * 6 = 36.
    ASSERT_TRUE(h.Load(R"(<FORMULA_CURVE id="f" formula="x*2"/>
                          <CURVE id="c"/><CURVE id="product"/><CURVE id="other"/><CURVE id="plain"/>
                          <CURVE_LINK from="f" to="c"/>
                          <CURVE_MULTI_LINK from="f;c" to="product" mux_function="*"/>
                          <CURVE_MULTI_LINK from="f;c" to="other" mux_function="plus"/>
                          <CURVE_MULTI_LINK from="f;c" to="plain"/>
                          <FORMULA_SURFACE id="g" formula="x+y"/><SURFACE id="s"/>
                          <SURFACE_LINK from="g" to="s"/>
                          <PROPERTY id="p1"/><PROPERTY id="p2"/><PROPERTY_LINK from="p1" to="p2"/>)"));
    // The unknown word "plus" leaves no error either.
    EXPECT_TRUE(h.Messages(0).empty());
    EXPECT_EQ(h.Find<ICaptureCurve>("c")->GetValue().Evaluate(3), 6);
    EXPECT_EQ(h.Find<ICaptureCurve>("product")->GetValue().Evaluate(3), 36);
    // An unknown word leaves the link's own combination.
    EXPECT_EQ(h.Find<ICaptureCurve>("other")->GetValue().Evaluate(3),
              h.Find<ICaptureCurve>("plain")->GetValue().Evaluate(3));
    EXPECT_EQ(h.Find<ICaptureSurface>("s")->GetValue().Evaluate(1, 2), 3);
    h.model.Clear();
}

// A curve listed among its own link's sources had its tree multiplied at every refresh (a state
// load disables and enables the model): it stays as it is, and the link's copies count in the
// skin's share.
TEST(CurveLinkElements, ATargetAmongItsSourcesStaysAsItIsAcrossRefreshes)
{
    using DataModel::Objects::ICaptureCurve;
    const HandlerTest::CShareLimit limit(uint64_t(16) << 20);
    HandlerTest::CHarness h;
    // f and 1,023 times t make 1,024 names, the most a list may hold, so that a target multiplied
    // into itself would grow as fast as it can.
    std::string sources = "f";
    for (int i = 1; i < 1024; ++i)
        sources += ";t";
    // t is both source and target, while u is a target alone; u shows that the link still works
    // for its other targets.
    ASSERT_TRUE(h.Load(R"(<FORMULA_CURVE id="f" formula="x*2"/><CURVE id="t"/><CURVE id="u"/>
                          <CURVE_MULTI_LINK from=")" +
                       sources + R"(" to="t;u"/>)"));
    ICaptureCurve* target = h.Find<ICaptureCurve>("t");
    ASSERT_NE(target, nullptr);
    // Measured after the build and before the refreshes, so any growth the refreshes cause shows
    // as a difference.
    const uint64_t targetBytes = Core::CountStoredBytes(target->GetValue());
    for (int refresh = 0; refresh < 2; ++refresh) {
        h.model.SetEnabled(false);
        h.model.SetEnabled(true);
    }
    EXPECT_EQ(Core::CountStoredBytes(target->GetValue()), targetBytes);
    EXPECT_EQ(h.Find<ICaptureCurve>("u")->GetValue().Evaluate(3), 6); // f and 1,023 times t (0)
    // The target's size alone would not show whether the link's copies are counted; a used share
    // above zero does.
    EXPECT_GT(h.model.GetMemoryShare()->GetUsed(), 0u);
    EXPECT_TRUE(h.Messages(0).empty());
    h.model.Clear();
}

// A skin's strings count in its memory share: a large text a multiple link copies into forty
// strings fills the share, and the strings past it keep their text, refused once in the log.
TEST(ModelStrings, ALargeTextCopiedToManyStringsStaysWithinTheSkinsShare)
{
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    const HandlerTest::CShareLimit limit(16 * kMiB);
    HandlerTest::CHarness h;
    constexpr int kTargets = 40;
    // The source is loaded empty, so the load itself costs little and the large copies all come
    // from the one SetValue below.
    std::string body = R"(<STRING id="src"/>)";
    std::string targets;
    for (int i = 0; i < kTargets; ++i) {
        body += R"(<STRING id="t)" + std::to_string(i) + R"("/>)";
        targets += (i ? ";t" : "t") + std::to_string(i);
    }
    ASSERT_TRUE(h.Load(body + R"(<STRING_MULTI_LINK from="src" to=")" + targets + R"("/>)"));
    // Counts the targets that hold a text. They start empty, so a refused copy leaves its string
    // at length 0.
    auto copies = [&] {
        int full = 0;
        for (int i = 0; i < kTargets; ++i)
            full += std::strlen(h.Find<ICaptureString>(("t" + std::to_string(i)).c_str())->GetValue()) > 0;
        return full;
    };
    ICaptureString* source = h.Find<ICaptureString>("src");
    ASSERT_NE(source, nullptr);
    const std::string text(2 * kMiB, 'x');
    // Read after text is allocated, so the test's own 2 MiB are not part of the growth. Unbounded,
    // the source and forty copies would add 82 MiB; the limit of 17 allows the 16 MiB share and a
    // little beside it.
    const size_t before = Orlo::Test::LiveHeapBytes();
    source->SetValue(text.c_str());
    EXPECT_LT(Orlo::Test::LiveHeapBytes() - before, 17 * kMiB);
    EXPECT_GT(copies(), 0);
    // 16 MiB hold at most eight texts of 2 MiB, and the source takes one of them.
    EXPECT_LT(copies(), 8);
    const std::vector<std::string> errors = h.Messages(0);
    // More than thirty copies are refused by the same write, yet the log gets a single line.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(": refused, the skin's objects would take more than 16 MiB of memory"),
              std::string::npos);

    // A shorter text gives the bytes back; every string takes it.
    source->SetValue("short");
    // Strings that were refused before take the new text too, so a refusal does not detach a
    // target from the link.
    EXPECT_EQ(copies(), kTargets);
    EXPECT_LT(h.model.GetMemoryShare()->GetUsed(), kMiB);
    h.model.Clear();
}

// The texts of a description the skin writes (a parameter's unit and name) count in the share
// too: the unit shows in the value text of every view of the parameter.
TEST(ModelStrings, ADescriptionsTextsTheSkinWritesCountInTheShare)
{
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    const HandlerTest::CShareLimit limit(kMiB);
    HandlerTest::CHarness h;
    auto* param = new CCaptureParam;
    // Written straight into the description before the model has the parameter; the later writes
    // go through the published string p.unit instead.
    param->GetEditableInfo().SetUnit("dB");
    ASSERT_TRUE(h.model.AddCaptureParam("p", param, nullptr, 1));
    ICaptureString* unit = h.Find<ICaptureString>("p.unit");
    ASSERT_NE(unit, nullptr);
    // Twice the whole share, so it can't fit whatever else is counted.
    unit->SetValue(std::string(2 * kMiB, 'u').c_str());
    EXPECT_STREQ(h.Find<ICaptureParam>("p")->GetInfo().GetUnit(), "dB");
    EXPECT_EQ(h.Messages(0), std::vector<std::string>{
                                 "p.unit: refused, the skin's objects would take more than 1 MiB of memory"});
    // The refusal is not lasting: a text that fits is taken by the same string.
    unit->SetValue("Hz");
    EXPECT_STREQ(h.Find<ICaptureParam>("p")->GetInfo().GetUnit(), "Hz");
    h.model.Clear();
}
