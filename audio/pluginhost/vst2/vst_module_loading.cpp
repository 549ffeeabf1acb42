#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "audio/pluginhost/vst2/vst_plugin_adapter.h"
#include "audio/pluginhost/vst2/vst_plugin_call.h"
#include "core/locks.h"
#include "system/paths.h"

namespace Orlo::Audio::VSTHost {

namespace {

// Serialises every entry call of the process, so the published shell ID belongs to the call
// in progress; re-entrant, so an entry point that opens another module does not hang.
System::CCriticalSection& EntryLock()
{
    static System::CCriticalSection lock;
    return lock;
}

std::atomic<int32_t> g_shellPluginID{0};

Core::CCharString FileTitle(const char* path)
{
    std::unique_ptr<char[]> title(System::GetFileNameWithoutExtension(path ? path : ""));
    return Core::CCharString(title.get());
}

Vst2::PluginEntryProc FindEntry(PluginHost::ModuleHandle module)
{
    void* entry = PluginHost::GetModuleSymbol(module, "VSTPluginMain");
    if (!entry)
        entry = PluginHost::GetModuleSymbol(module, "main");
    return reinterpret_cast<Vst2::PluginEntryProc>(entry);
}

// Runs the entry under the lock with shellID published. Null when it answers none or throws.
Vst2::AEffect* CallEntry(Vst2::PluginEntryProc entry, int32_t shellID, Core::CCharString& error)
{
    const Core::CScopedLock lock(EntryLock());
    g_shellPluginID = shellID;
    Vst2::AEffect* effect = nullptr;
    try {
        effect = entry(&HostCallback);
        if (!effect)
            error = "the module's entry point returned no plug-in";
    } catch (...) {
        effect = nullptr;
        error = "the module's entry point threw an exception";
    }
    g_shellPluginID = 0;
    // The host's field: no adapter yet, whatever the effect left there.
    if (effect)
        effect->resvd1 = 0;
    return effect;
}

// What makes an effect record unusable; "" when it is fine. A shell only needs its dispatcher.
Core::CCharString CheckEffect(const Vst2::AEffect& effect, bool shell)
{
    if (effect.magic != Vst2::kEffectMagic)
        return "the plug-in's record has a wrong magic number";
    if (!effect.dispatcher)
        return "the plug-in has no dispatcher function";
    if (shell)
        return "";
    if (!effect.processReplacing || !effect.setParameter || !effect.getParameter)
        return "the plug-in lacks a processing or parameter function";
    if (effect.numInputs < 0 || effect.numInputs > VSTLimits::kMaxChannels || effect.numOutputs < 0 ||
        effect.numOutputs > VSTLimits::kMaxChannels)
        return "the plug-in announces an impossible number of channels";
    if (effect.numParams < 0 || effect.numParams > VSTLimits::kMaxParamsOrPrograms ||
        effect.numPrograms < 0 || effect.numPrograms > VSTLimits::kMaxParamsOrPrograms)
        return "the plug-in announces an impossible number of parameters or programs";
    return "";
}

} // namespace

int32_t GetShellPluginIDBeingCreated()
{
    return g_shellPluginID.load();
}

CVSTPluginAdapter* CreateVSTPlugin(const char* path, int32_t uniqueID, Core::CCharString* error)
{
    Core::CCharString reason;
    auto fail = [&](PluginHost::ModuleHandle module) -> CVSTPluginAdapter* {
        PluginHost::ReleasePluginModule(module);
        if (error)
            *error = reason;
        return nullptr;
    };
    PluginHost::ModuleHandle module = PluginHost::LoadPluginModule(path, nullptr, &reason);
    if (!module)
        return fail(nullptr);
    Vst2::PluginEntryProc entry = FindEntry(module);
    if (!entry) {
        reason = "the module exports neither \"VSTPluginMain\" nor \"main\"";
        return fail(module);
    }
    Vst2::AEffect* effect = CallEntry(entry, uniqueID, reason);
    if (!effect)
        return fail(module);
    reason = CheckEffect(*effect, false);
    if (!reason.IsEmpty()) {
        // The effect never opened; with a dispatcher it can still free itself.
        if (effect->dispatcher)
            SafeDispatch(effect, Vst2::effClose);
        return fail(module);
    }
    const Core::CCharString title = FileTitle(path);
    try {
        std::unique_ptr<CVSTPluginAdapter> adapter(new CVSTPluginAdapter(effect, module, title.GetString()));
        // A throw while it opened: the adapter closes the effect, then releases the module.
        if (adapter->GetFaultLog().GetCount() > 0) {
            if (error)
                *error = adapter->GetFaultLog().GetFirstFault().c_str();
            return nullptr;
        }
        return adapter.release();
    } catch (...) {
        effect->resvd1 = 0;
        SafeDispatch(effect, Vst2::effClose);
        reason = "the plug-in threw an exception while opening";
        return fail(module);
    }
}

bool ModuleHasPlugin(const char* path, int32_t uniqueID)
{
    std::unique_ptr<CVSTPluginAdapter> adapter(CreateVSTPlugin(path, uniqueID));
    return adapter && adapter->GetUniqueID() == uniqueID;
}

CVSTPluginAdapter::CVSTShellIterator::CVSTShellIterator(const char* path) : m_path(path ? path : "") {}

CVSTPluginAdapter::CVSTShellIterator::~CVSTShellIterator()
{
    Reset();
}

void CVSTPluginAdapter::CVSTShellIterator::CloseEffect()
{
    if (!m_effect)
        return;
    // The listing's effect belongs to no adapter: a throw as it closes is reported from here.
    PluginHost::CPluginFaultLog faults;
    faults.SetPluginName(FileTitle(m_path.GetString()).GetString());
    PluginHost::CallPlugin(&faults, "effClose", Vst2::VstIntPtr(0), [&] {
        return m_effect->dispatcher(m_effect, Vst2::effClose, 0, 0, nullptr, 0.0f);
    });
    m_effect = nullptr;
    PluginHost::ReportTeardownFault(faults);
}

void CVSTPluginAdapter::CVSTShellIterator::Reset()
{
    CloseEffect();
    PluginHost::ReleasePluginModule(m_module);
    m_module = nullptr;
    m_currentID = -1;
}

void CVSTPluginAdapter::CVSTShellIterator::First()
{
    m_currentID = -1;
    m_error = "";
    m_listed = 0;
    if (!m_module)
        m_module = PluginHost::LoadPluginModule(m_path.GetString(), nullptr, &m_error);
    if (!m_module)
        return;
    Vst2::PluginEntryProc entry = FindEntry(m_module);
    if (!entry) {
        m_error = "the module exports neither \"VSTPluginMain\" nor \"main\"";
        return;
    }
    CloseEffect();
    Vst2::AEffect* effect = CallEntry(entry, 0, m_error);
    if (!effect)
        return;
    const Core::CCharString problem = CheckEffect(*effect, true);
    if (!problem.IsEmpty()) {
        m_error = problem;
        // Never opened; with a dispatcher it can still free itself.
        if (effect->dispatcher) {
            m_effect = effect;
            CloseEffect();
        }
        return;
    }
    effect->resvd1 = 0;
    effect->resvd2 = 0;
    m_effect = effect;
    // A throw in any of these calls ends the listing with an error naming the call.
    const char* thrower = nullptr;
    auto ask = [&](int32_t opcode, void* ptr) {
        bool threw = false;
        const Vst2::VstIntPtr answer = thrower ? 0 : SafeDispatch(effect, opcode, 0, 0, ptr, 0.0f, &threw);
        if (threw)
            thrower = OpcodeName(opcode);
        return answer;
    };
    m_isShell = ask(Vst2::effGetPlugCategory, nullptr) == Vst2::kPlugCategShell;
    if (m_isShell && !thrower) {
        Next();
        return;
    }
    const Core::CCharString ordinary = CheckEffect(*effect, false);
    if (!thrower && !ordinary.IsEmpty()) {
        m_error = ordinary;
        CloseEffect();
        return;
    }
    ask(Vst2::effOpen, nullptr);
    char name[256] = {};
    ask(Vst2::effGetEffectName, name);
    name[255] = 0;
    m_currentName = name;
    MakeValidUTF8(m_currentName);
    if (m_currentName.IsEmpty())
        m_currentName = FileTitle(m_path.GetString());
    m_currentID = 0;
    if (thrower) {
        m_error = (std::string("the plug-in threw an exception in ") + thrower + " while listing").c_str();
        m_isShell = false;
        m_currentID = -1;
    }
    CloseEffect();
}

void CVSTPluginAdapter::CVSTShellIterator::Next()
{
    if (!m_isShell || !m_effect) {
        m_currentID = -1;
        return;
    }
    // A shell that never ends its list is cut off.
    if (m_listed >= VSTLimits::kMaxShellPlugins) {
        m_currentID = -1;
        return;
    }
    ++m_listed;
    char name[128] = {};
    // A throw ends the list.
    const Vst2::VstIntPtr id = SafeDispatch(m_effect, Vst2::effShellGetNextPlugin, 0, 0, name);
    name[127] = 0;
    m_currentID = id == 0 ? -1 : int32_t(id);
    if (m_currentID != -1) {
        m_currentName = name;
        MakeValidUTF8(m_currentName);
    }
}

} // namespace Orlo::Audio::VSTHost
