#pragma once

namespace Orlo::AppEngine {

class CSkinModelFactory;
class CSkinParser;

// The parse-pass handler of GROUP: a named group of model objects, by identifier (with aliases)
// or by wildcard pattern, filled at the link step. COLLECTION and FOREACH are the factory's own.
// The factory must outlive the parser's handler tables.
void RegisterModelGroupHandlers(CSkinModelFactory& factory, CSkinParser& parser);

} // namespace Orlo::AppEngine
