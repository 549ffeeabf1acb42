#include "audio/plugin/global_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/dsp/filter.h"
#include "core/xml_data_object.h"
#include "datamodel/object_info.h"
#include "products/wah/product_info.h"
#include "tests/system/temp_folder.h"

namespace Orlo::Audio::Plugin {
namespace {

using DataModel::Objects::CParamInfo;

DSP::CParamInfos MakeParams(int count, double min = 0.0, double max = 10.0)
{
    DSP::CParamInfos params;
    params.GetVector().SetSize(count, true);
    for (int i = 0; i < count; ++i)
        params.GetVector()[i] = CParamInfo(DataModel::Objects::kParamTypeContinuous, min, max, min, "P");
    return params;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string TestDataPath(const char* name)
{
    const char* root = std::getenv("ORLO_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/audio/plugin/" + name;
}

// Settings whose file lies in a temporary folder.
struct CSettingsFixture
{
    CSettingsFixture(int inputs = 3, int outputs = 1)
        : paths(&GetPackageInfo(), (temp / "lib/Wah.so").c_str(), (temp / "config").c_str(),
                (temp / "docs").c_str()),
          settings(&paths)
    {
        settings.InitDefaults(MakeParams(inputs), MakeParams(outputs, -1.0, 1.0));
    }
    std::string File() const { return paths.GetGlobalSettingsFile(); }

    CTempFolder temp;
    CAudioPluginDllFilePaths paths;
    CAudioPluginDefaultSettings settings;
};

struct MappingCase
{
    int index;
    int channel;
    int number;
};

TEST(GlobalSettings, DefaultMappingsNumberControllersAcrossChannels)
{
    struct Case
    {
        int inputs;
        std::vector<MappingCase> expected;
    };
    const Case cases[] = {
        {10, {{0, 0, 0}, {9, 0, 9}}},
        {130, {{0, 1, 0}, {127, 1, 127}, {128, 2, 0}, {129, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs);
        CSettingsFixture fixture(c.inputs, 3);
        CInputMIDICCSettings inputs;
        inputs.GetVector().SetSize(c.inputs, true);
        fixture.settings.CopyInputCCSettingsTo(inputs);
        for (const MappingCase& m : c.expected) {
            EXPECT_EQ(inputs.GetAt(m.index)->GetChannel(), m.channel) << m.index;
            EXPECT_EQ(inputs.GetAt(m.index)->GetNumber(), m.number) << m.index;
            EXPECT_FALSE(inputs.GetAt(m.index)->IsMIDIEnabled());
            EXPECT_TRUE(inputs.GetAt(m.index)->IsAutomationEnabled());
            EXPECT_EQ(inputs.GetAt(m.index)->GetMax(), 10.0);
        }
        CMIDICCSettings outputs;
        outputs.GetVector().SetSize(3, true);
        fixture.settings.CopyOutputCCSettingsTo(outputs);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(outputs.GetAt(i)->GetChannel(), 1);
            EXPECT_EQ(outputs.GetAt(i)->GetNumber(), i + 1);
            EXPECT_FALSE(outputs.GetAt(i)->IsAutomationEnabled());
            EXPECT_EQ(outputs.GetAt(i)->GetMin(), -1.0);
        }
    }
}

TEST(GlobalSettings, SavedFileMatchesItsGoldenAndLoadsBack)
{
    CSettingsFixture fixture;
    CMIDICCSettings changed;
    changed.GetVector().SetSize(3, true);
    fixture.settings.CopyInputCCSettingsTo(changed);
    changed.GetAt(2)->SetMIDIEnabled(true);
    changed.GetAt(2)->SetNumber(74);
    fixture.settings.SetInputCCSettings(changed);
    fixture.settings.GetOutputRefreshRate().SetValue(30.0);
    fixture.settings.GetProgramChangeChannel().SetValue(5);
    fixture.settings.GetMidiOutForInputParamsEnabled().SetValue(true);
    // A skin of the data folder is stored relative to it.
    fixture.settings.SetSkinFile((fixture.temp / "lib/Wah data/Skins/dark.xml").c_str());
    ASSERT_TRUE(fixture.settings.Save());
    const std::string golden = TestDataPath("global_v4.pref");
    if (std::getenv("ORLO_WRITE_GOLDEN"))
        std::ofstream(golden, std::ios::binary) << ReadFile(fixture.File());
    EXPECT_EQ(ReadFile(fixture.File()), ReadFile(golden));

    CSettingsFixture other;
    std::filesystem::create_directories(std::filesystem::path(other.File()).parent_path());
    std::ofstream(other.File(), std::ios::binary) << ReadFile(golden);
    other.settings.Load();
    EXPECT_EQ(std::string(other.settings.GetSkinFile().GetString()), other.temp / "lib/Wah data/Skins/dark.xml");
    EXPECT_EQ(other.settings.GetOutputRefreshRate().GetValue(), 30.0);
    EXPECT_EQ(other.settings.GetProgramChangeChannel().GetValue(), 5);
    EXPECT_TRUE(other.settings.GetMidiOutForInputParamsEnabled().GetValue());
    CMIDICCSettings loaded;
    loaded.GetVector().SetSize(3, true);
    other.settings.CopyInputCCSettingsTo(loaded);
    EXPECT_TRUE(loaded.GetAt(2)->IsMIDIEnabled());
    EXPECT_EQ(loaded.GetAt(2)->GetNumber(), 74);
    ASSERT_TRUE(other.settings.Save());
    EXPECT_EQ(ReadFile(other.File()), ReadFile(golden));
}

TEST(GlobalSettings, OlderFilesTakeTheDefaultsOfWhatTheyLack)
{
    CSettingsFixture fixture;
    fixture.settings.SetDefaultOutputRefreshRate(40.0);
    std::filesystem::create_directories(std::filesystem::path(fixture.File()).parent_path());
    // Version 3: the rate is read, the channel is not. Elsewhere skins stay absolute; one "item"
    // more than there are parameters is ignored, the missing ones keep the default mapping.
    std::ofstream(fixture.File(), std::ios::binary)
        << R"(<GlobalSettings version="3" skinFile="/skins/x.xml" outputRefreshRate="25" programChangeChannel="9">)"
           R"(<inputCCSettings itemCount="4"><item0 channel="3" version="3" number="40"/>)"
           R"(<item3 channel="4" version="3" number="41"/></inputCCSettings></GlobalSettings>)";
    fixture.settings.GetProgramChangeChannel().SetValue(7);
    fixture.settings.Load();
    EXPECT_EQ(fixture.settings.GetOutputRefreshRate().GetValue(), 25.0);
    EXPECT_EQ(fixture.settings.GetProgramChangeChannel().GetValue(), -1);
    EXPECT_EQ(std::string(fixture.settings.GetSkinFile().GetString()), "/skins/x.xml");
    CMIDICCSettings inputs;
    inputs.GetVector().SetSize(3, true);
    fixture.settings.CopyInputCCSettingsTo(inputs);
    EXPECT_EQ(inputs.GetAt(0)->GetNumber(), 40);
    EXPECT_EQ(inputs.GetAt(1)->GetNumber(), 1);
    EXPECT_EQ(inputs.GetAt(2)->GetNumber(), 2);

    // Version 2: no rate either.
    std::ofstream(fixture.File(), std::ios::binary) << R"(<GlobalSettings version="2" outputRefreshRate="25"/>)";
    fixture.settings.Load();
    EXPECT_EQ(fixture.settings.GetOutputRefreshRate().GetValue(), 40.0);
}

TEST(GlobalSettings, ABrokenOrMissingFileLeavesTheDefaults)
{
    for (const char* text : {"", "not xml", "<GlobalSettings version=\"4\" outputRefreshRate=", "\xff\xfe<"}) {
        SCOPED_TRACE(text);
        CSettingsFixture fixture;
        fixture.settings.GetOutputRefreshRate().SetValue(20.0);
        std::filesystem::create_directories(std::filesystem::path(fixture.File()).parent_path());
        std::ofstream(fixture.File(), std::ios::binary) << text;
        fixture.settings.Load();
        EXPECT_EQ(fixture.settings.GetOutputRefreshRate().GetValue(), 50.0);
        EXPECT_EQ(std::string(fixture.settings.GetSkinFile().GetString()), fixture.paths.GetDefaultSkinFile());
        CMIDICCSettings inputs;
        inputs.GetVector().SetSize(3, true);
        fixture.settings.CopyInputCCSettingsTo(inputs);
        EXPECT_EQ(inputs.GetAt(2)->GetNumber(), 2);
    }
    CSettingsFixture missing;
    missing.settings.Load();
    EXPECT_EQ(missing.settings.GetOutputRefreshRate().GetValue(), 50.0);
}

} // namespace
} // namespace Orlo::Audio::Plugin
