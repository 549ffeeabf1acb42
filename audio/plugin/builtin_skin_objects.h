#pragma once

#include "audio/plugin/plugin_description.h"
#include "core/thread_invoker.h"
#include "core/type_info.h"
#include "datamodel/interface_holders.h"

namespace Orlo::Core {
class ICommand;
} // namespace Orlo::Core

namespace Orlo::AppEngine {
class ISkinModel;
class ISkinModelExposure;
} // namespace Orlo::AppEngine

namespace Orlo::Runtime {

// "midi.last_message" carries its proxy's refresh time under the id a model's refresh attributes
// and scripts ask for.
template <> struct TInterfaceTraits<Core::IRefreshTime>
{
    static constexpr const char* kTypeName = "IRefreshTime";
    static constexpr const char* kInterfaceId = DataModel::kRefreshTimeInterfaceId;
};

} // namespace Orlo::Runtime

namespace Orlo::Audio::Plugin {

// Creates in model the objects through which a skin or a model file sees a running instance
// ("dsp.sample_rate", "dsp.input3", "midi.input0.cc", ...), each a timer proxy on the model's
// timer provider around a source of the record's instance. Only the identifiers referenced
// wants are made (null: all). listenerA and listenerB (each may be null) are registered on the
// value changes of the writable objects, the MIDI listeners on those of the "midi.input*" and
// "midi.output*" objects. poll: parameter proxies read their source on every tick. Runs on the
// model's thread; the record's sources must outlive the model.
void RegisterBuiltInSkinObjects(const IPluginGUIConnections& connections, AppEngine::ISkinModel& model,
                                const AppEngine::ISkinModelExposure* referenced, Core::ICommand* listenerA,
                                Core::ICommand* listenerB, Core::ICommand* inputMIDIListener,
                                Core::ICommand* outputMIDIListener, bool poll);

} // namespace Orlo::Audio::Plugin
