#pragma once

#include <cstddef>

#include "core/named_attributes.h"

// The 3D view of a skin and the 3D items nested in it: VIEW_3D makes the OpenGL view, whose scene
// the items COLOR_SURFACE_3D, GRID_3D, XY_CURVES_3D and GL_OBJECT_3D fill, each added after its
// previous sibling so that the scene keeps document order.
namespace Orlo::AppEngine {

class CSkinUIElementsHandler;

// The deepest nesting of 3D items under a view: the drawing pushes one matrix per level and the
// model-view stack holds 32, with a few kept for the camera.
inline constexpr std::size_t kMax3DItemDepth = 24;

bool StartView3D(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartColorSurface3D(CSkinUIElementsHandler& handler,
                         const Containers::IConstNamedAttributes& attributes);
bool StartGrid3D(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartXYCurves3D(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartGLObject3D(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);

void Register3DViewBuilders(CSkinUIElementsHandler& handler);

} // namespace Orlo::AppEngine
