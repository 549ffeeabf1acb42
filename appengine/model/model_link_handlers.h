#pragma once

// The link elements of a model document's parse pass: PARAM_LINK, PARAM_MULTI_LINK,
// PARAM_CONNECTION, PARAM_TO_STRING_LINK, PARAM_ANIMATED_LINK, CURVE_LINK, CURVE_MULTI_LINK,
// STRING_LINK, STRING_MULTI_LINK, SURFACE_LINK and PROPERTY_LINK. Each creates its link at once,
// hands it to the owner model (paused while the model is disabled) and queues the lookups of its
// ends for the build's linking step: the source first, then the destination.
namespace Orlo::AppEngine {

class CSkinModelFactory;
class CSkinParser;

void RegisterModelLinkHandlers(CSkinModelFactory& factory, CSkinParser& parser);

} // namespace Orlo::AppEngine
