#include "audio/pluginhost/vst3/plugin_adapter.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "audio/pluginhost/vst3/audio_processor.h"
#include "audio/pluginhost/vst3/component_handler.h"
#include "audio/pluginhost/vst3/editor_adapter.h"
#include "core/data_stream.h"
#include "formats/vst3/memory_stream.h"
#include "formats/vst3/string128.h"

namespace Orlo::Audio::VST3Host {

using namespace Orlo::VST3;

namespace {

constexpr const char* kAudioClass = "Audio Module Class";
constexpr const char* kControllerClass = "Component Controller Class";

int32_t ProductTypeOf(const std::string& subCategories)
{
    static const struct
    {
        const char* prefix;
        int32_t type;
    } kTypes[] = {{"Fx|Analyzer", 3},   {"Fx|Dynamics", 4}, {"Fx|Filter", 6},      {"Fx|Distortion", 7},
                  {"Fx|Delay", 8},      {"Fx|Reverb", 9},   {"Fx|Modulation", 10}, {"Instrument", 1},
                  {"Fx|Generator", 12}, {"Fx", 0}};
    for (const auto& entry : kTypes)
        if (subCategories.rfind(entry.prefix, 0) == 0)
            return entry.type;
    return 14;
}

// A data block read from a stream, released on scope exit.
struct CStreamData
{
    ~CStreamData() { Serialization::ReleaseData(data); }
    void* data = nullptr;
    size_t size = 0;
};

bool ReadChunk(Serialization::IReadDataStream& stream, const char* key,
               std::optional<std::vector<char>>& target)
{
    CStreamData block;
    if (!stream.ReadData(key, &block.data, &block.size))
        return false;
    const char* bytes = static_cast<const char*>(block.data);
    target = std::vector<char>(bytes, bytes + (bytes ? block.size : 0));
    return true;
}

// A call into the plug-in; an escaping exception is noted in faults and answers failure.
template <class F>
auto GuardedCall(PluginHost::CPluginFaultLog* faults, const char* name, F&& call, bool* threw = nullptr)
{
    return PluginHost::CallPlugin(faults, name, tresult(kResultFalse), std::forward<F>(call), threw);
}

bool GetState(FUnknown* object, bool component, std::vector<char>& bytes,
              PluginHost::CPluginFaultLog* faults = nullptr)
{
    auto stream = MakeObject<CMemoryStream>();
    const tresult result = GuardedCall(faults, "getState", [&] {
        return component ? static_cast<IComponent*>(object)->getState(stream.Get())
                         : static_cast<IEditController*>(object)->getState(stream.Get());
    });
    if (result != kResultOk)
        return false;
    bytes = stream->GetBytes();
    return true;
}

// Whether two interfaces belong to one object: the identity is the FUnknown each answers.
bool SameObject(FUnknown* first, FUnknown* second)
{
    TPtr<FUnknown> a = TPtr<FUnknown>::Query(first);
    TPtr<FUnknown> b = TPtr<FUnknown>::Query(second);
    return a && a.Get() == b.Get();
}

} // namespace

// Presets

CVST3Preset::CVST3Preset(std::string name, int32_t index, ParamID id, double value,
                         IEditController* controller, IComponentHandler* handler,
                         PluginHost::CPluginFaultLog* faults)
    : m_name(std::move(name)), m_index(index), m_id(id), m_value(value), m_controller(controller),
      m_handler(handler), m_faults(faults)
{
}

bool CVST3Preset::Load()
{
    if (m_id < 0 || !m_controller)
        return false;
    bool threw = false;
    GuardedCall(
        m_faults, "setParamNormalized",
        [&] { return m_controller->setParamNormalized(ParamID(m_id), m_value); }, &threw);
    if (threw)
        return false;
    if (m_handler)
        m_handler->performEdit(ParamID(m_id), m_value);
    return true;
}

// State without a plug-in

bool CVST3StateData::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    if (version)
        stream.WriteInt("version", *version);
    if (bypassed)
        stream.WriteBool("bypassed", *bypassed);
    if (chunk)
        stream.WriteData("chunk", chunk->data(), chunk->size());
    if (controllerChunk)
        stream.WriteData("controllerChunk", controllerChunk->data(), controllerChunk->size());
    return true;
}

bool CVST3StateData::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    int32_t readVersion = 0;
    const bool hasVersion = stream.ReadInt("version", &readVersion);
    if (hasVersion)
        version = readVersion;
    else if (!incremental)
        version.reset();
    bool readBypassed = false;
    const bool hasBypassed = stream.ReadBool("bypassed", &readBypassed);
    if (hasBypassed)
        bypassed = readBypassed;
    else if (!incremental)
        bypassed.reset();
    std::optional<std::vector<char>> read;
    const bool hasChunk = ReadChunk(stream, "chunk", read);
    if (hasChunk)
        chunk = std::move(read);
    else if (!incremental)
        chunk.reset();
    read.reset();
    if (ReadChunk(stream, "controllerChunk", read))
        controllerChunk = std::move(read);
    else if (!incremental)
        controllerChunk.reset();
    return (hasVersion && hasBypassed && hasChunk) || incremental;
}

// Creation

CVST3PluginAdapter* CVST3PluginAdapter::Create(const std::string& path, const Uid& classId,
                                               std::string& error)
{
    auto module = std::make_unique<CPluginModule>();
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    TPtr<CHostApplication> host;
    bool componentInitialized = false;
    auto fail = [&](std::string why) -> CVST3PluginAdapter* {
        error = std::move(why);
        if (controller)
            controller->release();
        if (processor)
            processor->release();
        if (component) {
            // A component whose initialize failed, or threw, is terminated all the same.
            if (componentInitialized) {
                try {
                    component->terminate();
                } catch (...) {
                }
            }
            component->release();
        }
        module.reset(); // ModuleExit for the ModuleEntry of this load
        return nullptr;
    };
    // An exception escaping a plug-in's code is a failed load, not the host's end.
    try {
        if (!module->Load(path, error))
            return fail(error);
        IPluginFactory* factory = module->GetFactory();
        const ClassDescription* description = nullptr;
        for (const ClassDescription& candidate : module->GetClasses())
            if (candidate.cid == classId) {
                description = &candidate;
                break;
            }
        void* object = nullptr;
        if (factory->createInstance(classId.bytes, IComponent::iid.bytes, &object) != kResultOk || !object)
            return fail("the module cannot create the class");
        component = static_cast<IComponent*>(object);
        object = nullptr;
        if (component->queryInterface(IAudioProcessor::iid.bytes, &object) != kResultOk || !object)
            return fail("the class has no audio processor");
        processor = static_cast<IAudioProcessor*>(object);

        DSP::CFilterProductInfo product("", "", "", "", "", 13, "");
        if (description) {
            product =
                DSP::CFilterProductInfo(description->vendor.c_str(), description->name.c_str(),
                                        description->version.c_str(), description->vendor.c_str(), "",
                                        description->subCategories.empty() && description->vendor.empty()
                                            ? 13
                                            : ProductTypeOf(description->subCategories),
                                        description->name.c_str());
        }
        if (!*product.GetVendor()) {
            const std::string vendor =
                FieldText(module->GetFactoryInfo().vendor, sizeof(PFactoryInfo::vendor));
            product.SetVendor(vendor.c_str());
            product.SetLegalNotice(vendor.c_str());
        }

        host = MakeObject<CHostApplication>(kVST3HostName);
        componentInitialized = true;
        if (component->initialize(static_cast<IHostApplication*>(host.Get())) != kResultOk)
            return fail("the component refused to initialise");

        // A component that is its own controller (the same object) is initialised and terminated
        // once, as the component, and not connected to itself. A controller object the component
        // hands out that is not the component itself is a separate controller.
        bool separate = false;
        // A controller that refuses to initialise is not used.
        auto useSeparate = [&](IEditController* candidate) {
            if (candidate->initialize(static_cast<IHostApplication*>(host.Get())) != kResultOk) {
                candidate->release();
                return false;
            }
            controller = candidate;
            separate = true;
            return true;
        };
        object = nullptr;
        if (component->queryInterface(IEditController::iid.bytes, &object) == kResultOk && object) {
            auto* candidate = static_cast<IEditController*>(object);
            if (SameObject(component, candidate))
                controller = candidate;
            else
                useSeparate(candidate);
        } else {
            auto createController = [&](const TUID cid) {
                void* made = nullptr;
                if (factory->createInstance(cid, IEditController::iid.bytes, &made) != kResultOk || !made)
                    return false;
                return useSeparate(static_cast<IEditController*>(made));
            };
            TUID cid{};
            if (component->getControllerClassId(cid) != kResultOk || !createController(cid))
                for (const ClassDescription& candidate : module->GetClasses())
                    if (candidate.category == kControllerClass && createController(candidate.cid.bytes))
                        break;
        }
        auto* adapter = new CVST3PluginAdapter(std::move(module), component, processor, controller, separate,
                                               host, classId, product);
        if (controller)
            controller->release();
        processor->release();
        component->release();
        return adapter;
    } catch (const std::exception& exception) {
        return fail(std::string("the plug-in threw: ") + exception.what());
    } catch (...) {
        return fail("the plug-in threw an exception");
    }
}

bool CVST3PluginAdapter::ModuleHasClass(const std::string& path, const Uid& classId)
{
    try {
        CPluginModule module;
        std::string error;
        if (!module.Load(path, error))
            return false;
        for (const ClassDescription& candidate : module.GetClasses())
            if (candidate.cid == classId)
                return true;
    } catch (...) {
    }
    return false;
}

CVST3PluginAdapter::CVST3PluginAdapter(std::unique_ptr<CPluginModule> module, IComponent* component,
                                       IAudioProcessor* processor, IEditController* controller,
                                       bool separateController, TPtr<CHostApplication> host,
                                       const Uid& classId, const DSP::CFilterProductInfo& product)
    : m_product(product), m_module(std::move(module)), m_component(component), m_controller(controller),
      m_separateController(separateController), m_host(std::move(host)),
      m_presetFile(classId, component, controller, &m_faults), m_classId(classId)
{
    m_faults.SetPluginName(m_product.GetName());
    m_component->addRef();
    if (m_controller) {
        m_controller->addRef();
        if (m_separateController)
            Connect(true);
        std::vector<char> state;
        if (GetState(m_component, true, state)) {
            auto stream = MakeObject<CMemoryStream>(std::move(state));
            m_controller->setComponentState(stream.Get());
        }
    }
    m_processor = std::make_unique<CVST3AudioProcessor>(processor, component, controller);
    if (m_controller) {
        m_processor->GetParams().SetFaultLog(&m_faults);
        m_handler = new CVST3ComponentHandler(&m_processor->GetParams());
        m_controller->setComponentHandler(m_handler);
        if (TPtr<IEditController2> controller2 = TPtr<IEditController2>::Query(m_controller))
            controller2->setKnobMode(KnobMode(2)); // linear
        IPlugView* view = PluginHost::CallPlugin(&m_faults, "createView", static_cast<IPlugView*>(nullptr),
                                                 [&] { return m_controller->createView("editor"); });
        if (view) {
            if (GuardedCall(&m_faults, "isPlatformTypeSupported",
                            [&] { return view->isPlatformTypeSupported(kVST3PlatformType); }) == kResultOk)
                m_editor = new CVST3EditorAdapter(view, &m_faults);
            PluginHost::CallPlugin(&m_faults, "release", 0u, [&] { return view->release(); });
        }
    }
    BuildPresets();
    m_presetFile.SetHooks([this] { m_processor->DeliverPendingValues(); },
                          [this] { m_processor->ReloadValues(); });
}

void CVST3PluginAdapter::Connect(bool connect)
{
    TPtr<IConnectionPoint> componentPoint = TPtr<IConnectionPoint>::Query(m_component);
    TPtr<IConnectionPoint> controllerPoint = TPtr<IConnectionPoint>::Query(m_controller);
    if (!componentPoint || !controllerPoint || componentPoint.Get() == controllerPoint.Get())
        return;
    if (connect) {
        controllerPoint->connect(componentPoint.Get());
        componentPoint->connect(controllerPoint.Get());
        m_connected = true;
    } else if (m_connected) {
        controllerPoint->disconnect(componentPoint.Get());
        componentPoint->disconnect(controllerPoint.Get());
        m_connected = false;
    }
}

void CVST3PluginAdapter::BuildPresets()
{
    if (!m_controller)
        return;
    const auto& params = m_processor->GetParams();
    int32_t programParameter = -1;
    for (int32_t i = 0; i < params.GetParamCount() && programParameter < 0; ++i) {
        ParameterInfo info{};
        if (m_controller->getParameterInfo(i, info) == kResultOk &&
            (info.flags & ParameterInfo::kIsProgramChange) && info.unitId == kRootUnitId)
            programParameter = int32_t(info.id);
    }
    if (programParameter < 0)
        return;
    TPtr<IUnitInfo> units = TPtr<IUnitInfo>::Query(m_controller);
    if (!units)
        return;
    ProgramListID listId = kNoProgramListId;
    bool found = false;
    const int32 unitCount = std::clamp(units->getUnitCount(), 0, 1 << 16);
    for (int32 i = 0; i < unitCount && !found; ++i) {
        UnitInfo info{};
        if (units->getUnitInfo(i, info) == kResultOk && info.id == kRootUnitId) {
            listId = info.programListId;
            found = true;
        }
    }
    if (!found || listId == kNoProgramListId)
        return;
    const int32 listCount = std::clamp(units->getProgramListCount(), 0, 1 << 16);
    for (int32 i = 0; i < listCount; ++i) {
        ProgramListInfo info{};
        if (units->getProgramListInfo(i, info) != kResultOk || info.id != listId || info.programCount <= 0)
            continue;
        // A count beyond any real program list is taken as nonsense and capped.
        const int32 count = std::min(info.programCount, int32(1 << 14));
        for (int32 program = 0; program < count; ++program) {
            String128 name{};
            std::string text;
            if (units->getProgramName(listId, program, name) == kResultOk) {
                text = ToUTF8(name);
            } else {
                char fallback[32];
                std::snprintf(fallback, sizeof(fallback), "Preset %d", int(program));
                text = fallback;
            }
            const double value = count > 1 ? double(program) / (count - 1) : 0.0;
            m_presets.items.push_back(std::make_unique<CVST3Preset>(
                text, program, ParamID(programParameter), value, m_controller, m_handler, &m_faults));
        }
        break;
    }
}

CVST3PluginAdapter::~CVST3PluginAdapter()
{
    if (m_controller && m_separateController)
        PluginHost::CallPlugin(&m_faults, "disconnect", 0, [&] {
            Connect(false);
            return 0;
        });
    m_presetFile.Detach();
    m_presets.items.clear();
    m_processor->Release();
    if (m_editor)
        m_editor->Detach();
    if (m_handler)
        m_handler->Detach();
    // Nothing the plug-in throws here may end the host.
    if (m_controller) {
        GuardedCall(&m_faults, "setComponentHandler",
                    [&] { return m_controller->setComponentHandler(nullptr); });
        if (m_separateController)
            GuardedCall(&m_faults, "terminate", [&] { return m_controller->terminate(); });
        PluginHost::CallPlugin(&m_faults, "release", 0u, [&] { return m_controller->release(); });
    }
    GuardedCall(&m_faults, "terminate", [&] { return m_component->terminate(); });
    PluginHost::CallPlugin(&m_faults, "release", 0u, [&] { return m_component->release(); });
    if (m_handler)
        m_handler->release();
    if (m_editor)
        m_editor->release();
    m_processor.reset();
    m_module.reset();
}

IComponentHandler* CVST3PluginAdapter::GetComponentHandler() const
{
    return m_handler;
}

Plugin::IAudioProcessor* CVST3PluginAdapter::GetAudioProcessor()
{
    return m_processor.get();
}

Plugin::IPluginEditor* CVST3PluginAdapter::GetEditor()
{
    return m_editor;
}

// State

bool CVST3PluginAdapter::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    m_processor->DeliverPendingValues();
    bool ok = stream.WriteInt("version", 1);
    ok = stream.WriteBool("bypassed", m_processor->IsBypassed()) && ok;
    std::vector<char> bytes;
    if (!GetState(m_component, true, bytes, &m_faults))
        return false;
    ok = stream.WriteData("chunk", bytes.data(), bytes.size()) && ok;
    const int faults = m_faults.GetCount();
    if (m_controller && GetState(m_controller, false, bytes, &m_faults))
        ok = stream.WriteData("controllerChunk", bytes.data(), bytes.size()) && ok;
    // A controller that throws rather than refusing: the record is not whole.
    return ok && m_faults.GetCount() == faults;
}

bool CVST3PluginAdapter::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    CVST3StateData state;
    const bool ok = state.DeSerializeFrom(stream);
    // After a throw the plug-in is asked nothing more, the bypass stays and the load fails.
    bool threw = false;
    if (state.chunk && !state.chunk->empty()) {
        auto chunk = MakeObject<CMemoryStream>(*state.chunk);
        GuardedCall(
            &m_faults, "setState", [&] { return m_component->setState(chunk.Get()); }, &threw);
        if (m_controller && !threw) {
            chunk->Rewind();
            GuardedCall(
                &m_faults, "setComponentState", [&] { return m_controller->setComponentState(chunk.Get()); },
                &threw);
        }
    }
    if (m_controller && !threw && state.controllerChunk && !state.controllerChunk->empty()) {
        auto chunk = MakeObject<CMemoryStream>(*state.controllerChunk);
        GuardedCall(
            &m_faults, "setState", [&] { return m_controller->setState(chunk.Get()); }, &threw);
    }
    // Whatever the plug-in took, the host's values follow it.
    m_processor->ReloadValues();
    if (threw)
        return false;
    if (state.bypassed)
        m_processor->SetBypass(*state.bypassed);
    return ok;
}

// Shell iteration

void CVST3PluginAdapter::CVST3ShellIterator::Close()
{
    m_module.reset();
    m_index = -1;
}

void CVST3PluginAdapter::CVST3ShellIterator::First()
{
    Close();
    m_error.clear();
    auto module = std::make_unique<CPluginModule>();
    try {
        if (!module->Load(m_path, m_error))
            return;
    } catch (...) {
        m_error = "the plug-in threw an exception";
        return;
    }
    m_module = std::move(module);
    Next();
}

void CVST3PluginAdapter::CVST3ShellIterator::Next()
{
    if (!m_module)
        return;
    const auto& classes = m_module->GetClasses();
    for (size_t i = size_t(m_index + 1); i < classes.size(); ++i)
        if (classes[i].category == kAudioClass) {
            m_index = int32_t(i);
            return;
        }
    m_index = -1;
}

const ClassDescription& CVST3PluginAdapter::CVST3ShellIterator::GetClass() const
{
    return m_module->GetClasses()[size_t(m_index)];
}

} // namespace Orlo::Audio::VST3Host
