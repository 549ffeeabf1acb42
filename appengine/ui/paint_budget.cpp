/*
 * Estimates how many pixels one paint of a widget tree draws, so that the total can be compared
 * with a limit derived from the editor's size. The counts walk the tree downwards, cut each widget
 * to its ancestors and stop soon after the sum passes the limit; a result above the limit
 * therefore means "too much" and is not the full total. Visibility is not looked at, so hidden
 * widgets count. Separately, a scope object refits stale texts when it opens and, when it closes,
 * logs spent text and sample budgets once per set of flags.
 */
#include "appengine/ui/paint_budget.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/message_log.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget.h"
#include "layout/layout_cell.h"

namespace Orlo::AppEngine::PaintBudget {

namespace {

// Edges in the root's pixels, right and bottom exclusive; the clip is empty once right <= left or
// bottom <= top. 64 bits keep sums of int positions and sizes from overflowing.
struct SClip
{
    int64_t left, top, right, bottom;
};

// A widget that composes itself and its children through an off-screen bitmap (buffered, or
// translucent or in another draw mode over children) paints that bitmap over what lies below too.
bool DrawsThroughABitmap(GUI::ILightWidget& widget, bool hasChildren)
{
    // Opacity and draw mode matter only with children: a leaf at opacity 0.5 counts once, the same
    // widget with a child twice.
    return widget.IsBuffered() || (hasChildren && (widget.GetOpacity() < 1 || widget.GetDrawMode() != 2));
}

// Adds what widget at (x, y) of the root draws inside clip, and its children's, to sum.
void Count(GUI::ILightWidget& widget, int64_t x, int64_t y, const SClip& clip, int64_t limit, int64_t& sum)
{
    // Tested on entry as well as in the loop, so the recursion ends quickly once the limit is
    // passed.
    if (sum > limit)
        return;
    const Graphics::I2DGraphics* graphics = widget.GetGraphics();
    const Core::C2DSize size = graphics ? graphics->GetSize() : Core::C2DSize();
    const SClip own{std::max(clip.left, x), std::max(clip.top, y),
                    std::min(clip.right, x + std::max(size.width, 0)),
                    std::min(clip.bottom, y + std::max(size.height, 0))};
    // Nothing of the widget is left inside its ancestors, so its children are skipped too: they
    // are clipped to the same empty area.
    if (own.right <= own.left || own.bottom <= own.top)
        return;
    std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> children(widget.CreateChildIterator());
    // The iterator must stand on its first child before IsDone below can tell whether there are
    // children.
    if (children)
        children->First();
    const int64_t area = (own.right - own.left) * (own.bottom - own.top);
    // A placeholder look draws nothing; a container's children count for themselves.
    if (!dynamic_cast<const Graphics::C2DEmptyGraphics*>(graphics))
        sum += area;
    // Comes on top of the widget's own drawing: a buffered 100 x 50 widget with a look of its own
    // adds 5000 twice, 10000 in all.
    if (DrawsThroughABitmap(widget, children && !children->IsDone()))
        sum += area;
    if (!children)
        return;
    for (; !children->IsDone() && sum <= limit; children->Next()) {
        GUI::ILightWidget* child = children->GetValue();
        if (!child)
            continue;
        const Core::C2DPoint at = child->GetPosition();
        // Positions are relative to the parent. A child 50 wide at x 80 in a parent 100 wide is
        // cut to 80..100 and counts 20 columns.
        Count(*child, x + at.x, y + at.y, own, limit, sum);
    }
}

// Adds what widget may draw within width x height, and its children's, to sum.
void CountWithin(GUI::ILightWidget& widget, int64_t width, int64_t height, int64_t limit, int64_t& sum)
{
    if (sum > limit)
        return;
    const Graphics::I2DGraphics* graphics = widget.GetGraphics();
    const Core::C2DSize size = graphics ? graphics->GetSize() : Core::C2DSize();
    // Positions are ignored, so this is an upper bound: within 100 x 100, a 300 x 40 child counts
    // 100 x 40 = 4000 wherever it lies. Its children inherit the reduced bound.
    width = std::min<int64_t>(width, std::max(size.width, 0));
    height = std::min<int64_t>(height, std::max(size.height, 0));
    if (width <= 0 || height <= 0)
        return;
    std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> children(widget.CreateChildIterator());
    if (children)
        children->First();
    if (!dynamic_cast<const Graphics::C2DEmptyGraphics*>(graphics))
        sum += width * height;
    if (DrawsThroughABitmap(widget, children && !children->IsDone()))
        sum += width * height;
    if (!children)
        return;
    for (; !children->IsDone() && sum <= limit; children->Next())
        if (GUI::ILightWidget* child = children->GetValue())
            CountWithin(*child, width, height, limit, sum);
}

} // namespace

int64_t GetLimit(const Core::C2DSize& size)
{
    // Widened before multiplying, as two int sides can exceed an int. Negative sides count as 0,
    // which yields the floor.
    const int64_t area = int64_t(std::max(size.width, 0)) * std::max(size.height, 0);
    return std::clamp(area * kAreas, kFloorPixels, kCeilingPixels);
}

int64_t CountPixels(GUI::ILightWidget& root, int64_t limit)
{
    const Graphics::I2DGraphics* graphics = root.GetGraphics();
    const Core::C2DSize size = graphics ? graphics->GetSize() : Core::C2DSize();
    int64_t sum = 0;
    // With a size of its own, the root clips everything from (0, 0). Without one, its children are
    // counted directly and the root itself adds nothing.
    if (size.width > 0 && size.height > 0) {
        Count(root, 0, 0, {0, 0, size.width, size.height}, limit, sum);
        return sum;
    }
    // A window of the skin's own may be sized only once it opens: its content bounds it then.
    const SClip open{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> children(root.CreateChildIterator());
    if (!children)
        return sum;
    for (children->First(); !children->IsDone() && sum <= limit; children->Next())
        if (GUI::ILightWidget* child = children->GetValue())
            Count(*child, child->GetPosition().x, child->GetPosition().y, open, limit, sum);
    return sum;
}

int64_t CountPixelsWithin(GUI::ILightWidget& widget, const Core::C2DSize& bound, int64_t limit)
{
    // Both sides must be positive to bound the count: 200 x 0 leaves width and height unbounded,
    // and only the widgets' own sizes limit it.
    const bool bounded = bound.width > 0 && bound.height > 0;
    int64_t sum = 0;
    CountWithin(widget, bounded ? bound.width : INT32_MAX, bounded ? bound.height : INT32_MAX, limit, sum);
    return sum;
}

// Counts only this widget and what lies below it, but at its real place: the ancestors supply
// offset and clip, and their own drawing is not added.
int64_t CountPlacedPixels(GUI::ILightWidget& widget, int64_t limit)
{
    std::vector<GUI::ILightWidget*> chain; // the top first, widget last
    for (GUI::ILightWidget* at = &widget; at; at = at->GetParent())
        chain.insert(chain.begin(), at);
    int64_t sum = 0;
    if (chain.size() == 1)
        return CountPixels(widget, limit);
    // As CountPixels goes down from the top: each ancestor's place and clip.
    const Graphics::I2DGraphics* graphics = chain.front()->GetGraphics();
    const Core::C2DSize size = graphics ? graphics->GetSize() : Core::C2DSize();
    SClip clip = size.width > 0 && size.height > 0 ? SClip{0, 0, size.width, size.height}
                                                   : SClip{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    int64_t x = 0, y = 0;
    // Starts at 1 because the top is the origin and its own position does not count. With a parent
    // at (10, 20) and the widget at (5, 5), x and y end at (15, 25).
    for (size_t i = 1; i < chain.size(); ++i) {
        const Core::C2DPoint at = chain[i]->GetPosition();
        x += at.x;
        y += at.y;
        // The widget's own size is left out of the clip here, since Count applies it.
        if (i + 1 == chain.size())
            break;
        const Graphics::I2DGraphics* own = chain[i]->GetGraphics();
        const Core::C2DSize ownSize = own ? own->GetSize() : Core::C2DSize();
        clip = {std::max(clip.left, x), std::max(clip.top, y),
                std::min(clip.right, x + std::max(ownSize.width, 0)),
                std::min(clip.bottom, y + std::max(ownSize.height, 0))};
        if (clip.right <= clip.left || clip.bottom <= clip.top)
            return 0;
    }
    Count(widget, x, y, clip, limit, sum);
    return sum;
}

std::string RefusalText(const char* element, int64_t limit)
{
    // The limit is printed as passed, while the factor and ceiling come from the constants, so the
    // text agrees only with a limit from GetLimit. The shift by 20 prints whole units of 1048576
    // pixels, rounded down.
    return std::string(element ? element : "") + ": one paint of the skin draws more than " +
           std::to_string(limit) +
           " pixels (its images, layers and other drawn elements, hidden ones and nested skins' included; " +
           std::to_string(kAreas) + " times the editor's area, at most " +
           std::to_string(kCeilingPixels >> 20) + " Mi); not loaded";
}

CTextScope::CTextScope(Core::IMessageLog* log, CTold& told) : m_log(log), m_told(told)
{
    // The batch lives until the constructor ends, so it spans the whole refit of the stale texts.
    const Layout::CLayoutBatch batch;
    Graphics::CTextDrawer::FitStaleTexts();
}

CTextScope::~CTextScope()
{
    if (m_samples.IsSpent() && !m_told.samples) {
        // The flag is set even without a log, and it lives in the caller's object, so later scopes
        // sharing that object stay silent.
        m_told.samples = true;
        if (m_log) {
            const std::string text =
                "SKIN: one paint's views evaluate their functions more than " + std::to_string(kSampleSteps) +
                " steps (each sample counted times its function's nodes); the views past that sample less";
            m_log->Log(0, text.c_str(), 0);
        }
    }
    // Checked after the samples, so that one paint can report both budgets.
    if (!m_budget.IsSpent() || m_told.text)
        return;
    m_told.text = true;
    if (m_log) {
        const std::string text = "SKIN: one paint lays out more than " + std::to_string(kTextBytes) +
                                 " bytes of text (each text's measuring and drawing counted); the texts past "
                                 "that are not drawn";
        m_log->Log(0, text.c_str(), 0);
    }
}

} // namespace Orlo::AppEngine::PaintBudget
