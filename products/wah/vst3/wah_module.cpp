// The "Pellow Wah" VST 3 module: the three entry points Linux hosts look for. Everything else in
// the module stays hidden (see cmake/OrloVST3Bundle.cmake).

#include <cstddef>
#include <cstring>

#include "audio/plugin/gui/gui_makers.h"
#include "core/object_registry.h"
#include "formats/vst3/plugin/module_registrations.h"
#include "formats/vst3/plugin/plugin_entry.h"
#include "products/wah/vst3/wah_instance.h"

namespace {

using namespace Orlo::VST3;

// What the module's start-up registered, for the project's check of the built module.
class CWahRegistrations final : public IModuleRegistrations
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // Without a place for the result nothing can be written, so this test precedes both
        // assignments to *obj.
        if (!obj)
            return kInvalidArgument;
        // Both ids yield the same pointer; any other id leaves null in *obj.
        if (FUnknown::iid.Equals(iid) || IModuleRegistrations::iid.Equals(iid)) {
            *obj = static_cast<IModuleRegistrations*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The object is a global that lives as long as the module, so references are not counted and
    // the constant 1 never signals a last release.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }

    tresult isClassRegistered(FIDString classId, FIDString interfaceId) override
    {
        return Orlo::Runtime::IsFactoryRegistered(classId, interfaceId) ? kResultTrue : kResultFalse;
    }
    tresult hasHostingActionMaker(FIDString typeName) override
    {
        namespace P = Orlo::Audio::Plugin;
        // The first entry with the given name decides: one without a maker gives kResultFalse,
        // just as an unknown name does.
        const P::CHostingActionType* types = P::GetHostingActionTypes();
        // A null typeName ends the loop before its first pass, so strcmp never receives it.
        for (std::size_t i = 0; typeName && i < P::kHostingActionTypeCount; ++i)
            if (types[i].typeName && std::strcmp(types[i].typeName, typeName) == 0)
                return types[i].make ? kResultTrue : kResultFalse;
        return kResultFalse;
    }
};

CWahRegistrations g_registrations;

} // namespace

extern "C" {

__attribute__((visibility("default"))) Orlo::VST3::IPluginFactory* GetPluginFactory()
{
    // Set before the factory is returned, so a host that holds the factory finds the registrations
    // in place.
    Orlo::VST3::SetModuleRegistrations(&g_registrations);
    // Passes the builder itself rather than a built factory, leaving the call to GetModuleFactory.
    return Orlo::VST3::GetModuleFactory(&OrloExt::VST3Plugin::BuildWahFactory);
}

__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit()
{
    return OrloExt::VST3Plugin::ExitModule();
}

} // extern "C"
