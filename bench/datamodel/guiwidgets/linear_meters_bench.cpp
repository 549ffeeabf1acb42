/*
 * Times 32 image meters on one panel: a full repaint, a repaint of only the areas the meters
 * report after their values move, and a plain fill of the same area as the yardstick. CMeterPanel
 * binds each meter to its own parameter and hangs a CInvalidations recorder on its redraw event.
 * The recorders append to one shared list, which the moving benchmark empties, lets the value
 * changes fill, and then turns into the clip for its drawing.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "datamodel/guiwidgets/linear_meters.h"
#include "graphics/bitmap.h"
#include "graphics/resources_manager.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widgets.h"

using namespace Orlo;
using Core::C2DRectangle;
using DataModel::GUIWidgets::CGUIImageParamLinearMeter;

namespace {

constexpr int kMeters = 32;
constexpr int kTrackWidth = 20;
constexpr int kTrackHeight = 200;
constexpr int kThumbHeight = 8;
// The panel is 32 * 20 = 640 pixels wide and 200 + 8 = 208 high, a track's height plus a thumb's.
constexpr int kPanelWidth = kMeters * kTrackWidth;
constexpr int kPanelHeight = kTrackHeight + kThumbHeight;

// An image with a vertical gradient, as a skin's track picture would have.
Graphics::ISharedImageResource* MakeImage(Core::C2DSize size, uint32_t base)
{
    Graphics::CDIBBitmap image(size, 32);
    auto* pixels = static_cast<uint32_t*>(image.GetBits());
    // Green grows down the image and blue across it, over the base given for red: in a 200 high
    // image, row 100 gets green 100 * 255 / 200 = 127, and column 19 gets blue 152. The blue term
    // fits its byte only up to column 31; a wider image would spill into green. The index takes
    // the rows to follow one another without padding.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            pixels[y * size.width + x] =
                0xFF000000u | base | uint32_t(y * 255 / size.height) << 8 | uint32_t(x * 8);
    return new Graphics::CSharedBitmapResource(image.Share(), 1.0, false, nullptr, "", 1.0, false);
}

// Records the areas a meter asks to repaint, in panel coordinates.
class CInvalidations final : public Core::TIArgCommand<const C2DRectangle&>
{
public:
    CInvalidations(std::vector<C2DRectangle>& areas, int x) : m_areas(areas), m_x(x) {}
    void Execute(const C2DRectangle& area) override
    {
        // Only x is shifted, because the meters stand side by side at y = 0: an area at x = 0 in
        // meter 3 is recorded at x = 60.
        m_areas.push_back(C2DRectangle(area.x + m_x, area.y, area.width, area.height));
    }

private:
    // A reference to the panel's list, which must outlive the recorder.
    std::vector<C2DRectangle>& m_areas;
    int m_x;
};

// 32 vertical meters of 20 x 200 side by side, each with track and thumb images, on a parameter
// of its own.
struct CMeterPanel
{
    CMeterPanel()
    {
        panel.SetSize({kPanelWidth, kPanelHeight});
        for (int i = 0; i < kMeters; ++i) {
            DataModel::Objects::CParamInfo& info = params[i].GetEditableInfo();
            info.SetMin(0);
            info.SetMax(1);
            // Spreads the starting values from 0.2 to 0.78125, so the meters differ and a step of
            // 0.01 stays clear of both ends of the range.
            params[i].SetValue(0.2 + 0.6 * i / kMeters);
            auto* meter = new CGUIImageParamLinearMeter(&params[i]);
            auto& graphics = meter->GetMeterGraphics();
            // Fills image slots 0 and 1 of the unselected track, the selected track and the thumb.
            // That makes 6 images per meter and 192 for the panel, with no picture shared between
            // meters.
            for (int image = 0; image < 2; ++image) {
                graphics.GetTrack().GetUnselectedImages().SetImage(
                    image, MakeImage({kTrackWidth, kTrackHeight}, 0x200000), nullptr);
                graphics.GetTrack().GetSelectedImages().SetImage(
                    image, MakeImage({kTrackWidth, kTrackHeight}, 0xE00000), nullptr);
                graphics.GetThumb().GetImages().SetImage(
                    image, MakeImage({kTrackWidth, kThumbHeight}, 0xFF0000), nullptr);
            }
            // The sizes are updated once the images are in, and the natural size is asked for only
            // after both parts have theirs.
            graphics.GetTrack().UpdateSize();
            graphics.GetThumb().UpdateSize();
            graphics.SetSize(graphics.GetNaturalSize());
            meter->SetPosition({i * kTrackWidth, 0});
            panel.AddChild(meter, 1, nullptr);
            recorders.push_back(std::make_unique<CInvalidations>(areas, i * kTrackWidth));
            graphics.GetRedrawEvent().AddListener(recorders.back().get());
            meters.push_back(meter);
        }
    }
    ~CMeterPanel()
    {
        // The events hold bare pointers to the recorders, so they are disconnected before the
        // recorders die. This comes before the children are removed because the loop still reaches
        // the meters through bare pointers. The parameters outlive both steps, as members are
        // destroyed after this body.
        for (int i = 0; i < kMeters; ++i)
            meters[i]->GetMeterGraphics().GetRedrawEvent().Disconnect(recorders[i].get());
        panel.RemoveAllChildren();
    }

    std::unique_ptr<DataModel::Objects::CCaptureParam[]> params{
        new DataModel::Objects::CCaptureParam[kMeters]};
    std::vector<CGUIImageParamLinearMeter*> meters;
    // Declared before the recorders, which refer to it, so it is destroyed after them.
    std::vector<C2DRectangle> areas;
    std::vector<std::unique_ptr<CInvalidations>> recorders;
    // The panel's background: one colour, as an opaque skin background image would be.
    GUI::LightWidgets::CGraphicsLightWidget panel{new Graphics::CColorDrawer({40, 40, 48}, true), 1};
};

} // namespace

// The baseline: cairo filling the panel's area with one colour.
static void BM_PlainFillOfTheMeterPanelArea(benchmark::State& state)
{
    Graphics::CDIBBitmap target({kPanelWidth, kPanelHeight}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    for (auto _ : state) {
        surface->GetSource().SetRGB(0.2, 0.3, 0.4);
        surface->Paint();
        surface->Flush();
        benchmark::DoNotOptimize(target.GetBits());
    }
}
BENCHMARK(BM_PlainFillOfTheMeterPanelArea);

// Every meter draws its track and thumb.
static void BM_FullRepaintOf32LinearMeters(benchmark::State& state)
{
    CMeterPanel panel;
    Graphics::CDIBBitmap target({kPanelWidth, kPanelHeight}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    panel.panel.GetRecursiveGraphics().Draw(*surface); // the first paint prepares the images
    for (auto _ : state) {
        panel.panel.GetRecursiveGraphics().Draw(*surface);
        surface->Flush();
        benchmark::DoNotOptimize(target.GetBits());
    }
}
BENCHMARK(BM_FullRepaintOf32LinearMeters);

// Every meter's value moves by 1 % (up, then down again) and the host repaints what the meters
// asked for: the old and new thumbs and the strips of fill that changed.
static void BM_RepaintAfter32LinearMetersMove(benchmark::State& state)
{
    CMeterPanel panel;
    Graphics::CDIBBitmap target({kPanelWidth, kPanelHeight}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    panel.panel.GetRecursiveGraphics().Draw(*surface);
    // The sign flips after each iteration, so a value swings between its start and 0.01 above it
    // (0.2, 0.21, 0.2). With a fixed sign the highest meter, starting at 0.78125, would pass 1
    // after 22 iterations.
    double direction = 0.01;
    size_t invalidated = 0;
    for (auto _ : state) {
        // Drops the areas of the iteration before, so the clip covers only what this move changed.
        panel.areas.clear();
        // Setting the values is inside the timed part, so the meters' own reaction to a change is
        // measured along with the drawing.
        for (int i = 0; i < kMeters; ++i)
            panel.params[i].SetValue(panel.params[i].GetValue() + direction);
        direction = -direction;
        surface->Save();
        surface->GetPath().NewPath();
        for (const C2DRectangle& area : panel.areas)
            surface->GetPath().Rectangle(area.x, area.y, area.width, area.height);
        surface->Clip();
        panel.panel.GetRecursiveGraphics().Draw(*surface);
        // Takes the clip off again. Clips add up by intersection, so without this the next
        // iteration could draw only where its areas overlap these.
        surface->Restore();
        surface->Flush();
        invalidated = panel.areas.size();
        benchmark::DoNotOptimize(target.GetBits());
    }
    // The number of areas in the last iteration, not a sum over the run.
    state.counters["areas"] = double(invalidated);
}
BENCHMARK(BM_RepaintAfter32LinearMetersMove);
