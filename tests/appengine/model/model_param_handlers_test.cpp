/*
 * Loads short documents and checks the elements that make parameters and strings: their defaults,
 * clipping, scripts, formulas, animators and curve or surface values. Each case gets a harness of
 * its own, so identifiers and messages do not carry over. Elements can name objects that are
 * declared after them, and several tests depend on that. Failures are judged both by the result of
 * the load and by the log, because an element may report an error and still leave an object
 * behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "appengine/model/model_element_readers.h"
#include "datamodel/param_animation.h"
#include "tests/appengine/model/model_handler_test_support.h"
#include "tests/appengine/model/script_engine_doubles.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;
using DataModel::Objects::IConstCaptureParam;
using HandlerTest::CHarness;
using HandlerTest::Contains;

// Writes 3 to a parameter in [0, 1]. It is cut to 1 unless clip_value is the word "false"; "0" and
// "no" do not switch clipping off.
TEST(ModelParamHandlers, ParamStartsAtItsDefaultAndClipsUnlessClipValueIsFalse)
{
    struct Case
    {
        const char* clip;
        double afterThree;
    };
    for (const Case& c : {Case{"", 1}, Case{"clip_value='0'", 1}, Case{"clip_value='no'", 1},
                          Case{"clip_value='false'", 3}}) {
        SCOPED_TRACE(c.clip);
        CHarness h;
        ASSERT_TRUE(h.Load(std::string("<PARAM id='p' min='0' max='1' default='0.25' ") + c.clip + "/>"));
        auto* p = h.Find<ICaptureParam>("p");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetValue(), 0.25);
        p->SetValue(3);
        EXPECT_EQ(p->GetValue(), c.afterThree);
    }
}

// An absent attribute and an empty one are reported alike, as the rows without an id and with
// id='' show.
TEST(ModelParamHandlers, EmptyIdsAndMissingSourcesAreReported)
{
    struct Case
    {
        const char* element;
        const char* message;
    };
    const Case cases[] = {
        {"<PARAM/>", "Cannot create parameter, id field is empty."},
        {"<FORMULA_PARAM id='' formula='1'/>", "Cannot create param, id field is empty."},
        {"<FORMULA_PARAM id='f' formula='1+'/>", "Cannot create param, invalid formula."},
        {"<FORMULA_PARAM id='f'/>", "Cannot create param, invalid formula."},
        {"<PARAM_ANIMATOR id='a'/>", "Cannot create parameter animator, id or param_id field is empty."},
        {"<CURVE_VALUE_PARAM/>", "Cannot create curve, id field is empty."},
        {"<CURVE_VALUE_PARAM id='v' x_param_id='p'/>", "Cannot create curve, an id field is missing."},
        {"<SURFACE_VALUE_PARAM/>", "Cannot create surface, id field is empty."},
        {"<SURFACE_VALUE_PARAM id='v' surface_id='s' y_param_id='p'/>",
         "Cannot create surface, an id field is missing."},
        {"<STRING id=''/>", "Cannot create string, id field is empty."},
        {"<PROPERTY/>", "Cannot create property, id field is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        CHarness h;
        // p is declared first, so that rows naming it fail for the attribute they lack and not for
        // an unknown parameter.
        EXPECT_FALSE(h.Load(std::string("<PARAM id='p'/>") + c.element));
        // Searches the log instead of comparing it whole, since a failed load can add lines of its
        // own.
        EXPECT_TRUE(Contains(h.Messages(0), c.message));
    }
}

TEST(ModelParamHandlers, UnusedIdsMakeNothingAndSayNothing)
{
    CHarness h;
    // Only "used" is wanted: the others are not created, whatever their attributes say.
    EXPECT_TRUE(
        h.Load("<PARAM id='used' persistent='true'/>"
               "<PARAM id='p' min='nan' type='' load_file_types='wav'/><STRING id='s'/><PROPERTY id='c'/>"
               "<FORMULA_PARAM id='f' formula='1'/><CURVE_VALUE_PARAM id='v'/>",
               {}, false));
    EXPECT_TRUE(h.Find<ICaptureParam>("used"));
    // None of these identifiers is used elsewhere in the document, and the load was told not to
    // want them all.
    for (const char* id : {"p", "s", "c", "f", "v"})
        EXPECT_FALSE(Orlo::TestLookups::GetObject(h.model.GetObjects(), id)) << id;
    // Neither kind of message appears, although p carries a min that is no number and an empty
    // type.
    EXPECT_TRUE(h.Messages(0).empty());
    EXPECT_TRUE(h.Messages(1).empty());
}

TEST(ModelParamHandlers, DuplicateIdsFailParamsButNotStrings)
{
    CHarness h;
    // The second p is rejected and fails the load, while the first stays registered with its value
    // of 1.
    EXPECT_FALSE(h.Load("<PARAM id='p' default='1' max='5'/><PARAM id='p' default='2' max='5'/>"));
    EXPECT_EQ(h.Find<ICaptureParam>("p")->GetValue(), 1);
    EXPECT_TRUE(
        Contains(h.Messages(0), "'p' : this object identifier already exists, use another identifier."));

    CHarness strings;
    // For strings and properties a repeated identifier is logged, once per element, but the load
    // succeeds. The first string keeps its text here too.
    EXPECT_TRUE(strings.Load("<STRING id='s' default='one'/><STRING id='s' default='two'/>"
                             "<PROPERTY id='c'/><PROPERTY id='c'/>"));
    EXPECT_STREQ(strings.Find<ICaptureString>("s")->GetValue(), "one");
    EXPECT_EQ(strings.Messages(0).size(), 2u);
}

TEST(ModelParamHandlers, ValueChangedScriptRunsThroughTheTargetModelsEngine)
{
    ScriptEngineDoubles::Journal journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory engines(journal);

    // Without an engine the script is left out silently.
    CHarness plain;
    ASSERT_TRUE(plain.Load("<PARAM id='p' max='9' on_value_changed_script='this=1'/>"));
    EXPECT_TRUE(plain.Messages(0).empty());
    EXPECT_TRUE(plain.Messages(1).empty());

    CHarness h;
    // The engine factory must be set before the load, as the command is created while the element
    // is parsed.
    h.model.SetScriptEngineFactory(&engines);
    ASSERT_TRUE(h.Load("<PARAM id='p' max='9' on_value_changed_script='log(this)'/>"));
    EXPECT_TRUE(Contains(journal, "CreateScriptCommand p"));
    auto* p = h.Find<ICaptureParam>("p");
    // Both values lie below the maximum of 9 and differ from the one before, so each write is a
    // change and runs the script once.
    p->SetValue(4);
    p->SetValue(5);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "run log(this)"), 2);

    // An item factory asks the outer model's engine.
    journal.clear();
    CHarness item;
    Orlo::AppEngine::CSkinModel outer{nullptr, nullptr, nullptr, &item.log};
    outer.SetScriptEngineFactory(&engines);
    // The factory still adds objects to item.model, where q is found, but takes the script engine
    // from outer.
    item.factory.SetSkinModel(&outer);
    ASSERT_TRUE(item.Load("<PARAM id='q' max='9' on_value_changed_script='go()'/>"));
    ASSERT_TRUE(item.Find<ICaptureParam>("q"));
    item.Find<ICaptureParam>("q")->SetValue(2);
    EXPECT_TRUE(Contains(journal, "run go()"));
    // Proves that the script did not make the inner model create an engine of its own.
    EXPECT_FALSE(item.model.GetExistingScriptEngine());

    // A build for the model only compiles nothing.
    struct CPrototypeFactory : Orlo::AppEngine::CSkinModelFactory
    {
        using CSkinModelFactory::CSkinModelFactory;
        // Registers the usual handlers first and then a start handler for MODEL again, which
        // passes true as the second argument of StartModel. The order matters, since the base call
        // registers its own handlers.
        void RegisterParseHandlers() override
        {
            CSkinModelFactory::RegisterParseHandlers();
            Orlo::AppEngine::AddModelStartHandler(
                *GetParser(), "MODEL", *this,
                [](CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes) {
                    return factory.StartModel(attributes, true);
                });
        }
    };
    // Emptied so that the check below sees this load's entries alone.
    journal.clear();
    HandlerTest::THarness<CPrototypeFactory> prototype;
    prototype.model.SetScriptEngineFactory(&engines);
    ASSERT_TRUE(prototype.Load("<PARAM id='r' max='9' on_value_changed_script='go()'/>"));
    EXPECT_FALSE(Contains(journal, "CreateScriptCommand r"));
}

TEST(ModelParamHandlers, FormulaParamFollowsItsInputsAndReportsMissingNames)
{
    CHarness h;
    // The formula names gain before it is declared, so inputs are bound after the elements have
    // been read. The value is 2 * 3 = 6 and becomes 3 * 3 = 9 when gain is written.
    ASSERT_TRUE(h.Load("<FORMULA_PARAM id='f' formula='gain*3' unit='dB' max='100'/>"
                       "<PARAM id='gain' default='2' max='10'/>"));
    auto* f = h.Find<IConstCaptureParam>("f");
    ASSERT_TRUE(f);
    EXPECT_FALSE(h.Find<ICaptureParam>("f")); // read-only
    EXPECT_EQ(f->GetValue(), 6);
    EXPECT_STREQ(f->GetInfo().GetUnit(), "dB");
    h.Find<ICaptureParam>("gain")->SetValue(3);
    EXPECT_EQ(f->GetValue(), 9);

    CHarness missing;
    EXPECT_FALSE(missing.Load("<FORMULA_PARAM id='f' formula='nothing+1'/>"));
    EXPECT_TRUE(Contains(missing.Messages(0), "nothing: Unknown identifier (object does not exist)."));
}

TEST(ModelParamHandlers, AnimatorTakesItsTargetAndPublishesItsSwitches)
{
    CHarness h;
    // The two animators share a target but differ in type: a gives its own, while b's empty type
    // falls back to the target's integer.
    ASSERT_TRUE(h.Load("<PARAM id='p' type='integer' min='0' max='10'/>"
                       "<PARAM_ANIMATOR id='a' param_id='p' type='boolean' name='Glide'/>"
                       "<PARAM_ANIMATOR id='b' param_id='p' type='' duration_ms='100' enabled='0'/>"));
    auto* a = dynamic_cast<DataModel::Objects::CCaptureParamAnimation*>(h.Find<ICaptureParam>("a"));
    auto* b = dynamic_cast<DataModel::Objects::CCaptureParamAnimation*>(h.Find<ICaptureParam>("b"));
    ASSERT_TRUE(a && b);
    // The duration when the element gives none.
    EXPECT_EQ(a->GetDuration(), 250);
    EXPECT_EQ(b->GetDuration(), 100);
    EXPECT_EQ(a->GetInfo().GetType(), 0); // the override
    EXPECT_EQ(b->GetInfo().GetType(), 1); // the target's
    EXPECT_EQ(b->GetInfo().GetMax(), 10);
    EXPECT_TRUE(a->IsEnabled());
    EXPECT_FALSE(b->IsEnabled());
    auto* enabled = h.Find<ICaptureParam>("b.enabled");
    ASSERT_TRUE(enabled);
    // The published switch acts on the animator itself, which had been started disabled by its
    // attribute.
    enabled->SetValue(1);
    EXPECT_TRUE(b->IsEnabled());
    EXPECT_TRUE(h.Find<ICaptureParam>("a.refresh_time_ms"));

    CHarness missing;
    EXPECT_FALSE(missing.Load("<PARAM_ANIMATOR id='a' param_id='nowhere'/>"));
    EXPECT_TRUE(Contains(missing.Messages(0), "nowhere: Unknown identifier (object does not exist)."));
}

TEST(ModelParamHandlers, ValueParamsKeepTheirObjectWhenAnIdIsMissing)
{
    CHarness h;
    // The curve is still bound at the link step although the element failed.
    EXPECT_FALSE(h.Load("<CURVE id='c' y_default='0.5'/><CURVE_VALUE_PARAM id='v' curve_id='c'/>"
                        "<CURVE_VALUE_PARAM id='w' curve_id='c' x_param_id='x'/><PARAM id='x' max='1'/>"));
    auto* v = h.Find<IConstCaptureParam>("v");
    auto* w = h.Find<IConstCaptureParam>("w");
    ASSERT_TRUE(v && w);
    // The curve has no points, so it yields its y_default of 0.5 whatever x is.
    EXPECT_EQ(w->GetValue(), 0.5);
    // The whole list is compared: v is reported once and w not at all.
    EXPECT_EQ(h.Messages(0), (std::vector<std::string>{"Cannot create curve, an id field is missing.",
                                                       "Fatal error: model parsing failed"}));

    CHarness s;
    ASSERT_TRUE(s.Load("<SURFACE id='s' z_default='2'/><PARAM id='x' max='1'/>"
                       "<SURFACE_VALUE_PARAM id='v' surface_id='s' x_param_id='x' y_param_id='x'/>"));
    EXPECT_EQ(s.Find<IConstCaptureParam>("v")->GetValue(), 2);
}

TEST(ModelParamHandlers, AnySignificantDigitsCountFormatsTheValue)
{
    CHarness h;
    // The count is the largest 32-bit signed integer, far more digits than any text could hold;
    // the result must still be the plain 0.001.
    ASSERT_TRUE(
        h.Load("<PARAM id='p' min='0' max='1' default='0.001' value_format='.3' drop_trailing_zeros='true'"
               " significant_digits='2147483647'/>"));
    char* text = h.Find<IConstCaptureParam>("p")->GetValueText();
    EXPECT_STREQ(text, "0.001");
    // GetValueText hands over an array that the caller has to delete.
    delete[] text;
}

TEST(ModelParamHandlers, AValueParamNamedAsItsOwnInputStaysUnbound)
{
    // Reading such a value would read itself again until the stack runs out.
    CHarness h;
    // v names itself directly. a takes b as its y input and b takes a as its x input, so the
    // second pair closes a loop over two elements.
    ASSERT_TRUE(h.Load("<CURVE id='c' y_default='0.5'/><PARAM id='x' max='1'/>"
                       "<CURVE_VALUE_PARAM id='v' curve_id='c' x_param_id='v'/>"
                       "<SURFACE id='s' z_default='2'/>"
                       "<SURFACE_VALUE_PARAM id='a' surface_id='s' x_param_id='x' y_param_id='b'/>"
                       "<CURVE_VALUE_PARAM id='b' curve_id='c' x_param_id='a'/>"));
    EXPECT_EQ(h.Find<IConstCaptureParam>("v")->GetValue(), 0.5);
    // The loop a -> b -> a: the link that would close it leaves b's input unbound.
    EXPECT_EQ(h.Find<IConstCaptureParam>("b")->GetValue(), 0.5);
    // a yields the surface's z_default of 2, so the refused link costs it nothing.
    EXPECT_EQ(h.Find<IConstCaptureParam>("a")->GetValue(), 2);
}
