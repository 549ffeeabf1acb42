#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_internals.h"
#include "tests/audio/plugin/plugin_test_support.h"

namespace Orlo::Audio::Plugin::Testing {

// A real instance of the small test filter (Bypass and two inputs, one output) over a temporary
// data folder, and an editor object connected to it, without a window. Build after writing the
// folder's files.
class CEditorFixture : public testing::Test
{
protected:
    void Build(int defaultPresetMode = 0)
    {
        CAudioPluginOptions options;
        options.defaultPresetMode = defaultPresetMode;
        m_internals = MakeInternals(new CTestFilter, m_environment.GetSettings(), "VST3", options);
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
    }

    CTestEnvironment m_environment;
    std::unique_ptr<CParamObjects> m_params;
    std::unique_ptr<CParamObjects> m_outputs;
    std::unique_ptr<CAudioPluginInternals> m_internals;
    CAudioPluginSkinGUI m_gui;
};

} // namespace Orlo::Audio::Plugin::Testing
