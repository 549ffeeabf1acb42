#include "audio/pluginhost/vst3/plugin_adapter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>

#include "audio/pluginhost/hosted_chunk_bound.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "audio/pluginhost/vst3/audio_processor.h"
#include "audio/pluginhost/vst3/component_handler.h"
#include "audio/pluginhost/vst3/editor_adapter.h"
#include "core/data_stream.h"
#include "formats/vst3/hosted_restore_interfaces.h"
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

// A place in the bound this module's restores draw on, held for a plug-in of this framework.
class CHeldPlace final : public TUnknownImpl<FUnknown>
{
public:
    explicit CHeldPlace(PluginHost::CHostedPluginTicket ticket) : m_ticket(std::move(ticket)) {}

private:
    PluginHost::CHostedPluginTicket m_ticket;
};

// The count of the restore in progress on a thread, handed to a plug-in of this framework, with
// the bound of live plug-ins that restore draws on.
class CRestoreLoadCount final : public TUnknownImpl<IHostedLoadCount, IHostedPluginPlaces>
{
public:
    explicit CRestoreLoadCount(PluginHost::CHostedLoadBudget& budget) : m_budget(budget) {}
    tresult hasRoom() override { return m_budget.HasRoom() ? kResultTrue : kResultFalse; }
    tresult countLoad() override
    {
        m_budget.Count();
        return kResultOk;
    }
    tresult takePlace(FUnknown** place) override
    {
        if (!place)
            return kInvalidArgument;
        *place = nullptr;
        PluginHost::CHostedPluginTicket ticket = m_budget.TakePlace();
        if (!ticket.IsHeld())
            return kResultFalse;
        // Nothing may be thrown across to the plug-in.
        *place = new (std::nothrow) CHeldPlace(std::move(ticket));
        return *place ? kResultTrue : kOutOfMemory;
    }

private:
    PluginHost::CHostedLoadBudget& m_budget;
};

// Offered to every plug-in through its context: a plug-in of this framework (another copy of this
// module too) asks it, as its state is read, for the restore that reads it, and counts against it.
class CRestoreHost final : public TEmbeddedUnknown<IHostedRestoreHost>
{
public:
    tresult getRestoreCount(IHostedLoadCount** count) override
    {
        if (!count)
            return kInvalidArgument;
        *count = nullptr;
        PluginHost::CHostedLoadBudget* budget = PluginHost::GetCurrentHostedLoadBudget();
        if (!budget)
            return kResultFalse;
        // Nothing may be thrown across to the plug-in.
        *count = new (std::nothrow) CRestoreLoadCount(*budget);
        return *count ? kResultOk : kOutOfMemory;
    }
};

CRestoreHost& RestoreHost()
{
    static CRestoreHost host;
    return host;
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

// tooLarge, when given, tells a state past the hosted chunk bound from a plain refusal.
bool GetState(FUnknown* object, bool component, std::vector<char>& bytes,
              PluginHost::CPluginFaultLog* faults = nullptr, bool* tooLarge = nullptr)
{
    auto stream = MakeObject<CMemoryStream>();
    // A byte past what the state can carry shows the plug-in wrote too much; no more is kept.
    const size_t limit = PluginHost::GetMaxHostedChunkSize();
    stream->SetWriteLimit(int64_t(limit) + 1);
    const tresult result = GuardedCall(faults, "getState", [&] {
        return component ? static_cast<IComponent*>(object)->getState(stream.Get())
                         : static_cast<IEditController*>(object)->getState(stream.Get());
    });
    if (stream->GetBytes().size() > limit) {
        PluginHost::WarnHostedChunkTooLarge(stream->GetBytes().size());
        if (tooLarge)
            *tooLarge = true;
        return false;
    }
    if (result != kResultOk)
        return false;
    bytes = stream->GetBytes();
    return true;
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

namespace {

// The class's listing by IPluginFactory2: whether the factory answers it and lists the class there.
bool ListedByFactory2(IPluginFactory* factory, const Uid& classId, PluginHost::CPluginFaultLog& faults)
{
    void* object = nullptr;
    if (GuardedCall(&faults, "queryInterface",
                    [&] { return factory->queryInterface(IPluginFactory2::iid.bytes, &object); }) !=
            kResultOk ||
        !object)
        return false;
    auto* factory2 = static_cast<IPluginFactory2*>(object);
    const int32 count = std::min(
        PluginHost::CallPlugin(&faults, "countClasses", int32(0), [&] { return factory2->countClasses(); }),
        CPluginModule::kMaxClasses);
    bool listed = false;
    for (int32 i = 0; i < count && !listed && faults.GetCount() == 0; ++i) {
        PClassInfo2 info{};
        listed = GuardedCall(&faults, "getClassInfo2", [&] { return factory2->getClassInfo2(i, &info); }) ==
                     kResultOk &&
                 std::memcmp(info.cid, classId.bytes, 16) == 0;
    }
    PluginHost::CallPlugin(&faults, "release", 0u, [&] { return factory2->release(); });
    return listed;
}

// The fault of a throw out of the module's own calls (entry, factory, exit), named after the module.
void NoteModuleFault(PluginHost::CPluginFaultLog& faults, const std::string& path,
                     const CPluginModule& module)
{
    faults.SetPluginName(std::filesystem::path(CPluginModule::GetModuleFile(path)).stem().string().c_str());
    faults.Note(module.GetFaultCall().c_str(), module.GetFaultText().c_str());
}

// The load error for a throw out of the module's own calls.
std::string ModuleFault(const std::string& path, const CPluginModule& module)
{
    PluginHost::CPluginFaultLog faults;
    NoteModuleFault(faults, path, module);
    return faults.GetFirstFault();
}

// Unloads a module that loaded; a throw out of its release or exit is reported.
void UnloadModule(const std::string& path, CPluginModule& module)
{
    module.Unload();
    if (module.GetFaultCall().empty())
        return;
    PluginHost::CPluginFaultLog faults;
    NoteModuleFault(faults, path, module);
    PluginHost::ReportTeardownFault(faults);
}

} // namespace

CVST3PluginAdapter* CVST3PluginAdapter::Create(const std::string& path, const Uid& classId,
                                               std::string& error)
{
    auto module = std::make_unique<CPluginModule>();
    try {
        if (!module->Load(path, error)) {
            // A throw from the module's own calls names the module and the call.
            if (!module->GetFaultCall().empty())
                error = ModuleFault(path, *module);
            return nullptr;
        }
    } catch (const std::exception& exception) {
        error = std::string("the plug-in threw while its module loaded: ") + exception.what();
        return nullptr;
    } catch (...) {
        error = "the plug-in threw an exception while its module loaded";
        return nullptr;
    }
    const ClassDescription* description = nullptr;
    for (const ClassDescription& candidate : module->GetClasses())
        if (candidate.cid == classId) {
            description = &candidate;
            break;
        }
    // Faults are named after the class, or the module file before one is known.
    const std::string name = description && !description->name.empty()
                                 ? description->name
                                 : std::filesystem::path(CPluginModule::GetModuleFile(path)).stem().string();
    PluginHost::CPluginFaultLog faults;
    faults.SetPluginName(name.c_str());
    DSP::CFilterProductInfo product("", "", "", "", "", 13, "");
    if (description) {
        // Only a class that IPluginFactory2 lists has sub-categories to type it by.
        const bool typed = ListedByFactory2(module->GetFactory(), classId, faults);
        product = DSP::CFilterProductInfo(description->vendor.c_str(), description->name.c_str(),
                                          description->version.c_str(), description->vendor.c_str(), "",
                                          typed ? ProductTypeOf(description->subCategories) : 13,
                                          description->name.c_str());
    }
    if (!*product.GetVendor()) {
        const std::string vendor = FieldText(module->GetFactoryInfo().vendor, sizeof(PFactoryInfo::vendor));
        product.SetVendor(vendor.c_str());
        product.SetLegalNotice(vendor.c_str());
    }
    // From here the adapter holds the module and every object made from it, so a failure at any
    // step tears down what exists, in order, and unloads the module last.
    std::unique_ptr<CVST3PluginAdapter> adapter(new CVST3PluginAdapter(std::move(module), classId, product));
    adapter->m_faults.SetPluginName(name.c_str());
    if (faults.GetCount() > 0) {
        error = faults.GetFirstFault();
        return nullptr;
    }
    if (!adapter->Open(error))
        return nullptr;
    adapter->m_made = true;
    return adapter.release();
}

bool CVST3PluginAdapter::ModuleHasClass(const std::string& path, const Uid& classId)
{
    try {
        CPluginModule module;
        std::string error;
        if (!module.Load(path, error))
            return false;
        bool found = false;
        for (const ClassDescription& candidate : module.GetClasses())
            found = found || candidate.cid == classId;
        UnloadModule(path, module);
        return found;
    } catch (...) {
    }
    return false;
}

CVST3PluginAdapter::CVST3PluginAdapter(std::unique_ptr<CPluginModule> module, const Uid& classId,
                                       const DSP::CFilterProductInfo& product)
    : m_product(product), m_module(std::move(module)), m_presetFile(classId, nullptr, nullptr, &m_faults),
      m_classId(classId)
{
    m_faults.SetPluginName(m_product.GetName());
}

template <class R, class F>
R CVST3PluginAdapter::Call(const char* name, std::type_identity_t<R> failure, F&& call)
{
    // After a throw while the plug-in is made it is asked nothing more but its tear-down.
    if (m_opening && m_faults.GetCount() > 0)
        return failure;
    return PluginHost::CallPlugin(&m_faults, name, failure, std::forward<F>(call));
}

template <class I> I* CVST3PluginAdapter::Query(FUnknown* object)
{
    void* found = nullptr;
    if (!object || Call<tresult>("queryInterface", kNoInterface,
                                 [&] { return object->queryInterface(I::iid.bytes, &found); }) != kResultOk)
        return nullptr;
    return static_cast<I*>(found);
}

// Releasing is tear-down: it is done also after a throw.
void CVST3PluginAdapter::Release(FUnknown* object)
{
    if (object)
        PluginHost::CallPlugin(&m_faults, "release", 0u, [&] { return object->release(); });
}

bool CVST3PluginAdapter::Open(std::string& error)
{
    m_opening = true;
    const bool ok = OpenSteps(error);
    m_opening = false;
    // A throw anywhere while the plug-in is made is the load's error, naming the plug-in and the call.
    if (m_faults.GetCount() > 0)
        error = m_faults.GetFirstFault();
    return ok && m_faults.GetCount() == 0;
}

bool CVST3PluginAdapter::OpenSteps(std::string& error)
{
    auto threw = [&] { return m_faults.GetCount() > 0; };
    IPluginFactory* factory = m_module->GetFactory();
    void* object = nullptr;
    if (Call<tresult>("createInstance", kResultFalse,
                      [&] {
                          return factory->createInstance(m_classId.bytes, IComponent::iid.bytes, &object);
                      }) != kResultOk ||
        !object) {
        error = "the module cannot create the class";
        return false;
    }
    m_component = static_cast<IComponent*>(object);
    m_audio = Query<IAudioProcessor>(m_component);
    if (!m_audio) {
        error = "the class has no audio processor";
        return false;
    }
    m_host = MakeObject<CHostApplication>(kVST3HostName);
    m_host->Offer(IHostedRestoreHost::iid, &RestoreHost());
    // A component whose initialize fails, or throws, is terminated all the same.
    m_componentInitialized = true;
    if (Call<tresult>("initialize", kResultFalse, [&] {
            return m_component->initialize(static_cast<IHostApplication*>(m_host.Get()));
        }) != kResultOk) {
        error = "the component refused to initialise";
        return false;
    }

    // A component that is its own controller (the same object) is initialised and terminated
    // once, as the component, and not connected to itself. A controller object the component
    // hands out that is not the component itself is a separate controller.
    // A controller that refuses to initialise is terminated, released and not used.
    auto useSeparate = [&](IEditController* candidate) {
        if (Call<tresult>("initialize", kResultFalse, [&] {
                return candidate->initialize(static_cast<IHostApplication*>(m_host.Get()));
            }) != kResultOk) {
            PluginHost::CallPlugin(&m_faults, "terminate", kResultFalse,
                                   [&] { return candidate->terminate(); });
            Release(candidate);
            return false;
        }
        m_controller = candidate;
        m_separateController = true;
        return true;
    };
    if (IEditController* candidate = Query<IEditController>(m_component)) {
        FUnknown* a = Query<FUnknown>(m_component);
        FUnknown* b = Query<FUnknown>(candidate);
        const bool same = a && a == b;
        Release(a);
        Release(b);
        if (same)
            m_controller = candidate;
        else if (!threw())
            useSeparate(candidate);
        else
            Release(candidate);
    } else if (!threw()) {
        auto createController = [&](const TUID cid) {
            void* made = nullptr;
            if (Call<tresult>("createInstance", kResultFalse,
                              [&] {
                                  return factory->createInstance(cid, IEditController::iid.bytes, &made);
                              }) != kResultOk ||
                !made)
                return false;
            return useSeparate(static_cast<IEditController*>(made));
        };
        TUID cid{};
        if (Call<tresult>("getControllerClassId", kResultFalse,
                          [&] { return m_component->getControllerClassId(cid); }) != kResultOk ||
            !createController(cid))
            for (const ClassDescription& candidate : m_module->GetClasses())
                if (threw() ||
                    (candidate.category == kControllerClass && createController(candidate.cid.bytes)))
                    break;
    }
    if (threw())
        return false;

    m_presetFile.Attach(m_component, m_controller);
    if (m_controller) {
        if (m_separateController)
            Connect(true);
        std::vector<char> state;
        if (!threw() && GetState(m_component, true, state, &m_faults)) {
            auto stream = MakeObject<CMemoryStream>(std::move(state));
            Call<tresult>("setComponentState", kResultFalse,
                          [&] { return m_controller->setComponentState(stream.Get()); });
        }
    }
    if (threw())
        return false;
    m_processor = std::make_unique<CVST3AudioProcessor>(m_audio, m_component, m_controller, &m_faults);
    if (threw())
        return false;
    if (m_controller) {
        m_handler = new CVST3ComponentHandler(&m_processor->GetParams());
        m_handlerSet = true;
        Call<tresult>("setComponentHandler", kResultFalse,
                      [&] { return m_controller->setComponentHandler(m_handler); });
        if (IEditController2* controller2 = Query<IEditController2>(m_controller)) {
            Call<tresult>("setKnobMode", kResultFalse,
                          [&] { return controller2->setKnobMode(KnobMode(2)); }); // linear
            Release(controller2);
        }
        IPlugView* view =
            Call<IPlugView*>("createView", nullptr, [&] { return m_controller->createView("editor"); });
        if (view) {
            if (Call<tresult>("isPlatformTypeSupported", kResultFalse,
                              [&] { return view->isPlatformTypeSupported(kVST3PlatformType); }) ==
                    kResultOk &&
                !threw())
                m_editor = new CVST3EditorAdapter(view, &m_faults);
            Release(view);
        }
    }
    if (threw())
        return false;
    BuildPresets();
    m_presetFile.SetHooks([this] { m_processor->DeliverPendingValues(); },
                          [this] { m_processor->ReloadValues(); });
    return !threw();
}

void CVST3PluginAdapter::Connect(bool connect)
{
    IConnectionPoint* componentPoint = Query<IConnectionPoint>(m_component);
    IConnectionPoint* controllerPoint = Query<IConnectionPoint>(m_controller);
    if (componentPoint && controllerPoint && componentPoint != controllerPoint) {
        if (connect) {
            m_connected = true;
            Call<tresult>("connect", kResultFalse, [&] { return controllerPoint->connect(componentPoint); });
            Call<tresult>("connect", kResultFalse, [&] { return componentPoint->connect(controllerPoint); });
        } else if (m_connected) {
            Call<tresult>("disconnect", kResultFalse,
                          [&] { return controllerPoint->disconnect(componentPoint); });
            Call<tresult>("disconnect", kResultFalse,
                          [&] { return componentPoint->disconnect(controllerPoint); });
            m_connected = false;
        }
    }
    Release(componentPoint);
    Release(controllerPoint);
}

void CVST3PluginAdapter::BuildPresets()
{
    if (!m_controller)
        return;
    const auto& params = m_processor->GetParams();
    int32_t programParameter = -1;
    for (int32_t i = 0; i < params.GetParamCount() && programParameter < 0; ++i) {
        ParameterInfo info{};
        if (Call<tresult>("getParameterInfo", kResultFalse,
                          [&] { return m_controller->getParameterInfo(i, info); }) == kResultOk &&
            (info.flags & ParameterInfo::kIsProgramChange) && info.unitId == kRootUnitId)
            programParameter = int32_t(info.id);
    }
    if (programParameter < 0)
        return;
    IUnitInfo* units = Query<IUnitInfo>(m_controller);
    if (!units)
        return;
    ProgramListID listId = kNoProgramListId;
    bool found = false;
    const int32 unitCount =
        std::clamp(Call<int32>("getUnitCount", 0, [&] { return units->getUnitCount(); }), 0, 1 << 16);
    for (int32 i = 0; i < unitCount && !found; ++i) {
        UnitInfo info{};
        if (Call<tresult>("getUnitInfo", kResultFalse, [&] { return units->getUnitInfo(i, info); }) ==
                kResultOk &&
            info.id == kRootUnitId) {
            listId = info.programListId;
            found = true;
        }
    }
    const int32 listCount =
        found && listId != kNoProgramListId
            ? std::clamp(Call<int32>("getProgramListCount", 0, [&] { return units->getProgramListCount(); }),
                         0, 1 << 16)
            : 0;
    for (int32 i = 0; i < listCount; ++i) {
        ProgramListInfo info{};
        if (Call<tresult>("getProgramListInfo", kResultFalse,
                          [&] { return units->getProgramListInfo(i, info); }) != kResultOk ||
            info.id != listId || info.programCount <= 0)
            continue;
        // A count beyond any real program list is taken as nonsense and capped.
        const int32 count = std::min(info.programCount, int32(1 << 14));
        for (int32 program = 0; program < count; ++program) {
            String128 name{};
            std::string text;
            if (Call<tresult>("getProgramName", kResultFalse,
                              [&] { return units->getProgramName(listId, program, name); }) == kResultOk) {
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
    Release(units);
}

// Tears down whatever exists, also after a load that failed half-way; the module goes last.
CVST3PluginAdapter::~CVST3PluginAdapter()
{
    // A working plug-in's tear-down is logged apart and reported once the module is gone; after a
    // failed load the load error already names the first throw.
    if (m_made)
        m_faults.Clear();
    if (m_controller && m_separateController)
        Connect(false);
    m_presetFile.Detach();
    m_presets.items.clear();
    if (m_processor)
        m_processor->Release();
    if (m_editor)
        m_editor->Detach();
    if (m_handler)
        m_handler->Detach();
    if (m_controller) {
        if (m_handlerSet)
            Call<tresult>("setComponentHandler", kResultFalse,
                          [&] { return m_controller->setComponentHandler(nullptr); });
        if (m_separateController)
            Call<tresult>("terminate", kResultFalse, [&] { return m_controller->terminate(); });
        Release(m_controller);
    }
    Release(m_audio);
    if (m_component) {
        if (m_componentInitialized)
            Call<tresult>("terminate", kResultFalse, [&] { return m_component->terminate(); });
        Release(m_component);
    }
    if (m_handler)
        m_handler->release();
    if (m_editor)
        m_editor->release();
    m_processor.reset();
    m_module->Unload();
    if (!m_module->GetFaultCall().empty())
        m_faults.Note(m_module->GetFaultCall().c_str(), m_module->GetFaultText().c_str());
    m_module.reset();
    if (m_made)
        PluginHost::ReportTeardownFault(m_faults);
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
    bool tooLarge = false;
    if (m_controller && GetState(m_controller, false, bytes, &m_faults, &tooLarge))
        ok = stream.WriteData("controllerChunk", bytes.data(), bytes.size()) && ok;
    // A controller's state the instance's state cannot carry fails the record, as the component's.
    if (tooLarge)
        return false;
    // A controller that throws rather than refusing: the record is not whole.
    return ok && m_faults.GetCount() == faults;
}

bool CVST3PluginAdapter::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    CVST3StateData state;
    const bool ok = state.DeSerializeFrom(stream);
    // The bypass comes first: a plug-in with a bypass parameter then takes its own from its state.
    if (state.bypassed)
        m_processor->SetBypass(*state.bypassed);
    // After a throw the plug-in is asked nothing more and the load fails.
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
    return ok && !threw;
}

// Shell iteration

void CVST3PluginAdapter::CVST3ShellIterator::Close()
{
    if (m_module)
        UnloadModule(m_path, *m_module);
    m_module.reset();
    m_index = -1;
}

void CVST3PluginAdapter::CVST3ShellIterator::First()
{
    Close();
    m_error.clear();
    auto module = std::make_unique<CPluginModule>();
    try {
        if (!module->Load(m_path, m_error)) {
            if (!module->GetFaultCall().empty())
                m_error = ModuleFault(m_path, *module);
            return;
        }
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
