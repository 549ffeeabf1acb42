#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/memory_share.h"
#include "gui/cursor_file_loader.h"
#include "gui/cursors.h"

using namespace Orlo;
using namespace Orlo::GUI;

namespace {

// Cursor "files" that load as distinct handles; "missing.cur" fails.
class CFakeLoader final : public ICursorLoader
{
public:
    CCursor* LoadCursorFile(const char* path) override
    {
        ++loads;
        if (std::string(path) == "missing.cur")
            return nullptr;
        return new CCursor(reinterpret_cast<HCURSOR>(uintptr_t(0x1000 + loads)));
    }
    CCursor* CopyCursor(const CCursor& cursor) override { return static_cast<CCursor*>(cursor.Clone()); }
    void DeleteCursor(CCursor* cursor) override
    {
        ++deletes;
        delete cursor;
    }
    int loads = 0;
    int deletes = 0;
};

} // namespace

TEST(CursorCacheTest, FilesLoadOnceUntilPurgedOrTrimmedAndFailuresAreNotKept)
{
    CFakeLoader loader;
    SetCursorLoader(&loader);
    CResourcesManager manager;
    CResourcesManagerProxy proxy(&manager);

    std::unique_ptr<CCursor> first(manager.GetCursor("hand.cur"));
    std::unique_ptr<CCursor> second(proxy.GetCursor("hand.cur")); // the proxy asks the manager
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->GetHandle(), second->GetHandle()); // two objects on one cursor
    EXPECT_EQ(loader.loads, 1);

    EXPECT_EQ(manager.GetCursor(""), nullptr);
    EXPECT_EQ(manager.GetCursor(nullptr), nullptr);
    EXPECT_EQ(manager.GetCursor("missing.cur"), nullptr);
    EXPECT_EQ(manager.GetCursor("missing.cur"), nullptr);
    EXPECT_EQ(loader.loads, 3); // the failure was tried again

    for (int step = 0; step < 2; ++step) {
        const int loadsBefore = loader.loads;
        if (step == 0)
            manager.Purge(false); // whatever the argument
        else
            proxy.Trim(); // reaches the manager as Purge(false)
        std::unique_ptr<CCursor> again(manager.GetCursor("hand.cur"));
        ASSERT_TRUE(again);
        EXPECT_EQ(loader.loads, loadsBefore + 1) << step;
    }
    EXPECT_EQ(first->GetHandle(), reinterpret_cast<HCURSOR>(uintptr_t(0x1001))); // copies outlive the cache
    SetCursorLoader(nullptr);
    EXPECT_EQ(manager.GetCursor("hand.cur"), nullptr);
}

TEST(CursorCacheTest, TheWindowLayerLoaderGivesNothingForFilesItCannotRead)
{
    ICursorLoader& loader = GetCursorFileLoader();
    EXPECT_EQ(loader.LoadCursorFile("/nonexistent/arrow.cur"), nullptr);
    CCursor system(GetSystemCursor(0));
    std::unique_ptr<CCursor> copy(loader.CopyCursor(system));
    EXPECT_EQ(copy->GetHandle(), system.GetHandle());
}

// A skin's widgets naming one file that fails cost one load: the skin's proxy keeps the failure
// until its next purge or load (a new share); the process-wide manager keeps none.
TEST(CursorCacheTest, ASkinsProxyTriesAFailedFileOncePerLoad)
{
    CFakeLoader loader;
    SetCursorLoader(&loader);
    CResourcesManager manager;
    CResourcesManagerProxy proxy(&manager);
    for (int widget = 0; widget < 32; ++widget)
        EXPECT_EQ(proxy.GetCursor("missing.cur"), nullptr);
    EXPECT_EQ(loader.loads, 1);
    EXPECT_EQ(manager.GetCursor("missing.cur"), nullptr);
    EXPECT_EQ(loader.loads, 2);

    proxy.Purge(false);
    EXPECT_EQ(proxy.GetCursor("missing.cur"), nullptr);
    EXPECT_EQ(loader.loads, 3);
    proxy.SetMemoryShare(nullptr);
    EXPECT_EQ(proxy.GetCursor("missing.cur"), nullptr);
    EXPECT_EQ(proxy.GetCursor("missing.cur"), nullptr);
    EXPECT_EQ(loader.loads, 4);
    SetCursorLoader(nullptr);
}

// The process-wide manager keeps its copies per memory share: what a skin's load decoded counts in
// that skin's share, and another skin asking for the same file loads its own.
TEST(CursorCacheTest, EachShareLoadsItsOwnCursor)
{
    CFakeLoader loader;
    SetCursorLoader(&loader);
    CResourcesManager manager;
    CResourcesManagerProxy first(&manager);
    CResourcesManagerProxy second(&manager);
    first.SetMemoryShare(std::make_shared<Core::CMemoryShare>());
    second.SetMemoryShare(std::make_shared<Core::CMemoryShare>());
    std::unique_ptr<CCursor> a(first.GetCursor("hand.cur"));
    std::unique_ptr<CCursor> again(first.GetCursor("hand.cur"));
    EXPECT_EQ(loader.loads, 1);
    std::unique_ptr<CCursor> b(second.GetCursor("hand.cur"));
    ASSERT_TRUE(a && again && b);
    EXPECT_EQ(loader.loads, 2);
    EXPECT_EQ(a->GetHandle(), again->GetHandle());
    EXPECT_NE(a->GetHandle(), b->GetHandle());
    SetCursorLoader(nullptr);
}
