/*
 * Draws the wah's response curves with the grid, curve viewer and ruler widgets and compares the
 * result with golden pictures. CWahCurves feeds parameters to the filter and forwards only the
 * curves it reports as changed, so a viewer connected to an unchanged curve has no reason to
 * redraw. The widgets are never put in a window: Paint draws their graphics onto a bitmap's
 * surface, which is flushed before its pixels are compared. One test checks the whole panel before
 * and after a pedal move, the other a single curve turned on its side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../event_counter.h"
#include "audio/dsp/filter.h"
#include "audio/dsp/filter_properties.h"
#include "datamodel/guiwidgets/curve_viewer_widget.h"
#include "datamodel/guiwidgets/grid_widget.h"
#include "datamodel/guiwidgets/ruler_widget.h"
#include "graphics/fonts.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/wah_parameters.h"
#include "viewers_test_helpers.h"

using namespace Orlo;
using Audio::DSP::CFilterProperties;
using Audio::DSP::CFilterSetup;
using Audio::DSP::Filters::CPellowWah;
using Audio::DSP::Filters::GetWahInputParamsInfo;
using Audio::DSP::Filters::GetWahOutputCurvesInfo;
using DataModel::GUIWidgets::CCurveGraphics;
using DataModel::GUIWidgets::CGUICurveViewer;
using DataModel::GUIWidgets::CGUIGrid;
using DataModel::GUIWidgets::CGUIRuler;
using DataModel::Objects::CCaptureCurve;
using Graphics::CDIBBitmap;
using Graphics::IDrawSurface;

namespace {

// The wah with the editor's three response curves in curve captures.
class CWahCurves
{
public:
    // The parameter list starts at the defaults, in the order of the filter's parameter table, so
    // an index into m_values is a parameter number. The curves get only their descriptions here;
    // their values come with the first Set.
    CWahCurves() : m_wah(2)
    {
        CFilterSetup setup;
        setup.resetInputsToDefaults = false;
        setup.maxBlockSize = 256;
        setup.connectedInputs = 2;
        setup.connectedOutputs = 2;
        m_wah.Prepare(48000, setup);
        for (const auto& info : GetWahInputParamsInfo())
            m_values.push_back(info.GetDefault());
        for (int i = 0; i < 3; ++i)
            curves[i].GetEditableInfo().CopyFrom(&GetWahOutputCurvesInfo()[i]);
    }

    // Sets one parameter and passes the curves that changed on.
    void Set(int param, double value)
    {
        // param is used as an index unchecked, so it must be one of the filter's parameter
        // numbers.
        m_values[param] = value;
        CFilterProperties properties;
        properties.Resize(m_wah);
        // The properties are new on each call, so every parameter is written and marked dirty, not
        // just the one that changed. Values from earlier calls therefore stay in force.
        for (int i = 0; i < int(m_values.size()); ++i) {
            properties.GetParamsValues().SetAt(i, m_values[i]);
            properties.GetChanges(Audio::DSP::kKindParams).GetAt(i)->SetDirty();
        }
        m_wah.SetInputValues(properties);
        m_wah.UpdateOutputObjects();
        for (int i = 0; i < 3; ++i) {
            // The changes come back const, but the flag has to be cleared here: left set, it would
            // pass the same curve on again at the next Set and redraw its viewer for nothing.
            auto* dirty = const_cast<Core::IDirty*>(m_wah.GetOutputCurvesChanges().GetAt(i));
            if (dirty->IsDirty()) {
                curves[i].SetValue(m_wah.GetOutputCurvesValues().GetAt(i));
                dirty->ClearDirty();
            }
        }
    }

    CCaptureCurve curves[3];

private:
    CPellowWah m_wah;
    std::vector<double> m_values;
};

// The golden pictures contain label text, so another family or height here changes their pixels.
Graphics::CFont LabelFont()
{
    Graphics::CFontDescription description;
    description.SetFamilyName("DejaVu Sans");
    description.SetHeight(9, 1);
    return Graphics::CFont(description);
}

// The frequency axis of the grid and the ruler: three decades on a log scale with 4 positions,
// so that lines and labels stand on 20 Hz, 200 Hz, 2 kHz and 20 kHz.
const DataModel::Objects::CParamInfo& DecadesAxis()
{
    // Static, because the grid and the rulers are given its address after this function has
    // returned.
    static const DataModel::Objects::CParamInfo axis(DataModel::Objects::kParamTypeContinuous, 20, 20000,
                                                     1000, "Frequency", "Hz");
    return axis;
}

// The curves run from 20 Hz to 22 kHz: zoomed, their x axis shows the decades' 20 Hz to 20 kHz.
const double kDecadesZoom = std::log(1100.0) / std::log(1000.0);

// Frequency on a log scale with 4 positions, gain in 10 dB steps; the same set-up for every
// widget on one axis.
void SetUpFrequency(DataModel::Controls::IParamViewerConfig& config)
{
    config.SetLogScale(true);
    config.SetPositionsCount(4);
}

void SetUpGain(DataModel::Controls::IParamViewerConfig& config)
{
    config.SetPositionsCount(9);
}

// The widget is borrowed and must live until the last Paint of the list; at is its top-left corner
// on the surface.
struct Placed
{
    GUI::CLightWidget* widget;
    Core::C2DPoint at;
};

// The list's order is the stacking order, later widgets over earlier ones. Opacity has to be
// passed on here, as no parent widget applies it.
void Paint(IDrawSurface& surface, const std::vector<Placed>& widgets)
{
    for (const Placed& p : widgets)
        Graphics::DrawDrawerAt(*p.widget->GetGraphics(), surface, p.at, p.widget->GetOpacity());
}

void FillBackground(IDrawSurface& surface, const Core::C2DSize& size)
{
    // An opaque fill, so translucent and anti-aliased pixels have a fixed colour to blend with.
    Graphics::SetSourceColor(surface, {24, 30, 38}, 1);
    Graphics::FillRectangle(surface, {0, 0, size.width, size.height});
}

} // namespace

// The editor's panel: grid with origin at 0 dB and subdivisions, frequency and gain rulers, the
// Min curve as a line, the Max curve as bars, the current one filled; the pedal moves only the
// current curve.
TEST(WahPanel, ThePictureOfTheThreeResponses)
{
    // Declared before the views, so the curves they connect to are destroyed after them.
    CWahCurves wah;
    wah.Set(Audio::DSP::Filters::kWahLoPeak, 12);
    wah.Set(Audio::DSP::Filters::kWahHiPeak, 18);
    wah.Set(Audio::DSP::Filters::kWahPosition, 30);

    // Room on the right for half of the last frequency label.
    const Core::C2DSize plot{226, 110};
    CGUIGrid grid(&DecadesAxis(), GetWahOutputCurvesInfo()[0].GetYInfo());
    SetUpFrequency(grid.GetXConfig());
    SetUpGain(grid.GetYConfig());
    grid.GetGridGraphics().SetColor({60, 70, 84});
    grid.GetGridGraphics().SetSubdivColor({40, 48, 58});
    grid.GetGridGraphics().SetOriginColor({120, 130, 140});
    grid.GetGridGraphics().SetXSubdivCount(1);
    grid.GetGridGraphics().SetYSubdivCount(1);
    grid.SetSize(plot);

    std::unique_ptr<CGUICurveViewer> views[3];
    const Core::CColor colors[3] = {{90, 170, 255}, {255, 200, 60}, {255, 90, 110}};
    // Indexed like wah.curves and colors: 0 is the Min curve, 1 the current one, 2 the Max curve.
    const int styles[3] = {CCurveGraphics::kLine, CCurveGraphics::kFilled, CCurveGraphics::kBarGraph};
    for (int i = 0; i < 3; ++i) {
        views[i] = std::make_unique<CGUICurveViewer>();
        views[i]->GetViewer().Connect(wah.curves[i]);
        SetUpFrequency(views[i]->GetViewer().GetXConfig());
        // Replaces the four positions just set, which are meant for lines and labels; of the
        // shared set-up the curve keeps the log scale.
        views[i]->GetViewer().GetXConfig().SetPositionsCount(-1);
        // The zoom is ln(22000 / 20) / ln(20000 / 20), about 7.003 / 6.908 = 1.014. Without it the
        // curve would be squeezed by that factor and drift away from the grid's decade lines
        // towards the right.
        views[i]->GetViewer().GetXConfig().SetZoom(kDecadesZoom);
        CCurveGraphics& g = views[i]->GetCurveGraphics();
        g.SetColor(colors[i]);
        g.SetGraphStyle(styles[i]);
        g.SetAntiAlias(i != 2);
        g.SetLineWidth(i == 0 ? 1.5 : 1);
        g.SetSampleRate(i == 2 ? 0.25f : 1.0f);
        views[i]->SetSize(plot);
    }
    views[1]->SetOpacity(0.5f);

    const Graphics::CFont font = LabelFont();
    CGUIRuler frequency(&DecadesAxis());
    SetUpFrequency(frequency.GetConfig());
    frequency.GetRulerGraphics().SetTextFont(font);
    frequency.GetRulerGraphics().SetTextColor({200, 205, 210});
    // No space between value and unit here, as the number format is asked to put one before the
    // prefix; the gain ruler uses no prefixes and has the space in its pattern.
    frequency.GetRulerGraphics().GetLabelText().GetTextBuilder().SetPattern("{value}{unit}");
    auto& frequencyFormat = frequency.GetRulerGraphics().GetLabelText().GetTextBuilder().GetNumberFormat();
    frequencyFormat.SetMetricPrefixes(true);
    frequencyFormat.SetSpaceBeforePrefix(true);
    frequencyFormat.SetValueFormat(".0");
    // As wide as the plot and placed at the same x, 52, so that labels stand under their grid
    // lines.
    frequency.SetSize({plot.width, 14});
    CGUIRuler gain(GetWahOutputCurvesInfo()[0].GetYInfo());
    // Five positions make four intervals where the grid's nine make eight over the same range, so
    // there is a label for every second grid line.
    gain.GetConfig().SetPositionsCount(5);
    gain.GetRulerGraphics().SetOrientation(1);
    gain.GetRulerGraphics().SetTextFont(font);
    gain.GetRulerGraphics().SetTextColor({200, 205, 210});
    gain.GetRulerGraphics().GetLabelText().GetTextBuilder().SetPattern("{value} {unit}");
    gain.GetRulerGraphics().GetLabelText().GetTextBuilder().GetNumberFormat().SetValueFormat(".0");
    gain.SetSize({44, plot.height});

    // The plot spans x from 52 to 278, which leaves 22 pixels for the overhanging label. The
    // frequency ruler ends at 126 + 14 = 140, inside the height of 150.
    const Core::C2DSize size{300, 150};
    CDIBBitmap picture(size, 32);
    std::unique_ptr<IDrawSurface> surface(picture.CreateDrawSurface());
    FillBackground(*surface, size);
    // The translucent filled curve goes directly over the grid, then the bars, then the line, so
    // the fill hides neither of them.
    const std::vector<Placed> panel = {{&grid, {52, 12}},          {views[1].get(), {52, 12}},
                                       {views[2].get(), {52, 12}}, {views[0].get(), {52, 12}},
                                       {&frequency, {52, 126}},    {&gain, {2, 12}}};
    Paint(*surface, panel);
    surface->Flush();
    // Up to 30 of the 45000 pixels may differ by more than 8 in a channel.
    Tests::ExpectMatchesGolden(picture, "wah_panel.png", 8, 30);

    // The pedal redraws the current curve only.
    Tests::CEventCounter minRedraws(&views[0]->GetRedrawEvent());
    Tests::CEventCounter currentRedraws(&views[1]->GetRedrawEvent());
    wah.Set(Audio::DSP::Filters::kWahPosition, 80);
    // Exactly none for the Min curve, as its flag stays unset and Set skips it. For the current
    // curve the number of events isn't fixed, only that there is one.
    EXPECT_EQ(minRedraws.Take(), 0);
    EXPECT_GE(currentRedraws.Take(), 1);
    // A new bitmap keeps the first picture from showing through, while the panel list is reused
    // because it points at the live widgets.
    CDIBBitmap moved(size, 32);
    std::unique_ptr<IDrawSurface> movedSurface(moved.CreateDrawSurface());
    FillBackground(*movedSurface, size);
    Paint(*movedSurface, panel);
    movedSurface->Flush();
    Tests::ExpectMatchesGolden(moved, "wah_panel_pedal.png", 8, 30);
}

// The current curve turned: frequency down the side, gain to the right; anti-aliasing off.
TEST(WahPanel, AVerticalCurve)
{
    CWahCurves wah;
    wah.Set(Audio::DSP::Filters::kWahLoPeak, 15);
    CGUICurveViewer view;
    // Only the low peak is set in this test, so the other parameters keep the defaults CWahCurves
    // started with.
    view.GetViewer().Connect(wah.curves[1]);
    SetUpFrequency(view.GetViewer().GetXConfig());
    view.GetViewer().GetXConfig().SetPositionsCount(-1);
    view.GetViewer().SetVertical(true);
    view.GetCurveGraphics().SetColor({255, 200, 60});
    view.GetCurveGraphics().SetGraphStyle(CCurveGraphics::kFilled);
    view.SetSize({60, 150});
    CGUIGrid grid(nullptr, nullptr);
    // The axes are swapped to match the turned curve: gain runs along x and frequency along y.
    grid.GetXConfig().SetParamInfo(GetWahOutputCurvesInfo()[0].GetYInfo());
    grid.GetYConfig().SetParamInfo(GetWahOutputCurvesInfo()[0].GetXInfo());
    SetUpGain(grid.GetXConfig());
    // Overrides the nine positions from SetUpGain, leaving four intervals across the 60 pixels, 15
    // pixels each.
    grid.GetXConfig().SetPositionsCount(5);
    // With these lines hidden, the grid's frequency axis is left without the log scale the curve
    // uses.
    grid.GetGridGraphics().SetYLinesVisible(false);
    grid.GetGridGraphics().SetColor({60, 70, 84});
    grid.GetGridGraphics().SetOriginColor({120, 130, 140});
    grid.SetSize({60, 150});

    CDIBBitmap picture({60, 150}, 32);
    std::unique_ptr<IDrawSurface> surface(picture.CreateDrawSurface());
    FillBackground(*surface, {60, 150});
    // Both fill the whole bitmap from the same corner, so the gain lines match the curve without
    // any offset; the grid comes first to lie beneath it.
    Paint(*surface, {{&grid, {0, 0}}, {&view, {0, 0}}});
    surface->Flush();
    Tests::ExpectMatchesGolden(picture, "wah_curve_vertical.png", 8, 10);
}
