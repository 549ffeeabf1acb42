#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "audio/plugin/gui/gui_makers.h"
#include "core/object_registry.h"
#include "tests/products/wah/vst3/module_registrations.h"

// What the module's start-up registers, in a program linked with exactly the libraries the
// "Pellow Wah" module links: every class of the object registry (the VST 2 and VST 3 property
// values and their file loaders among them) and the makers of the hosting skin action types that
// the skin GUI registers when it connects.

namespace {

using namespace Orlo::TestLookups::WahModule;

TEST(ModuleRegistrations, StartUpRegistersEveryClassOfTheTable)
{
    std::set<std::string> keys;
    for (const CRegistration& r : kRegistrations) {
        EXPECT_TRUE(keys.insert(std::string(r.classId) + "-" + r.interfaceId).second) << r.classId;
        EXPECT_TRUE(Orlo::Runtime::IsFactoryRegistered(r.classId, r.interfaceId))
            << r.classId << "-" << r.interfaceId;
    }
    EXPECT_EQ(keys.size(), kRegistrationCount);
}

TEST(ModuleRegistrations, EveryHostingSkinActionTypeHasItsMaker)
{
    // A connected skin GUI registers the types that have a maker: the load-plug-in action under
    // its two names and the six small actions on a hosted plug-in.
    const Orlo::Audio::Plugin::CHostingActionType* types = Orlo::Audio::Plugin::GetHostingActionTypes();
    const auto& expected = kHostingActionTypes;
    ASSERT_EQ(Orlo::Audio::Plugin::kHostingActionTypeCount, std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(types[i].typeName, expected[i]);
        EXPECT_NE(types[i].make, nullptr) << expected[i];
    }
}

} // namespace
