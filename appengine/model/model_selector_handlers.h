#pragma once

namespace Orlo::AppEngine {

class CSkinModelFactory;
class CSkinParser;

// The parse-pass handlers of the six selector elements (PARAM_SELECTOR, CONST_PARAM_SELECTOR,
// STRING_SELECTOR, CONST_STRING_SELECTOR, PROPERTY_SELECTOR, CONST_PROPERTY_SELECTOR): the
// selector under its id, its items linked by identifier in list order, and the published
// "<id>.selected_index" (and "<id>.is_target_valid" for read-only parameters). The factory must
// outlive the parser's handler tables.
void RegisterModelSelectorHandlers(CSkinModelFactory& factory, CSkinParser& parser);

} // namespace Orlo::AppEngine
