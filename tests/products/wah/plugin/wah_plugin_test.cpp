/*
 * Checks the wah's plug-in entry points directly, with no host or window involved. One test fills
 * an options struct with junk and compares each field after the product's initialiser has run; the
 * other builds two sets of per-instance objects side by side and compares their addresses.
 */
#include "products/wah/plugin/wah_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "audio/dsp/filter.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/product_info.h"

namespace Orlo::Audio::Plugin {
namespace {

TEST(WahPlugin, InitPluginOptionsWritesEveryFieldWithTheProductsChoice)
{
    CAudioPluginOptions options;
    // Every byte, padding included, holds something else first.
    std::memset(static_cast<void*>(&options), 0x5A, sizeof options);
    // A field left unwritten here would still hold 0x5A bytes, so a one-byte flag would read 90
    // and fail its check below.
    InitPluginOptions(options);
    EXPECT_EQ(options.stateSaveEnabled, 1);
    EXPECT_EQ(options.undoDepth, 128);
    EXPECT_EQ(options.flag1, 1);
    EXPECT_EQ(options.defaultPresetMode, 2);
    EXPECT_EQ(options.cpuTimingEnabled, 0);
    const uint8_t flags[5] = {1, 1, 1, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(options.flags2[i], flags[i]) << i;
    EXPECT_EQ(options.customPropsOnMainThread, 0);
    EXPECT_EQ(options.programChangesOnMainThread, 0);
    EXPECT_EQ(options.ioConfigChoiceEnabled, 0);
    EXPECT_EQ(options.pointer, nullptr);
}

TEST(WahPlugin, EachInstanceGetsItsOwnFilterAndGUIButSharesTheDescriptions)
{
    struct CInstanceParts
    {
        // Each CInstanceParts calls both factories anew and owns the results, which are deleted
        // when the test ends.
        std::unique_ptr<DSP::IFilter> filter{CreatePluginFilter()};
        std::unique_ptr<IPluginGUI> gui{CreatePluginGUI()};
        // Kept as an address, so the later comparison tests for the same object, not equal
        // contents.
        const DSP::IConstFilterProductInfo* product = &GetProductInfo();
        const IPackageInfo* package = &GetPackageInfo();
    };
    const CInstanceParts a, b;
    ASSERT_NE(a.filter, nullptr);
    ASSERT_NE(a.gui, nullptr);
    EXPECT_NE(a.filter.get(), b.filter.get());
    EXPECT_NE(a.gui.get(), b.gui.get());
    EXPECT_EQ(a.product, b.product);
    EXPECT_EQ(a.package, b.package);
    // The editor object is the skin GUI, without a window until an editor opens.
    const auto* skin = dynamic_cast<const CAudioPluginSkinGUI*>(a.gui.get());
    // The cast gives null for any other GUI type, so this must stop the test before skin is
    // dereferenced.
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetNativeWindow(), nullptr);
}

} // namespace
} // namespace Orlo::Audio::Plugin
