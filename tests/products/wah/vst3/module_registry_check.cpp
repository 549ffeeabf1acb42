// The built "Pellow Wah" module, loaded as a host loads it, asked at run time what its start-up
// registered: every class of the table and the makers of the hosting skin action types. It holds
// for the release bundle a user installs, whose symbols are not there to read:
//   ORLO_CHECKED_BUNDLE="build/release/vst3/Pellow Wah.vst3" wahmodule_registry_tests

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/plugin/module_registrations.h"
#include "tests/products/wah/vst3/module_registrations.h"

namespace {

using namespace Orlo::VST3;
using namespace Orlo::TestLookups::WahModule;

std::string CheckedBundle()
{
    const char* bundle = std::getenv("ORLO_CHECKED_BUNDLE");
    return bundle && *bundle ? bundle : ORLO_WAH_VST3_BUNDLE;
}

TEST(BuiltModule, ItsStartUpRegistersEveryClassAndHostingAction)
{
    const std::string bundle = CheckedBundle();
    SCOPED_TRACE(bundle);
    Orlo::Audio::VST3Host::CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(bundle, error)) << error;
    ASSERT_FALSE(module.GetClasses().empty());
    void* object = nullptr;
    ASSERT_EQ(module.GetFactory()->createInstance(module.GetClasses().at(0).cid.bytes, IComponent::iid.bytes,
                                                  &object),
              kResultOk);
    auto* component = static_cast<IComponent*>(object);
    void* answer = nullptr;
    ASSERT_EQ(component->queryInterface(IModuleRegistrations::iid.bytes, &answer), kResultOk);
    auto* registrations = static_cast<IModuleRegistrations*>(answer);
    int registered = 0;
    for (const CRegistration& r : kRegistrations) {
        const bool found = registrations->isClassRegistered(r.classId, r.interfaceId) == kResultTrue;
        EXPECT_TRUE(found) << "not registered: " << r.classId << "-" << r.interfaceId;
        registered += found ? 1 : 0;
    }
    EXPECT_EQ(registered, int(kRegistrationCount));
    EXPECT_NE(registrations->isClassRegistered("{00000000-0000-0000-0000-000000000000}", kFunction),
              kResultTrue);
    for (const char* type : kHostingActionTypes)
        EXPECT_EQ(registrations->hasHostingActionMaker(type), kResultTrue) << "no maker: " << type;
    EXPECT_NE(registrations->hasHostingActionMaker("PluginHost::NoSuchAction"), kResultTrue);
    registrations->release();
    component->release();
}

} // namespace
