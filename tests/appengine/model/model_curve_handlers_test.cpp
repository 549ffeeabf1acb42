#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "datamodel/recorders.h"
#include "tests/appengine/model/model_handler_test_support.h"

using namespace Orlo;
using DataModel::Objects::ICaptureCurve;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureSurface;
using DataModel::Objects::IConstCaptureCurve;
using DataModel::Objects::IConstCaptureSurface;
using HandlerTest::CHarness;
using HandlerTest::Contains;

TEST(ModelCurveHandlers, CurvesAndSurfacesStartFlatAtTheirLastAxisDefault)
{
    CHarness h;
    ASSERT_TRUE(h.Load("<CURVE id='c' name='Shape' x_min='20' x_max='20000' x_unit='Hz' y_default='0.5'/>"
                       "<SURFACE id='s' z_default='2' y_name='Time'/>"));
    auto* c = h.Find<ICaptureCurve>("c");
    auto* s = h.Find<ICaptureSurface>("s");
    ASSERT_TRUE(c && s);
    EXPECT_STREQ(c->GetInfo().GetName(), "Shape");
    EXPECT_EQ(c->GetInfo().GetXInfo()->GetMax(), 20000);
    EXPECT_STREQ(c->GetInfo().GetXInfo()->GetUnit(), "Hz");
    EXPECT_EQ(c->GetValue().Evaluate(100), 0.5);
    EXPECT_STREQ(s->GetInfo().GetYInfo()->GetName(), "Time");
    EXPECT_EQ(s->GetValue().Evaluate(1, 7), 2);
}

TEST(ModelCurveHandlers, FormulaObjectsBindTheirNamesAtTheLinkStep)
{
    CHarness h;
    ASSERT_TRUE(h.Load("<FORMULA_CURVE id='f' variable='t' formula='t*gain' x_name='Time' name='ignored'/>"
                       "<FORMULA_SURFACE id='g' x_variable='a' y_variable='b' formula='a+b+f(1)'/>"
                       "<PARAM id='gain' default='3' max='10'/>"));
    auto* f = h.Find<IConstCaptureCurve>("f");
    auto* g = h.Find<IConstCaptureSurface>("g");
    ASSERT_TRUE(f && g);
    EXPECT_FALSE(h.Find<ICaptureCurve>("f")); // read-only
    EXPECT_STREQ(f->GetInfo().GetXInfo()->GetName(), "Time");
    EXPECT_STRNE(f->GetInfo().GetName(), "ignored");
    EXPECT_EQ(f->GetValue().Evaluate(2), 6);
    EXPECT_EQ(g->GetValue().Evaluate(1, 2), 6); // 1 + 2 + f(1) with gain 3
    h.Find<ICaptureParam>("gain")->SetValue(5);
    EXPECT_EQ(f->GetValue().Evaluate(2), 10);
    EXPECT_EQ(g->GetValue().Evaluate(1, 2), 8);

    struct Case
    {
        const char* element;
        const char* message;
    };
    const Case failures[] = {
        {"<FORMULA_CURVE id='f' formula='x*gain'/>", "gain: Unknown identifier (object does not exist)."},
        {"<FORMULA_CURVE id='f' formula='x+'/>", "Cannot create curve, invalid formula."},
        {"<FORMULA_CURVE formula='x'/>", "Cannot create curve, id field is empty."},
        {"<FORMULA_SURFACE id='g' formula='x*'/>", "Cannot create surface, invalid formula."},
        {"<FORMULA_SURFACE id='' formula='x'/>", "Cannot create surface, id field is empty."},
        {"<CURVE/>", "Cannot create curve, id field is empty."},
        {"<SURFACE/>", "Cannot create surface, id field is empty."},
        {"<CURVE_FROM_PARAM_OVER_TIME/>", "Cannot create curve, id field is empty."},
        {"<CURVE_FROM_PARAM_OVER_TIME id='r'/>", ": Unknown identifier (object does not exist)."},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.element);
        CHarness failing;
        EXPECT_FALSE(failing.Load(c.element));
        EXPECT_TRUE(Contains(failing.Messages(0), c.message));
    }
    CHarness silent;
    EXPECT_FALSE(silent.Load("<SURFACE_FROM_CURVE_OVER_TIME/>"));
    EXPECT_EQ(silent.Messages(0), (std::vector<std::string>{"Fatal error: model parsing failed"}));
}

TEST(ModelCurveHandlers, RecordersTakeTheirSpanPauseAndSource)
{
    CHarness h;
    ASSERT_TRUE(h.Load("<PARAM id='p' max='1'/><CURVE id='c'/>"
                       "<CURVE_FROM_PARAM_OVER_TIME id='r' param_id='p' paused='1' name='History' comment='Last'/>"
                       "<SURFACE_FROM_CURVE_OVER_TIME id='q' curve_id='c' duration_ms='1000' refresh_time_ms='20'/>"));
    auto* r = dynamic_cast<DataModel::Objects::CCurveFromParamOverTime*>(h.Find<IConstCaptureCurve>("r"));
    auto* q = dynamic_cast<DataModel::Objects::CCaptureSurfaceFromCurveOverTime*>(h.Find<IConstCaptureSurface>("q"));
    ASSERT_TRUE(r && q);
    EXPECT_TRUE(r->IsPaused());
    EXPECT_FALSE(q->IsPaused());
    EXPECT_STREQ(r->GetInfo().GetName(), "History");
    EXPECT_STREQ(r->GetInfo().GetDescription(), "Last");
    EXPECT_EQ(q->GetRefreshTime(), 20);

    auto* paused = h.Find<ICaptureParam>("r.paused");
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->GetValue(), 1);
    EXPECT_EQ(paused->GetInfo().GetDefault(), 1);
    char* text = nullptr;
    paused->GetInfo().GetValueToText()->ValueToText(1, &text);
    std::unique_ptr<char[]> owned(text);
    EXPECT_STREQ(text, "paused");
    paused->SetValue(0);
    EXPECT_FALSE(r->IsPaused());
    EXPECT_TRUE(h.Find<ICaptureParam>("q.refresh_time_ms"));
}
