#pragma once

#include "appengine/model/model_triggers.h"

namespace Orlo::AppEngine {

class CSkinModelFactory;
class CSkinParser;

// The parse-pass handlers of ACTION, FUNCTION_INVOKE_ACTION, ACTION_TRIGGER and TIMER: script
// and custom actions, URL actions, triggers with their shared condition and script action, and
// timers with their elapsed event. The factory must outlive the parser's handler tables.
void RegisterModelActionHandlers(CSkinModelFactory& factory, CSkinParser& parser);

// The opener that the URL actions made from now on use; null restores the desktop's. Any thread.
void SetOpenUrlOpener(COpenUrlFunctionWrapperCommand::Opener opener);

} // namespace Orlo::AppEngine
