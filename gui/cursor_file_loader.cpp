/*
 * Gives the resources manager a cursor loader that reads cursor files into CCursor objects, which
 * share one handle between copies.
 */
#include "gui/cursor_file_loader.h"

#include "gui/cursors.h"

namespace Orlo::GUI {

namespace {

class CCursorFileLoader final : public ICursorLoader
{
public:
    CCursor* LoadCursorFile(const char* path) override
    {
        HCURSOR handle = LoadCursorFromFile(path);
        // Owned, so the handle is destroyed with the last copy; a failed load gives null and no
        // object.
        return handle ? new CCursor(handle, true) : nullptr;
    }
    CCursor* CopyCursor(const CCursor& cursor) override { return static_cast<CCursor*>(cursor.Clone()); }
    void DeleteCursor(CCursor* cursor) override { delete cursor; }
};

} // namespace

ICursorLoader& GetCursorFileLoader()
{
    static auto* loader = new CCursorFileLoader; // lives on: the manager deletes its cursors at unload
    return *loader;
}

void InstallCursorFileLoader()
{
    SetCursorLoader(&GetCursorFileLoader());
}

} // namespace Orlo::GUI
