/*
 * Checks how the plug-in editors tie a GUI to a plug-in and to the host's size and scale. The skin
 * editor tests use a silent stub plug-in and compare the objects the GUI's connections hand out
 * with the plug-in's own, while the last test wraps a bare GUI in an editor. Setting a scale
 * changes process-wide state, so the tests that do it hold a scope object for it.
 */
#include "audio/plugin/gui/plugin_editor.h"

#include <gtest/gtest.h>

#include "tests/audio/pluginhost/test_plugin.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;

namespace {

// Does no audio work: Init and Process are empty and both tail and latency are zero, as the editor
// only needs a processor that exists.
class CQuietProcessor final : public Test::CTestProcessorBase
{
public:
    CQuietProcessor() : CTestProcessorBase(2) {}
    int GetTailSize() const override { return 0; }
    int GetLatency() const override { return 0; }
    void Init(double, const AudioProcessorSetup&) override {}
    void Process(const AudioProcessContext&) override {}
};

// Both serialization calls report success without writing or reading anything, so no state passes
// through this stub.
class CPlugin final : public Test::TTestPlugin<CQuietProcessor>
{
public:
    explicit CPlugin(const char* name) : TTestPlugin(name) {}
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
};

} // namespace

TEST(PluginSkinEditor, ConstructionMarksTheGUIAsAHostedEditorWithItsScale)
{
    // Declared before the editor and therefore destroyed after it, so the scope covers the
    // editor's whole life.
    Win32::Testing::CProcessScaleScope scaleScope; // the host's scale becomes the process's
    CPlugin plugin("Gain");
    CPluginSkinEditor editor(&plugin, 2.0);
    EXPECT_TRUE(editor.GetGUI().IsHostedEditor());
    EXPECT_DOUBLE_EQ(editor.GetGUI().GetScaleFactor(), 2.0);
    EXPECT_EQ(editor.GetPlugin(), &plugin);
    EXPECT_EQ(editor.GetGUI().GetConnections().GetProductInfo(), plugin.GetProductInfo());
    EXPECT_EQ(editor.GetGUI().GetConnections().GetIODescription(), plugin.processor.GetProcessInfo());
}

TEST(PluginSkinEditor, SetPluginConnectsOnlyOnAChange)
{
    CPlugin first("First");
    CPlugin second("Second");
    // An editor may start without a plug-in; its connections exist but give a null product info.
    CPluginSkinEditor editor(nullptr, 1.0);
    EXPECT_EQ(editor.GetGUI().GetConnections().GetProductInfo(), nullptr);

    editor.SetPlugin(&first);
    // Repeating a call with the current plug-in, or with null further down, must leave the
    // connections as they were.
    editor.SetPlugin(&first);
    EXPECT_EQ(editor.GetGUI().GetConnections().GetProductInfo(), first.GetProductInfo());
    editor.SetPlugin(&second);
    EXPECT_EQ(editor.GetGUI().GetConnections().GetProductInfo(), second.GetProductInfo());
    editor.SetPlugin(nullptr);
    editor.SetPlugin(nullptr);
    EXPECT_EQ(editor.GetPlugin(), nullptr);
    EXPECT_EQ(editor.GetGUI().GetConnections().GetProductInfo(), nullptr);
}

TEST(PluginEditor, ReportsTheGUIsSizeAndResizeEvent)
{
    // Declared before the editor, which is built on a reference to it and so must go first.
    CAudioPluginSkinGUI gui;
    CPluginEditor editor(gui);
    int width = 0, height = 0;
    gui.GetSize(width, height);
    EXPECT_EQ(editor.GetSize().width, width);
    EXPECT_EQ(editor.GetSize().height, height);
    // The editor passes on the GUI's own event object, so a listener on either one hears the same
    // resizes.
    EXPECT_EQ(editor.GetSizeChangedEvent(), gui.GetResizeEvent());
    Win32::Testing::CProcessScaleScope scaleScope; // the host's scale becomes the process's
    EXPECT_TRUE(editor.SetScaleFactor(1.5));
    EXPECT_DOUBLE_EQ(gui.GetScaleFactor(), 1.5);
    // The dialogs and message boxes follow the host's scale too.
    EXPECT_DOUBLE_EQ(Win32::GetProcessScale(), 1.5);
}
