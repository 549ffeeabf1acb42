#pragma once

#include <vector>

#include "formats/vst3/base_interfaces.h"
#include "formats/vst3/unknown_impl.h"

// The class factory a module hands its host: factory information, the registered classes with
// their descriptions, and instance creation. Built and queried on the host's main thread.
namespace Orlo::VST3 {

// Creates one instance with one reference; null when it cannot.
using CreateInstanceFunction = FUnknown* (*)(void* context);

class CPluginFactory final : public TUnknownImpl<IPluginFactory3>
{
public:
    explicit CPluginFactory(const PFactoryInfo& info);

    // Adds a class; false (nothing added) for a null function or a class id already registered.
    // The other description form (8-bit or UTF-16) is derived from the one given.
    bool RegisterClass(const PClassInfo2& info, CreateInstanceFunction create, void* context);
    bool RegisterClass(const PClassInfoW& info, CreateInstanceFunction create, void* context);
    FUnknown* GetHostContext() const { return m_hostContext.Get(); }

    // IPluginFactory
    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    // Unknown class or interface: kNoInterface with *obj null. A create function that fails or
    // throws gives kOutOfMemory or kInternalError: nothing escapes into the host.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    // IPluginFactory2
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    // IPluginFactory3
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;

private:
    ~CPluginFactory() override;

    struct ClassEntry
    {
        PClassInfo2 info2;
        PClassInfoW infoW;
        CreateInstanceFunction create;
        void* context;
    };
    const ClassEntry* FindClass(FIDString cid) const;
    bool AddClass(const ClassEntry& entry);

    PFactoryInfo m_info;
    std::vector<ClassEntry> m_classes;
    TPtr<FUnknown> m_hostContext;
};

// The module's live factory, for its GetPluginFactory: the first call builds one with build;
// later calls add a reference to it and return it while the host still holds it; once the host
// has released it, the next call builds a new one. Null when build gives null or throws.
using BuildFactoryFunction = CPluginFactory* (*)();
IPluginFactory* GetModuleFactory(BuildFactoryFunction build);

} // namespace Orlo::VST3
