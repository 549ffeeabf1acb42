#include "graphics/resources_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <thread>

#include <unistd.h>

#include "core/memory_share.h"
#include "core/message_log.h"
#include "graphics/resources_proxy.h"
#include "test_support.h"
#include "tests/system/temp_folder.h"

using namespace Orlo::Graphics;
using Orlo::Core::C2DPoint;
using Orlo::Core::C2DSize;

namespace {

std::unique_ptr<ISharedBitmap> Own(ISharedBitmap* bitmap)
{
    return std::unique_ptr<ISharedBitmap>(bitmap);
}

struct CResourceDeleter
{
    void operator()(ISharedImageResource* resource) const { delete static_cast<I2DDrawer*>(resource); }
};
using ResourcePtr = std::unique_ptr<ISharedImageResource, CResourceDeleter>;

// A copy of a test file in a folder of its own, so a test may change or remove it.
class CScratchFile
{
public:
    explicit CScratchFile(const char* name) : m_path(m_folder / name)
    {
        std::filesystem::copy_file(TestDataPath(name), m_path, std::filesystem::copy_options::overwrite_existing);
    }
    std::string Get() const { return m_path.string(); }
    void ReplaceWith(const char* name) const
    {
        std::filesystem::copy_file(TestDataPath(name), m_path, std::filesystem::copy_options::overwrite_existing);
    }

private:
    CTempFolder m_folder;
    std::filesystem::path m_path;
};

} // namespace

TEST(GraphicResourceKey, PathsMatchByteForByteAndScalesExactly)
{
    const CGraphicResourceKey a{"a.png", 1.0};
    EXPECT_FALSE(a == (CGraphicResourceKey{"A.PNG", 1.0}));
    EXPECT_FALSE(a == (CGraphicResourceKey{"a.png", std::nextafter(1.0, 2.0)}));
    EXPECT_TRUE((CGraphicResourceKey{"x", 0.0}) == (CGraphicResourceKey{"x", -0.0}));
    CGraphicResourceKeyHash hash;
    EXPECT_EQ(hash({"x", 0.0}), hash({"x", -0.0}));
}

TEST(GraphicResourcesManager, DerivesScalesFromTheScaleOnePicture)
{
    CGraphicResourcesManager manager;
    const std::string path = TestDataPath("opaque4.png");
    bool transparent = true;
    auto scaled = Own(manager.GetImage(path.c_str(), 1.5, &transparent));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->GetSize(), C2DSize(6, 6));
    EXPECT_FALSE(transparent);
    auto one = Own(manager.GetImage(path.c_str(), 1.0, nullptr)); // loaded on the way, now a hit
    EXPECT_EQ(one->GetReferenceCount(), 2);
    EXPECT_EQ(manager.GetCachedBytes(), 4 * 4 * 4 + 6 * 6 * 4);

    EXPECT_EQ(manager.GetScaledFromCache("never-loaded.png", 2.0, false), nullptr);
    auto twice = Own(manager.GetScaledFromCache(path.c_str(), 2.0, false));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->GetSize(), C2DSize(8, 8));
    auto again = Own(manager.GetScaledFromCache(path.c_str(), 2.0, false));
    EXPECT_EQ(again->GetHandle(), twice->GetHandle()); // from the cache the second time
    EXPECT_EQ(manager.GetImage("", 1.0, nullptr), nullptr);
}

// A scaled copy counts in the skin's memory share as the decoded picture does.
TEST(GraphicResourcesManager, ScaledCopiesCountInTheMemoryShare)
{
    CGraphicResourcesManager manager;
    const std::string path = TestDataPath("opaque4.png");
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(4 * 4 * 4 + 100);
    const Orlo::Core::CMemoryShareScope scope(share);
    EXPECT_EQ(manager.GetImage(path.c_str(), 1.5, nullptr), nullptr); // 6 x 6 after 4 x 4 does not fit
    EXPECT_EQ(share->GetUsed(), 4u * 4 * 4);                          // the cached picture
    EXPECT_TRUE(Own(manager.GetImage(path.c_str(), 1.0, nullptr)));
}

// An alpha mask (a byte a pixel) counts in the share too, as does the full copy of the picture it
// is made through while it lives.
TEST(GraphicResourcesManager, AlphaMasksCountInTheMemoryShare)
{
    const std::string path = TestDataPath("alpha4.png");
    for (const uint64_t room : {4 * 4 * 4 + 8, 4 * 4 * 4 + 4 * 4}) { // the second: not the copy
        SCOPED_TRACE(room);
        CGraphicResourcesManager manager;
        auto share = std::make_shared<Orlo::Core::CMemoryShare>(room);
        const Orlo::Core::CMemoryShareScope scope(share);
        EXPECT_EQ(manager.GetAlphaMask(path.c_str(), 1.0), nullptr);
        EXPECT_EQ(share->GetUsed(), 4u * 4 * 4);
    }
    CGraphicResourcesManager manager;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(2 * 4 * 4 * 4 + 4 * 4);
    const Orlo::Core::CMemoryShareScope scope(share);
    auto mask = Own(manager.GetAlphaMask(path.c_str(), 1.0));
    EXPECT_TRUE(mask);
    EXPECT_EQ(share->GetUsed(), 4u * 4 * 4 + 4 * 4); // the picture and its mask; the copy has gone
    mask.reset();
    manager.Purge(true);
    EXPECT_EQ(share->GetUsed(), 0u);
}

TEST(GraphicResourcesManager, FailuresAreRememberedUntilPurgedCompletely)
{
    CGraphicResourcesManager manager;
    CScratchFile file("opaque4.png");
    EXPECT_EQ(manager.GetAlphaMask(file.Get().c_str(), 1.0), nullptr); // opaque: no mask
    file.ReplaceWith("alpha4.png");
    EXPECT_EQ(manager.GetAlphaMask(file.Get().c_str(), 1.0), nullptr);
    manager.Purge(false);
    manager.Trim();
    EXPECT_EQ(manager.GetAlphaMask(file.Get().c_str(), 1.0), nullptr);
    manager.Purge(true);
    auto mask = Own(manager.GetAlphaMask(file.Get().c_str(), 1.0));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->GetBitsPerPixel(), 8);

    EXPECT_EQ(manager.GetImage(TestDataPath("missing.png").c_str(), 1.0, nullptr), nullptr);
}

TEST(GraphicResourcesManager, TrimDropsOnlyWhatNobodyHolds)
{
    CGraphicResourcesManager manager;
    const std::string path = TestDataPath("opaque4.png");
    auto held = Own(manager.GetImage(path.c_str(), 1.0, nullptr));
    manager.Purge(false);
    manager.Trim();
    EXPECT_EQ(manager.GetCachedBytes(), 64);
    held.reset();
    manager.SetMemoryLimit(64);
    manager.Trim(); // not above the limit
    EXPECT_EQ(manager.GetCachedBytes(), 64);
    manager.SetMemoryLimit(0);
    manager.Trim();
    EXPECT_EQ(manager.GetCachedBytes(), 0);
}

TEST(GraphicResourcesManager, MasksMonochromeBitmapsAndMaskedImages)
{
    CGraphicResourcesManager manager;
    const std::string image = TestDataPath("alpha4.png");
    auto mono = Own(manager.GetMonochromeBitmap(image.c_str(), 1.0));
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->GetBitsPerPixel(), 1);
    ResourcePtr monoResource(manager.CreateMonochromeBitmapResource(image.c_str(), 1.0));
    EXPECT_TRUE(monoResource->HitTest({1, 1}));  // opaque rows
    EXPECT_FALSE(monoResource->HitTest({1, 3})); // transparent rows

    // A mask smaller than the image: only its own pixels count.
    bool transparent = false;
    auto masked = Own(manager.GetMaskedImage(TestDataPath("opaque4.png").c_str(), TestDataPath("mask2.png").c_str(), 1.0,
                                             &transparent));
    ASSERT_TRUE(masked);
    EXPECT_TRUE(transparent);
    const auto* pixels = static_cast<const uint32_t*>(masked->GetBits());
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1], 0u);
    EXPECT_EQ(pixels[15], 0u);

    // A mask that cannot be loaded gives the image itself, not cached under the masked key.
    auto unmasked = Own(manager.GetMaskedImage(image.c_str(), "missing-mask.png", 1.0, &transparent));
    ASSERT_TRUE(unmasked);
    EXPECT_EQ(unmasked->GetSize(), C2DSize(4, 4));
}

TEST(SharedResources, BitmapResourcesScaleAndHitTest)
{
    CGraphicResourcesManager manager;
    ResourcePtr resource(manager.CreateImageResource(TestDataPath("opaque4.png").c_str(), 2.0));
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->GetSize(), C2DSize(8, 8));
    EXPECT_FALSE(resource->HasTransparency());
    EXPECT_TRUE(resource->HitTest({2, 2}));   // bitmap (1, 1): white
    EXPECT_FALSE(resource->HitTest({5, 2}));  // bitmap (3, 1) (2.5 rounds away from zero): black
    std::unique_ptr<ISharedBitmap> device(resource->GetBitmap(1.0));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetSize(), C2DSize(8, 8));

    ResourcePtr same(manager.CreateImageResource(TestDataPath("opaque4.png").c_str(), 1.0));
    EXPECT_EQ(same->GetSourceId(), resource->GetSourceId());

    CDIBBitmap target({8, 8}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    resource->Draw(*surface);
    surface.reset();
    const auto* pixels = static_cast<const uint32_t*>(target.GetBits());
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[7], 0xFF000000u);
}

TEST(SharedResources, SVGResourcesAboveScaleOneHaveTheRightSize)
{
    CGraphicResourcesManager manager;
    const std::string icon = TestDataPath("icon.svg");
    ResourcePtr vector(manager.CreateImageResource(icon.c_str(), 2.0));
    ASSERT_TRUE(vector);
    EXPECT_EQ(vector->GetSize(), C2DSize(32, 32));
    EXPECT_TRUE(vector->HasTransparency());
    EXPECT_TRUE(vector->HitTest({16, 6}));   // the light part of the disc
    EXPECT_FALSE(vector->HitTest({16, 16})); // the black arc: hits need brightness
    EXPECT_FALSE(vector->HitTest({32, 6}));
    EXPECT_FALSE(vector->SetOpacity(0.5));

    for (auto create : {&IGraphicResourcesManager::CreateMonochromeBitmapResource,
                        &IGraphicResourcesManager::CreateAlphaMaskResource}) {
        ResourcePtr mask((manager.*create)(icon.c_str(), 2.0));
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->GetSize(), C2DSize(32, 32)); // not the document size times 2²
    }
    auto mono = Own(manager.GetMonochromeBitmap(icon.c_str(), 2.0));
    EXPECT_EQ(mono->GetSize(), C2DSize(32, 32));
}

TEST(ResourcesProxy, SkinsShareTheProcessWideCache)
{
    Orlo::GUI::CResourcesManager processWide;
    auto* cache = dynamic_cast<CGraphicResourcesManager*>(processWide.GetGraphicResources());
    const std::string path = TestDataPath("opaque4.png");
    auto first = std::make_unique<Orlo::GUI::CResourcesManagerProxy>(&processWide);
    auto second = std::make_unique<Orlo::GUI::CResourcesManagerProxy>(&processWide);
    first->GetGraphicResources()->SetMemoryLimit(0);
    auto a = Own(first->GetGraphicResources()->GetImage(path.c_str(), 1.0, nullptr));
    auto b = Own(second->GetGraphicResources()->GetImage(path.c_str(), 1.0, nullptr));
    EXPECT_EQ(a->GetHandle(), b->GetHandle());
    EXPECT_EQ(cache->GetCachedBytes(), 64); // one entry

    a.reset();
    first.reset(); // the other skin still holds it
    EXPECT_EQ(cache->GetCachedBytes(), 64);
    b.reset();
    second->Trim();
    EXPECT_EQ(cache->GetCachedBytes(), 0);
}

// The process-wide cache keeps what it holds per memory share: a skin using a picture or document
// another skin loaded is charged for its own copy, and one share's refusal is not kept for the
// next skin, which loads the picture with room of its own (it stayed empty until the host quit).
TEST(ResourcesProxy, EachSkinsPicturesCountInItsShareAndItsRefusalsStayItsOwn)
{
    Orlo::GUI::CResourcesManager processWide;
    const std::string svg = TestDataPath("icon.svg");
    const std::string png = TestDataPath("opaque4.png");
    Orlo::CoreUtilities::CMemMessageLog log;
    auto tight = std::make_shared<Orlo::Core::CMemoryShare>(64, &log);
    auto roomy = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20);
    auto other = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20);
    Orlo::GUI::CResourcesManagerProxy refused(&processWide);
    Orlo::GUI::CResourcesManagerProxy first(&processWide);
    Orlo::GUI::CResourcesManagerProxy second(&processWide);
    refused.SetMemoryShare(tight);
    first.SetMemoryShare(roomy);
    second.SetMemoryShare(other);

    EXPECT_EQ(Own(refused.GetGraphicResources()->GetImage(svg.c_str(), 1.0, nullptr)), nullptr);
    EXPECT_EQ(tight->GetUsed(), 0u);
    EXPECT_FALSE(log.GetEntries().empty());
    auto a = Own(first.GetGraphicResources()->GetImage(svg.c_str(), 1.0, nullptr));
    ASSERT_TRUE(a);
    const uint64_t picture = roomy->GetUsed();
    EXPECT_GT(picture, uint64_t(16 * 16 * 4)); // the bitmap and the document it was drawn from
    auto b = Own(second.GetGraphicResources()->GetImage(svg.c_str(), 1.0, nullptr));
    ASSERT_TRUE(b);
    EXPECT_EQ(other->GetUsed(), picture);
    EXPECT_NE(a->GetHandle(), b->GetHandle());

    // A document drawn as vectors counts in the skin's share too.
    ResourcePtr vector(second.GetGraphicResources()->CreateImageResource(svg.c_str(), 1.0));
    ASSERT_TRUE(vector);
    EXPECT_GT(other->GetUsed(), picture);

    auto c = Own(first.GetGraphicResources()->GetImage(png.c_str(), 1.0, nullptr));
    auto d = Own(second.GetGraphicResources()->GetImage(png.c_str(), 1.0, nullptr));
    ASSERT_TRUE(c && d);
    EXPECT_EQ(roomy->GetUsed(), picture + 64);

    // With a new share the skin tries what it was refused again.
    auto more = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20);
    refused.SetMemoryShare(more);
    EXPECT_TRUE(Own(refused.GetGraphicResources()->GetImage(svg.c_str(), 1.0, nullptr)));
}

// What a skin's cache took from the process-wide one goes from both at its purge once the skin
// holds it no more, and the skin's share is given back: an alpha mask stayed in both
// caches (each counted the other's entry as a user), in the share of the skin that loaded it,
// until the skin's host went.
TEST(ResourcesProxy, EveryKindOfPictureGoesWithTheSkinsPurge)
{
    using Getter = ISharedBitmap* (*)(IGraphicResourcesManager&, const char*);
    const std::pair<const char*, Getter> kinds[] = {
        {"image", [](IGraphicResourcesManager& m, const char* p) { return m.GetImage(p, 1.0, nullptr); }},
        {"alpha mask", [](IGraphicResourcesManager& m, const char* p) { return m.GetAlphaMask(p, 1.0); }},
        {"masked image",
         [](IGraphicResourcesManager& m, const char* p) { return m.GetMaskedImage(p, p, 1.0, nullptr); }},
    };
    const std::string path = TestDataPath("alpha4.png");
    for (const auto& [kind, get] : kinds) {
        SCOPED_TRACE(kind);
        Orlo::GUI::CResourcesManager processWide;
        auto* cache = dynamic_cast<CGraphicResourcesManager*>(processWide.GetGraphicResources());
        Orlo::GUI::CResourcesManagerProxy skin(&processWide);
        auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20);
        skin.SetMemoryShare(share);
        for (int load = 0; load < 2; ++load) {
            auto held = Own(get(*skin.GetGraphicResources(), path.c_str()));
            ASSERT_TRUE(held);
            held.reset();
            skin.Purge(false);
            EXPECT_EQ(cache->GetCachedBytes(), 0);
            EXPECT_EQ(
                dynamic_cast<CGraphicResourcesManagerBase*>(skin.GetGraphicResources())->GetCachedBytes(), 0);
            EXPECT_EQ(share->GetUsed(), 0u);
            EXPECT_EQ(share.use_count(), 3); // ours and the skin cache's two
        }
    }
}

TEST(ResourcesProxy, PurgeAndGettersFromTwoThreadsDoNotDeadlock)
{
    Orlo::GUI::CResourcesManager processWide;
    CGraphicResourcesManagerProxy proxy(processWide.GetGraphicResources());
    const std::string path = TestDataPath("opaque4.png");
    std::thread purger([&] {
        for (int i = 0; i < 200; ++i)
            proxy.Purge(i % 2 == 0);
    });
    for (int i = 0; i < 200; ++i) {
        auto bitmap = Own(proxy.GetImage(path.c_str(), 1.0 + (i % 3), nullptr));
        ASSERT_TRUE(bitmap);
    }
    purger.join();
}

TEST(CorrectScaleForPixelSize, MatchesTheDrawnPixelsToTheRequestedSize)
{
    struct Case
    {
        const char* what;
        double scale, zoom;
        C2DSize resource, requested;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"empty request", 1.3, 2, {100, 50}, {0, 100}, 1.3},
        {"wide resource one pixel off", 1.5, 1.5, {100, 50}, {101, 50}, 1.52},
        {"already on the grid", 1.5, 1.5, {50, 50}, {50, 50}, 1.5},
        {"tall resource goes by its height", 1.0, 2, {50, 100}, {25, 51}, 1.02},
        {"square resource goes by its height", 1.0, 2, {40, 40}, {20, 21}, 1.05},
        {"empty resource", 1.3, 2, {0, 50}, {10, 10}, 1.3},
        {"infinite zoom", 1.3, inf, {10, 10}, {10, 10}, 1.3},
        {"saturating target", 1.0, 1e300, {2, 1}, {1, 1}, 2147483647.0 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(CorrectScaleForPixelSize(c.scale, c.zoom, c.resource, c.requested), c.expected);
    }
}
