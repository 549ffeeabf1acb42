#pragma once

#include <functional>

#include "audio/plugin/plugin_description.h"

namespace Orlo::Containers {
class INamedAttributes;
} // namespace Orlo::Containers

namespace Orlo::Core {
class ICommand;
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::AppEngine {
class ICustomAppModel;
class ISkinModel;
} // namespace Orlo::AppEngine

namespace Orlo::Audio::Plugin {

// What a product adds to a model factory before a model file is read (may be empty).
using ModelCallback = std::function<void(AppEngine::ICustomAppModel&, const char*)>;

// The PLUGIN_* facts of the record's instance as text defines: counts in decimal ("C" locale,
// whatever the thread's locale), product texts, folders ending with one '/', host format and
// optional facilities. Defines whose source is missing (no I/O, product or data paths) are left
// as they were. Any thread; reads the record only.
void AddPluginDefines(const IPluginGUIConnections& connections,
                      const std::function<void(const char* name, const char* value)>& define);
void AddPluginDefines(const IPluginGUIConnections& connections, Containers::INamedAttributes& defines);

// Reads one plug-in model file into model: a parser and a model factory of its own, the
// PLUGIN_* defines, the hook, a pre-parse, the built-in objects the file references (with
// listeners A and B), the exposed objects of the further models (each may be null) that it
// references, then the parse and build. True when both passes succeeded; the causes of a
// failure go to log. Runs on model's thread.
bool LoadPluginModelMarkup(const char* path, AppEngine::ISkinModel& model, const IPluginGUIConnections& connections,
                           Core::IMessageLog* log, Core::ICommand* listenerA, Core::ICommand* listenerB,
                           AppEngine::ISkinModel* firstModel, AppEngine::ISkinModel* secondModel,
                           const ModelCallback& hook);

} // namespace Orlo::Audio::Plugin
