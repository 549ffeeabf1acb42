/*
 * Checks the CANVAS element, whose script draws into the skin's window, using a fake script engine
 * in place of a real one. The skin's model gets the engine factory before a skin is loaded; the
 * builder then asks the engine to compile each canvas's script, and drawing runs the resulting
 * command on the current draw surface. The fake writes its library, compile and run calls to a
 * journal and tracks living scripts through a shared counter. Journal, counter and window pixels
 * are what the tests look at. The last two tests work on the canvas graphics object directly,
 * without a skin.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "appengine/model/script_engine.h"
#include "appengine/ui/script_canvas.h"
#include "graphics/bitmap.h"
#include "gui/gui_utilities.h"
#include "gui/light_widgets.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;

namespace {

// An engine whose every script fills a 10 x 10 square at the origin in the surface's colour.
class CSquareEngine final : public IAppScriptEngine
{
public:
    // The journal is held by reference and must outlive the engine and its commands.
    CSquareEngine(std::vector<std::string>& journal, std::weak_ptr<int> live) : m_journal(journal), m_live(std::move(live))
    {
    }
    bool SetObjectClass(const char*, const char*) override { return true; }
    bool DeclareObjects(Runtime::IConstDynamicObjectsDictionary*, Core::IMessageLog*) override
    {
        return true;
    }
    bool AttachObjects(Runtime::IConstDynamicObjectsDictionary*, Core::IMessageLog*) override { return true; }
    bool AddScriptFile(const char*, Core::IMessageLog*) override { return true; }
    bool AddScriptCode(const char*, const char*, Core::IMessageLog*, int) override { return true; }
    bool EnableLibrary(const char* name) override
    {
        m_journal.push_back(std::string("library ") + name);
        return true;
    }
    Core::ICommand* CreateScriptCommand(const char* code, const char* thisId, const char*, int) override
    {
        // Journaled at compile time with the id the script was given, while "run" below is
        // journaled at each execution; the tests use this to tell the two apart.
        m_journal.push_back(std::string("compile ") + code + " as " + (thisId ? thisId : "(none)"));
        // The command takes a strong reference to the counter for as long as it lives, so
        // destroying it lowers the count. It also uses the engine's this pointer, so it may only
        // run while the engine exists. Ownership of the command passes to the caller.
        return Core::MakeCommand([this, live = m_live.lock()] {
                   m_journal.push_back("run");
                   // Without a current surface, the run is still journaled but nothing is drawn.
                   if (Graphics::IDrawSurface* surface = GUI::GetCurrentDrawSurface()) {
                       surface->GetPath().Rectangle(0, 0, 10, 10);
                       surface->Fill();
                   }
               })
            .release();
    }
    bool Build(Core::IMessageLog*) override { return true; }
    void Disconnect() override {}

private:
    std::vector<std::string>& m_journal;
    // Weak, so the engine itself does not add to the count.
    std::weak_ptr<int> m_live; // each script command alive holds a reference
};

class CSquareEngines final : public IAppScriptEngineFactory
{
public:
    IAppScriptEngine* CreateEngine(const CScriptEngineOptions*) override
    {
        return new CSquareEngine(journal, live);
    }
    // The factory's own reference is subtracted: with three commands alive, use_count is 4 and the
    // result 3.
    int LiveScripts() const { return static_cast<int>(live.use_count()) - 1; }
    std::vector<std::string> journal;
    std::shared_ptr<int> live = std::make_shared<int>(0);
};

class CanvasBuilder : public ShownSkinTest
{
protected:
    // Must happen before LoadSkin, because a canvas built without an engine is skipped.
    void SetUp() override { m_skin.GetModel().SetScriptEngineFactory(&m_engines); }

    CSquareEngines m_engines;
};

TEST_F(CanvasBuilder, AWhitespaceScriptIsCompiledUnderTheElementsId)
{
    ASSERT_TRUE(m_skin.LoadSkin(
        SkinOf("<CANVAS id=\"c\" render_script=\" \"/><CANVAS render_script=\"x\"/>").c_str(), 1.0, false));
    // A single space is a script, not an empty one: "compile ", the space and " as c" join into
    // three spaces in a row. The library is enabled before each canvas's script is compiled.
    const std::vector<std::string> expected = {"library Ol::Graphics", "compile   as c",
                                               "library Ol::Graphics", "compile x as (none)"};
    EXPECT_EQ(m_engines.journal, expected);
}

TEST_F(CanvasBuilder, TheScriptDrawsIntoTheWindowAndStopsAtUnload)
{
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<CANVAS id=\"c\" render_script=\"draw();\" text_color=\"#FF0000\" "
                                       "width=\"20\" height=\"20\"/><TEXT value=\"x\"/>")
                                    .c_str(),
                                1.0, false));
    auto* widget = ChildAs<GUI::LightWidgets::CGraphicsLightWidget>(m_skin, 0);
    ASSERT_NE(widget, nullptr);
    auto* canvas = dynamic_cast<CScriptCanvasGraphics*>(widget->GetGraphics());
    ASSERT_NE(canvas, nullptr);
    EXPECT_FALSE(canvas->HitTest({1, 1})); // no "mouse_sensitive"
    Show();
    const Core::C2DPoint origin = m_skin.GetScreenPosition();
    const Core::C2DPoint at = widget->GetPosition();
    // A point 5 pixels into the canvas, the middle of the 10 x 10 square. The fake script sets no
    // colour, so the opaque red shows that the canvas applied text_color before running it.
    EXPECT_EQ(Win32::Testing::GetBackingPixel(m_window->GetNativeHandle(), origin.x + at.x + 5,
                                              origin.y + at.y + 5),
              0xFFFF0000u);
    EXPECT_EQ(GUI::GetCurrentDrawSurface(), nullptr); // put back after the draw
    // Taken after the first draw. An equal size after unloading and pumping means no pending
    // redraw ran the script again.
    const size_t runs = m_engines.journal.size();
    m_skin.UnloadSkin();
    // Cleared because the canvas belongs to the skin that was just unloaded.
    canvas = nullptr;
    GUI::TestHelpers::Pump();
    EXPECT_EQ(m_engines.journal.size(), runs);
}

// A canvas and a nested skin in a collection item leave the skin with the item: its redraw action
// goes with its names, and its script stays alive, retired with the item, until the skin unloads;
// the item comes back with its own. A text outside the collection showing an item's parameter
// follows it.
TEST_F(CanvasBuilder, ItemsCanvasesAndNestedSkinsGoWithTheirItem)
{
    // $item_id$ stands for names such as col[2], so the third item's redraw action is
    // col[2].c.Invalidate. Listing it and the count as required keeps them in the model for the
    // lookups below.
    ASSERT_TRUE(m_skin.LoadSkin(
        SkinOf("<REQUIRED_OBJECTS object_ids=\"col.count;col[2].c.Invalidate\"/>"
               "<ROW><COLLECTION id=\"col\" count=\"3\" max_count=\"3\">"
               "<CANVAS id=\"$item_id$.c\" render_script=\"draw();\" width=\"10\" height=\"10\"/>"
               "<OUIML_WIDGET id=\"$item_id$.n\" innerOUIML=\"&lt;SKIN/&gt;\"/>"
               "<PARAM id=\"$item_id$.v\" max=\"10\" default=\"$item_index$\"/></COLLECTION></ROW>"
               "<PARAM_TEXT param_id=\"col[2].v\"/>")
            .c_str(),
        1.0, false));
    Show();
    auto* count = FindParamById(m_skin.GetObjects(), "col.count", false);
    ASSERT_NE(count, nullptr);
    // Looks the action up afresh on each call, as it comes and goes with its item, and reports
    // whether it was there. The pump lets the requested redraw run.
    const auto invalidate = [this] {
        auto* action = FindActionById(m_skin.GetObjects(), "col[2].c.Invalidate", false);
        if (action)
            action->Execute();
        GUI::TestHelpers::Pump();
        return action != nullptr;
    };
    EXPECT_TRUE(invalidate());
    EXPECT_EQ(m_engines.LiveScripts(), 3);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Going from 3 items to 1 removes the items 1 and 2, so the action of item 2 can no longer
        // be found, yet all three scripts are still alive.
        count->SetValue(1);
        GUI::TestHelpers::Pump();
        EXPECT_FALSE(invalidate());
        EXPECT_EQ(m_engines.LiveScripts(), 3);
        count->SetValue(3);
        // Looked up without a pump in between, so the returning item's names must be back as soon
        // as the count is set.
        EXPECT_TRUE(invalidate());
        // Still 3: if the two returning items added new scripts beside the retired ones, this
        // would be 5 and grow again in the second round.
        EXPECT_EQ(m_engines.LiveScripts(), 3);
    }
    // Unloads while two items are retired, so their scripts have to be released along with the
    // shown item's.
    count->SetValue(1);
    GUI::TestHelpers::Pump();
    m_skin.UnloadSkin();
    GUI::TestHelpers::Pump();
    EXPECT_EQ(m_engines.LiveScripts(), 0);
}

TEST_F(CanvasBuilder, WithoutAnEngineTheCanvasIsSkippedWithAWarningAndAnEmptyScriptFails)
{
    struct Case
    {
        // Whether the skin gets an engine factory. Without one the load still succeeds, but with
        // one an absent or empty script fails it.
        bool engine;
        const char* element;
        bool result;
        const char* message;
    };
    const Case cases[] = {
        {false, "<CANVAS render_script=\"x\"/>", true,
         "No script engine available, cannot use script canvas."},
        {true, "<CANVAS/>", false, "render_script attribute is empty"},
        {true, "<CANVAS render_script=\"\"/>", false, "render_script attribute is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        CBoxRecorder boxes;
        // A new skin for each case, so nothing set up for one case carries over to the next.
        CGUISkinWidget skin;
        if (c.engine)
            skin.GetModel().SetScriptEngineFactory(&m_engines);
        EXPECT_EQ(skin.LoadSkin(SkinOf(c.element).c_str(), 1.0, false), c.result);
        EXPECT_NE(boxes.All().find(c.message), std::string::npos) << boxes.All();
        if (!c.engine) {
            EXPECT_TRUE(ChildrenOf(*skin.GetRootLightWidget()).empty());
        }
    }
}

TEST_F(CanvasBuilder, CanvasGraphicsClampTheirSizeAndHitByTheirFlag)
{
    CScriptCanvasGraphics canvas(nullptr, true);
    // The negative width becomes 0 while the height is kept.
    canvas.SetSize({-5, 10});
    EXPECT_EQ(canvas.GetSize(), Core::C2DSize(0, 10));
    // The point lies far outside the 0 x 10 canvas, so the flag alone decides the hit.
    EXPECT_TRUE(canvas.HitTest({100, 100}));
    canvas.InvalidateArea({50, 50, 10, 10}); // outside: nothing to redraw, no failure
}

// A script that throws halfway leaves neither its surface current nor the canvas's scale and
// saved state behind; a canvas drawn inside another's draw puts the outer surface back.
TEST_F(CanvasBuilder, TheSurfaceIsPutBackOnEveryPath)
{
    Graphics::CDIBBitmap bitmap(Core::C2DSize(32, 32), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
    Graphics::CDIBBitmap outerBitmap(Core::C2DSize(8, 8), 32);
    std::unique_ptr<Graphics::IDrawSurface> outer(outerBitmap.CreateDrawSurface());
    auto throwing = Core::MakeCommand([] { throw std::runtime_error("script failed"); });
    // The canvas gets a plain pointer to the command, which is declared earlier and so outlives
    // it.
    CScriptCanvasGraphics canvas(throwing.get(), false);
    canvas.SetScale(2.0);
    // Plays the part of a surrounding draw; after the exception this surface must be current
    // again, not null.
    GUI::SetCurrentDrawSurface(outer.get());
    EXPECT_THROW(canvas.Draw(*surface), std::runtime_error);
    EXPECT_EQ(GUI::GetCurrentDrawSurface(), outer.get());
    // The current surface is global, so it is cleared before the local surfaces are destroyed.
    GUI::SetCurrentDrawSurface(nullptr);

    // Unscaled again: a 10 x 10 fill stops at 10.
    Graphics::SetSourceColor(*surface, Core::CColor(255, 0, 0), 1.0);
    // If the canvas's scale of 2 were still in force, this rectangle would reach to 20 and colour
    // the pixel at (15, 15) as well.
    surface->GetPath().Rectangle(0, 0, 10, 10);
    surface->Fill();
    // Drawing may be buffered in the surface, so it is flushed before the bitmap's memory is read.
    surface->Flush();
    const auto* pixels = static_cast<const uint32_t*>(bitmap.GetBits());
    // Index is y * 32 + x in a bitmap 32 pixels wide: (5, 5) lies inside the square, (15, 15)
    // outside it and untouched.
    EXPECT_EQ(pixels[5 * 32 + 5], 0xFFFF0000u);
    EXPECT_EQ(pixels[15 * 32 + 15], 0u);
}

} // namespace
