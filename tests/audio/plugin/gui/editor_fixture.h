#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_internals.h"
#include "gui/file_dialogs.h"
#include "gui/window_classes.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/gui/gui_test_helpers.h"

namespace Orlo::Audio::Plugin::Testing {

// The instance's states and presets hold the editor's record: the preset and state loads of the
// instance reach the editor's object as the plug-in's own editor object does.
class CRecordOfEditor final : public IPluginGUI, public virtual Serialization::ISerializable
{
public:
    explicit CRecordOfEditor(CAudioPluginSkinGUI& gui) : m_gui(gui) {}
    void Connect(IPluginGUIConnections*) override {}
    bool Open(void*) override { return false; }
    void Close() override {}
    void SetScaleFactor(double) override {}
    void SetVisible(bool) override {}
    void GetSize(int& width, int& height) const override { width = height = 0; }
    void* GetNativeWindow() const override { return nullptr; }
    Core::IEventProvider* GetResizeEvent() override { return &m_unused; }
    void BeginStateLoad() override { m_gui.BeginStateLoad(); }
    void EndStateLoad() override { m_gui.EndStateLoad(); }
    void BeginPresetLoad() override { m_gui.BeginPresetLoad(); }
    void EndPresetLoad() override { m_gui.EndPresetLoad(); }
    Core::IEventProvider* GetChangedEvent() override { return &m_unused; }
    void LogForSkin(const char* text) override { m_gui.LogForSkin(text); }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return m_gui.SerializeTo(stream);
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        return m_gui.DeSerializeFrom(stream);
    }

private:
    CAudioPluginSkinGUI& m_gui;
    Core::CEventProvider m_unused;
};

// A real instance of the small test filter (Bypass and two inputs, one output) over a temporary
// data folder, and an editor object connected to it, without a window. Build after writing the
// folder's files. The user folders' names hold an apostrophe ("Tarvo's"): a path put into markup is
// escaped (Serialization::EscapeXml). There is no factory skin here, so a skin that fails to load
// leaves the editor without a window and its load report unshown.
class CEditorFixture : public testing::Test
{
protected:
    // A skin chooser that a failed load opens is cancelled at once, whatever dialog programs or
    // desktop portal the machine has: nobody is there to answer it. A test may set its own.
    CEditorFixture()
    {
        GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
        GUI::Dialogs::SetFileDialogProgram("/bin/false");
    }
    // stateGUI: the editor object the instance's states and presets hold (owned by the instance);
    // filter: the instance's filter (owned by it), a test filter when null.
    void Build(int defaultPresetMode = 0, IPluginGUI* stateGUI = nullptr, DSP::IFilter* filter = nullptr)
    {
        CAudioPluginOptions options;
        options.defaultPresetMode = defaultPresetMode;
        m_internals = MakeInternals(filter ? filter : new CTestFilter, m_environment.GetSettings(), "VST3", options,
                                    stateGUI);
        m_params = std::make_unique<CParamObjects>(m_internals->GetInputParamsInfo());
        m_outputs = std::make_unique<CParamObjects>(m_internals->GetOutputParamsInfo());
        m_internals->ConnectModel(m_params.get(), m_outputs.get(), nullptr, nullptr);
        m_gui.Connect(&m_internals->GetGUIConnections());
    }
    void TearDown() override
    {
        m_gui.Connect(nullptr);
        if (m_internals)
            m_internals->Shutdown();
        GUI::Dialogs::SetFileDialogProgram("");
        GUI::Dialogs::SetFileDialogPortalBus("");
    }

    CTestEnvironment m_environment;
    std::unique_ptr<CParamObjects> m_params;
    std::unique_ptr<CParamObjects> m_outputs;
    std::unique_ptr<CAudioPluginInternals> m_internals;
    CAudioPluginSkinGUI m_gui;
};

// Writes markup to the skin file at path and opens gui over it in parent, made here as a
// borderless 60 x 40 window.
// A file of this folder's test data.
inline std::string TestDataPath(const char* name)
{
    const char* root = std::getenv("ORLO_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/audio/plugin/gui/" + name;
}

inline void OpenEditorOver(CAudioPluginSkinGUI& gui, GUI::CGenericWindow& parent, const std::string& path,
                           const std::string& markup)
{
    std::ofstream(path) << markup;
    gui.SetPresetSkinFile(path.c_str());
    parent.flags = GUI::CGenericWindow::kBorderless;
    parent.SetSize({60, 40});
    ASSERT_TRUE(parent.Create(nullptr));
    ASSERT_TRUE(gui.Open(parent.GetNativeHandle()));
    GUI::TestHelpers::Pump();
}

} // namespace Orlo::Audio::Plugin::Testing
