// The skin's teardown: what the view holds (widgets, their dialogs) goes before the model
// objects it is bound to, on every path that ends a skin. Driven by real input on the off-screen
// backend.
#include "appengine/ui/skin_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appengine/ui/subskin_widget.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/guiwidgets/string_viewers.h"
#include "graphics/simple_drawers.h"
#include "gui/controls/text_edit_box.h"
#include "gui/light_widgets.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;
using DataModel::GUIWidgets::CGUIStringEditableViewer;

namespace {

constexpr uint32_t kEscapeKey = 0xff1b;
constexpr uint32_t kReturnKey = 0xff0d;

// A widget still listening to a string of the model when it goes, as a binding that no
// disconnection reaches would: it is safe only while the view goes before the model.
class CStringHolderWidget final : public GUI::LightWidgets::CGraphicsLightWidget
{
public:
    CStringHolderWidget() : CGraphicsLightWidget(new Graphics::CColorDrawer(Core::CColor(0, 0, 0), true), 1)
    {
    }
    ~CStringHolderWidget() override
    {
        if (m_string)
            m_string->GetValueChangedEvent()->Disconnect(&m_listener);
    }
    void Hold(DataModel::Objects::ICaptureString& string)
    {
        m_string = &string;
        m_string->GetValueChangedEvent()->AddListener(&m_listener);
    }

private:
    void Heard() {}

    DataModel::Objects::ICaptureString* m_string = nullptr;
    Core::TCommand<CStringHolderWidget> m_listener{this, &CStringHolderWidget::Heard};
};

// HOLDER: a CStringHolderWidget, kept in made.
void AddHolderElement(CGUISkinWidget& skin, std::vector<CStringHolderWidget*>& made)
{
    skin.GetFactory().GetHandler().SetElementBuilder(
        "HOLDER", [&made](CSkinUIElementsHandler& h, const IConstNamedAttributes& a) {
            made.push_back(new CStringHolderWidget());
            return h.AttachWidget(made.back(), a, false, 0, 1, 1, 1);
        });
}

class SkinTeardown : public ShownSkinTest
{
protected:
    static void Press(uint32_t key)
    {
        Win32::Testing::InjectKey(key, true);
        Win32::Testing::InjectKey(key, false);
        GUI::TestHelpers::Pump();
    }
    DataModel::Objects::ICaptureString* String(const char* id)
    {
        return FindStringById(m_skin.GetObjects(), id, false);
    }
};

constexpr const char* kFieldSkin = "<STRING id=\"s\" default=\"Lead\"/>"
                                   "<TEXT_FIELD string_id=\"s\" width=\"80\" height=\"20\"/>";

// A click leaves the field's dialog behind, open or closed with Escape; whatever ends the skin
// then (an unload, a state that loads another skin, the host going) must not reach the string
// through it once the string is gone.
TEST_F(SkinTeardown, ATextFieldsDialogGoesBeforeTheString)
{
    enum class EEnd
    {
        Unload,
        LoadAnother,
        CloseEditor,
        DestroyHost
    };
    struct Case
    {
        const char* name;
        bool closeWithEscape;
        EEnd end;
    };
    const Case cases[] = {
        {"open, unloaded", false, EEnd::Unload},
        {"closed, unloaded", true, EEnd::Unload},
        {"open, another skin", false, EEnd::LoadAnother},
        {"closed, another skin", true, EEnd::LoadAnother},
        {"open, editor closed", false, EEnd::CloseEditor},
        {"open, host gone", false, EEnd::DestroyHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto skin = std::make_unique<CGUISkinWidget>();
            CBoxRecorder boxes;
            ASSERT_TRUE(skin->LoadSkin(SkinOf(kFieldSkin).c_str(), 1.0, false)) << boxes.All();
            GUI::CGenericWindow window;
            window.flags = GUI::CGenericWindow::kBorderless;
            window.SetPosition({0, 0});
            window.SetSize({200, 150});
            ASSERT_TRUE(window.Create(nullptr));
            ASSERT_TRUE(skin->CreateIn(static_cast<GUI::IWindow&>(window)));
            window.SetVisible(true);
            GUI::TestHelpers::Pump();
            auto* field = ChildAs<CGUIStringEditableViewer>(*skin, 0);
            ASSERT_NE(field, nullptr);
            ClickIn(*field);
            ASSERT_NE(field->GetDialog(), nullptr);
            EXPECT_TRUE(field->GetDialog()->IsCreated());
            DataModel::Objects::ICaptureString* text = FindStringById(skin->GetObjects(), "s", false);
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->IsCaptured()); // the open dialog is one gesture on the string
            if (c.closeWithEscape) {
                Press(kEscapeKey);
                EXPECT_FALSE(field->GetDialog()->IsCreated());
                EXPECT_FALSE(text->IsCaptured());
            }
            switch (c.end) {
            case EEnd::Unload:
                skin->UnloadSkin();
                break;
            case EEnd::LoadAnother:
                EXPECT_TRUE(skin->LoadSkin(SkinOf("<STRING id=\"t\"/>").c_str(), 1.0, false)) << boxes.All();
                break;
            case EEnd::CloseEditor:
                // Released, nothing is deleted; the unload afterwards is the host's release.
                skin->DestroyNativeWindow();
                GUI::TestHelpers::Pump();
                skin->UnloadSkin();
                break;
            case EEnd::DestroyHost:
                window.SetContent(nullptr, 0);
                skin.reset();
                break;
            }
            GUI::TestHelpers::Pump();
            if (skin) {
                skin->DestroyNativeWindow();
                window.SetContent(nullptr, 0);
            }
            window.DestroyNativeWindow();
        }
        GUI::TestHelpers::Pump();
    }
}

// A nested skin reloaded under the open dialog of its text field.
TEST_F(SkinTeardown, ANestedSkinsReloadTakesItsFieldsDialogFirst)
{
    ASSERT_TRUE(Load("<OUIML_WIDGET id=\"n\" innerOUIML=\"&lt;SKIN&gt;&lt;STRING id='s'/&gt;"
                     "&lt;TEXT_FIELD string_id='s' width='80' height='20'/&gt;&lt;/SKIN&gt;\"/>"));
    ASSERT_NO_FATAL_FAILURE(Show());
    auto* nested = FindIn<CGUISubSkinLightWidget>(*m_skin.GetRootLightWidget());
    ASSERT_NE(nested, nullptr);
    auto* field = FindIn<CGUIStringEditableViewer>(*nested);
    ASSERT_NE(field, nullptr);
    ClickIn(*field);
    ASSERT_NE(field->GetDialog(), nullptr);
    EXPECT_TRUE(field->GetDialog()->IsCreated());
    EXPECT_TRUE(nested->Reload(nullptr));
    GUI::TestHelpers::Pump();
}

// The field names a collection item's string: the dialog writes through the field's own binding,
// so it lets go of the string with the field when the count goes down and takes the new item's
// when it comes back.
TEST_F(SkinTeardown, ATextFieldsDialogFollowsAnItemsStringOutAndBack)
{
    ASSERT_TRUE(Load("<PARAM id=\"n\" min=\"0\" max=\"4\" default=\"2\"/>"
                     "<PARAM_LINK from=\"n\" to=\"list.count\"/>"
                     "<TEXT_FIELD string_id=\"list[1].s\" width=\"80\" height=\"20\"/>"
                     "<COLLECTION id=\"list\" count=\"2\" max_count=\"4\">"
                     "<STRING id=\"$item_id$.s\" default=\"Lead\"/></COLLECTION>"));
    ASSERT_NO_FATAL_FAILURE(Show());
    auto* field = ChildAs<CGUIStringEditableViewer>(m_skin, 0);
    ASSERT_NE(field, nullptr);
    ClickIn(*field);
    ASSERT_NE(field->GetDialog(), nullptr);
    ASSERT_TRUE(field->GetDialog()->IsCreated());
    Press('a');
    ASSERT_NE(String("list[1].s"), nullptr);
    EXPECT_STREQ(String("list[1].s")->GetValue(), "a");

    auto* count = FindParamById(m_skin.GetObjects(), "n", false);
    ASSERT_NE(count, nullptr);
    count->SetValue(1);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(String("list[1].s"), nullptr);
    ASSERT_TRUE(field->GetDialog()->IsCreated());
    Press('b'); // typed into the open dialog: written nowhere
    EXPECT_EQ(field->GetControl().GetObject(), nullptr);

    count->SetValue(2);
    GUI::TestHelpers::Pump();
    DataModel::Objects::ICaptureString* back = String("list[1].s");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(field->GetControl().GetObject(), back);
    ASSERT_TRUE(field->GetDialog()->IsCreated());
    Press('c');
    EXPECT_STRNE(back->GetValue(), "Lead"); // the string that came back takes what is typed
    count->SetValue(1);
    GUI::TestHelpers::Pump();
    m_skin.UnloadSkin();
}

// Whatever ends a skin or a part of it tears its widgets down before the model objects they
// are bound to.
TEST_F(SkinTeardown, TheViewGoesBeforeTheModelItIsBoundTo)
{
    struct Case
    {
        const char* name;
        const char* content;
        const char* string; // the string the widget holds
        bool lowerCount;    // before the skin unloads
    };
    const Case cases[] = {
        {"unloaded", "<REQUIRED_OBJECTS object_ids=\"s\"/><STRING id=\"s\"/><HOLDER/>", "s", false},
        {"an item going",
         "<REQUIRED_OBJECTS object_ids=\"list[0].s\"/>"
         "<PARAM id=\"n\" min=\"0\" max=\"2\" default=\"1\"/><PARAM_LINK from=\"n\" to=\"list.count\"/>"
         "<COLLECTION id=\"list\" count=\"1\" max_count=\"2\"><STRING id=\"$item_id$.s\"/><HOLDER/>"
         "</COLLECTION>",
         "list[0].s", true},
        {"an item's widget on a later object, unloaded",
         "<REQUIRED_OBJECTS object_ids=\"s\"/><COLLECTION id=\"list\" count=\"1\" max_count=\"2\"><HOLDER/>"
         "</COLLECTION><STRING id=\"s\"/>",
         "s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGUISkinWidget skin;
        std::vector<CStringHolderWidget*> holders;
        AddHolderElement(skin, holders);
        CBoxRecorder boxes;
        ASSERT_TRUE(skin.LoadSkin(SkinOf(c.content).c_str(), 1.0, false)) << boxes.All();
        DataModel::Objects::ICaptureString* string = FindStringById(skin.GetObjects(), c.string, false);
        ASSERT_NE(string, nullptr);
        ASSERT_EQ(holders.size(), 1u);
        holders[0]->Hold(*string);
        if (c.lowerCount) {
            FindParamById(skin.GetObjects(), "n", false)->SetValue(0);
            GUI::TestHelpers::Pump();
        }
        skin.UnloadSkin();
    }
}

} // namespace

// An edit box on an item's parameter lets go of it when a lower count deletes the item, so a click
// on it then begins no gesture on freed memory, and takes the new item's parameter when it comes back.
TEST_F(SkinTeardown, AParamEditBoxFollowsAnItemsParameterOutAndBack)
{
    const auto click = [] {
        Win32::Testing::InjectPointerMove(5, 5);
        GUI::TestHelpers::Pump();
        Win32::Testing::InjectButton(0, true);
        GUI::TestHelpers::Pump();
        Win32::Testing::InjectButton(0, false);
        GUI::TestHelpers::Pump();
    };
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    ASSERT_TRUE(Load("<PARAM_TEXT_EDIT_BOX param_id=\"col[1].p\" width=\"80\" height=\"20\"/><PROBE/>"
                     "<COLLECTION id=\"col\" count=\"2\" max_count=\"4\">"
                     "<PARAM id=\"$item_id$.p\" max=\"10\" default=\"3\"/></COLLECTION>"
                     "<PARAM id=\"n\" min=\"0\" max=\"4\" default=\"2\"/>"
                     "<PARAM_LINK from=\"n\" to=\"col.count\"/>"));
    ASSERT_EQ(probes.size(), 1u);
    auto* box = dynamic_cast<DataModel::GUIWidgets::CGUISysParamTextEditBox*>(probes[0].lastWidget);
    ASSERT_NE(box, nullptr);
    ASSERT_NO_FATAL_FAILURE(Show());
    auto* count = FindParamById(m_skin.GetObjects(), "n", false);
    ASSERT_NE(count, nullptr);
    click(); // a gesture open on the parameter while its item goes
    count->SetValue(1);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(box->GetControl().GetParam(), nullptr);
    click();
    Press(kEscapeKey);
    count->SetValue(2);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(box->GetControl().GetParam(), FindParamById(m_skin.GetObjects(), "col[1].p", false));
    click();
    m_skin.UnloadSkin();
}

// A knob's fine-edit dialog, open on a collection item's parameter when a lower count deletes it,
// lets go of it with the knob: Enter then writes nothing, and the gesture ended while it lived.
TEST_F(SkinTeardown, AKnobsFineEditDialogLetsGoOfAnItemsParameterWithTheKnob)
{
    CTempFolder folder;
    const std::string strip = WriteStrip(folder, "knob.png", 4, {20, 20});
    ASSERT_TRUE(Load("<IMAGE_PARAM_KNOB param_id=\"col[1].p\" images_count=\"4\" image=\"" + strip +
                     "\"/><COLLECTION id=\"col\" count=\"2\" max_count=\"4\">"
                     "<PARAM id=\"$item_id$.p\" max=\"10\" default=\"3\"/></COLLECTION>"
                     "<PARAM id=\"n\" min=\"0\" max=\"4\" default=\"2\"/>"
                     "<PARAM_LINK from=\"n\" to=\"col.count\"/>"));
    auto* knob = ChildAs<DataModel::GUIWidgets::CGUIImageParamKnob>(m_skin, 0);
    ASSERT_NE(knob, nullptr);
    ASSERT_NO_FATAL_FAILURE(Show());
    auto* count = FindParamById(m_skin.GetObjects(), "n", false);
    auto* item = FindParamById(m_skin.GetObjects(), "col[1].p", false);
    ASSERT_TRUE(count && item);
    ClickIn(*knob); // a double click opens the dialog
    Win32::Testing::AdvanceClock(100);
    ClickIn(*knob);
    ASSERT_NE(knob->GetMouseControl().GetDialog(), nullptr);
    ASSERT_TRUE(item->IsCaptured());
    count->SetValue(1);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(knob->GetParamControl().GetParam(), nullptr);
    Press('7');
    Press(kReturnKey);
    m_skin.UnloadSkin();
}
