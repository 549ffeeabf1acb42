#pragma once

// The positions p0 + k * d (k whole) that a grid or a ruler draws along an axis whose pixel for
// a position p is trunc(p * span + 0.5): found from the pixels to draw, not by stepping from p0,
// so a zoomed axis whose origin lies far outside costs nothing; and never closer than a pixel
// (k then advances by a stride), so a huge positions count cannot loop billions of times.
namespace Orlo::DataModel::GUIWidgets {

struct ScaleSteps
{
    double first = 0;  // the first k, a multiple of stride
    double last = -1;  // the last k
    double stride = 1; // the k between drawn positions
    int maxCount = 0;  // the most steps the pixels to draw can hold
    bool IsEmpty() const { return last < first; }
};

// The pixel of a position, in double so that no zoom overflows an int.
double ScalePixel(double position, double span);
// Every k whose pixel may lie within lo..hi (pixels), plus one on each side for the parts of
// cells that reach into that range. Empty for a span or step that is not above 0 or an origin
// that is not finite.
ScaleSteps FindScaleSteps(double p0, double d, double span, double lo, double hi);

// The k of steps within kMin..kMax on one side of the origin (k >= stride above it, k <= -stride
// below), nearest the origin first.
struct ScaleWalk
{
    double start = 0;
    double step = 0; // stride, negative below the origin
    int count = 0;
};
ScaleWalk WalkScaleSteps(const ScaleSteps& steps, bool above, double kMin, double kMax);

// Calls draw(k) for each k of the walk: a counted loop, so an origin so far out that adding a
// stride no longer changes k (past 2^53 steps) ends within the pixels' count, each k drawn once.
template <class Draw> void ForEachScaleStep(const ScaleWalk& walk, Draw&& draw)
{
    double previous = 0;
    for (int i = 0; i < walk.count; ++i) {
        const double k = walk.start + i * walk.step;
        if (i > 0 && k == previous)
            continue;
        previous = k;
        draw(k);
    }
}

} // namespace Orlo::DataModel::GUIWidgets
