#pragma once

#include <cstdint>
#include <string>

#include "core/geometry.h"
#include "gui/sample_budget.h"
#include "gui/text_drawer.h"

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::GUI {
class ILightWidget;
} // namespace Orlo::GUI

namespace Orlo::AppEngine {

// What one paint of a skin may draw. A paint costs the GUI thread about the area it covers,
// layer over layer (a picture's pixels blended over the window's): 9,000 layers of one small
// half-transparent picture the size of the window took 10 to 18 seconds a paint, with no
// script time at all. A load counts the area of the widgets that draw something, each clipped
// to its parents, hidden ones too (a script may show them), nested skins in their enclosing
// skin's, and once more the area of each widget drawn through an off-screen bitmap (buffered, or
// translucent or in another draw mode over its children); past the limit the skin does not load.
// GUI thread only.
namespace PaintBudget {

// The editor's area times this, between the floor and the ceiling below: about half a second
// of painting on one core at the ceiling.
inline constexpr int64_t kAreas = 128;
inline constexpr int64_t kFloorPixels = int64_t(16) << 20;
inline constexpr int64_t kCeilingPixels = int64_t(256) << 20;

// The pixels a paint of an editor of size may draw.
int64_t GetLimit(const Core::C2DSize& size);
// What one paint of root's tree draws, counted up to just past limit.
int64_t CountPixels(GUI::ILightWidget& root, int64_t limit);
// What widget's tree draws where it stands in its top's: its part of CountPixels of the top.
int64_t CountPlacedPixels(GUI::ILightWidget& widget, int64_t limit);
// What widget's tree may draw wherever it stands in an area of size bound (none: unbounded), for
// widgets not laid out yet: each by its own size, clipped to its parent's and bound, never by
// where it stands. Counted up to just past limit.
int64_t CountPixelsWithin(GUI::ILightWidget& widget, const Core::C2DSize& bound, int64_t limit);
// The error a refusal logs.
std::string RefusalText(const char* element, int64_t limit);

// The text one paint may lay out, in bytes: every measuring and every drawing of a text costs its
// bytes, whatever the widget's area (a text lays out at most 256 KiB of its line). A quarter of a
// second or less of cairo's laying out on one core (35 to 65 MB a second, warm), room for 16 of the
// longest texts measured and drawn.
inline constexpr int64_t kTextBytes = int64_t(8) << 20;

// What the views of one paint may evaluate of the functions they plot, in samples times the
// steps of one evaluation (a curve's nodes, a formula's): about a quarter of a second on one core
// at 15 ns a step. A 500 x 500 colour map of a formula of 60 nodes fits; a curve of 131,072 nodes
// gets 128 samples.
inline constexpr uint64_t kSampleSteps = uint64_t(1) << 24;

// What a host has told its skin's log: once each.
struct CTold
{
    bool text = false;
    bool samples = false;
};

// Open around one paint of a skin: its texts lay out at most kTextBytes, its views evaluate at
// most kSampleSteps; the texts past that are not drawn, the views past it sample less or draw
// nothing, and the skin's log gets one line of each, the first time only (told is the host's).
// Opening it fits the texts changed since the last paint (the thread's stale drawers) within its
// budget first, and lays out what they resized once.
class CTextScope
{
public:
    // Both borrowed, for the paint; log may be null.
    CTextScope(Core::IMessageLog* log, CTold& told);
    ~CTextScope();
    CTextScope(const CTextScope&) = delete;
    CTextScope& operator=(const CTextScope&) = delete;

private:
    Graphics::CTextLayoutBudget m_budget{kTextBytes};
    GUI::CSampleBudget m_samples{kSampleSteps};
    Core::IMessageLog* m_log;
    CTold& m_told;
};

} // namespace PaintBudget

} // namespace Orlo::AppEngine
