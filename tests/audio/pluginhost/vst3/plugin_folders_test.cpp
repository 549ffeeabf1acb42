#include "audio/pluginhost/vst3/plugin_folders.h"

#include <gtest/gtest.h>

#include <string>

namespace Orlo::Audio::VST3Host {
namespace {

// The cache holds 64 finds and forgets the one used least recently: a lookup counts as a use,
// and inserting a known path again replaces its find.
TEST(VST3RelocationCache, KeepsTheSixtyFourFindsUsedLast)
{
    CVST3RelocationCache cache;
    const auto missing = [](size_t i) { return "/old/" + std::to_string(i) + ".vst3"; };
    for (size_t i = 0; i < CVST3RelocationCache::kCapacity; ++i)
        cache.Insert(missing(i), "/new/" + std::to_string(i) + ".vst3");
    std::string found;
    ASSERT_TRUE(cache.TryGet(missing(0), found)); // 0 is used: 1 is now the oldest
    EXPECT_EQ(found, "/new/0.vst3");
    cache.Insert(missing(2), "/moved/2.vst3"); // 2 too, with its new find
    cache.Insert(missing(64), "/new/64.vst3");
    EXPECT_FALSE(cache.TryGet(missing(1), found));
    for (const size_t kept : {size_t(0), size_t(3), size_t(63), size_t(64)})
        EXPECT_TRUE(cache.TryGet(missing(kept), found)) << kept;
    ASSERT_TRUE(cache.TryGet(missing(2), found));
    EXPECT_EQ(found, "/moved/2.vst3");
    cache.Insert(missing(65), "/new/65.vst3");
    EXPECT_FALSE(cache.TryGet(missing(4), found)) << "the oldest after those lookups";
}

} // namespace
} // namespace Orlo::Audio::VST3Host
