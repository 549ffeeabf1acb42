// The edit controller: parameter list, value texts, MIDI mapping, units and programs.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/plugin/plugin_description.h"
#include "audio/plugin/plugin_internals.h"
#include "core/command.h"
#include "datamodel/object_metadata.h"
#include "datamodel/proxies/shared_metadata.h"
#include "formats/vst3/plugin/component.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/vst3/wah_instance.h"
#include "formats/vst3/string128.h"
#include "tests/formats/vst3/plugin/wah_instance.h"

namespace {

using namespace Orlo::VST3;
using OrloExt::VST3Plugin::Testing::CWahInstance;

std::string Text(const String128 text)
{
    return ToUTF8(text);
}

TEST(WahController, ListsTheWahParametersThenTheMIDIParameters)
{
    CWahInstance wah;
    IEditController& controller = wah.Controller();
    ASSERT_EQ(controller.getParameterCount(), 2120);
    struct Case
    {
        int32 index;
        const char* title;
        const char* shortTitle;
        const char* units;
        int32 stepCount;
        int32 flags;
        int32 unit;
    };
    const Case cases[] = {
        {0, "Bypass", "Bypass", "", 1, 0x10001, 0},
        {1, "In Gain", "In Gain", "dB", 0, 1, 0},
        {3, "Position", "Position", "%", 0, 1, 0},
        {4, "Auto Mode", "AutoMode", "", 1, 1, 0},
        {9, "Lo Freq", "Lo Freq", "Hz", 0, 1, 0},
        {17, "Auto Type", "AutoType", "", 1, 1, 0},
        {19, "Sync Rate", "SyncRate", "", 23, 1, 0},
        {22, "Phase", "Phase", "%", 0, 1, 0},
        {23, "Factory Preset", "Preset", "", 0, 0x8000, 0},
        {24, "MIDI Program Change", "MIDI PC", "", 127, 0x8, 1},
        {39, "MIDI Program Change", "MIDI PC", "", 127, 0x8, 16},
        {40, "MIDI Controller", "MIDI Ctrl", "", 0, 0, 0},
        {2119, "MIDI Controller", "MIDI Ctrl", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(c.index, info), kResultOk);
        EXPECT_EQ(info.id, ParamID(c.index));
        EXPECT_EQ(Text(info.title), c.title);
        EXPECT_EQ(Text(info.shortTitle), c.shortTitle);
        EXPECT_EQ(Text(info.units), c.units);
        EXPECT_EQ(info.stepCount, c.stepCount);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.unitId, c.unit);
        // A fresh instance holds every parameter at its default (no default preset here).
        EXPECT_EQ(info.defaultNormalizedValue, controller.getParamNormalized(info.id));
    }
    ParameterInfo info{};
    EXPECT_EQ(controller.getParameterInfo(2120, info), kResultFalse);
    EXPECT_EQ(controller.getParameterInfo(-1, info), kResultFalse);
}

// Hosts show a fresh instance's controls, and reset them, at the defaults the parameter list
// reports: each parameter's declared default through its mapper, which an instance without a
// default preset holds.
TEST(WahController, ReportsEachParametersDefaultAsAFreshInstanceHoldsIt)
{
    CWahInstance wah;
    IEditController& controller = wah.Controller();
    const ParamID end = wah.FindParameter("Factory Preset");
    ASSERT_EQ(end, 23u);
    for (ParamID id = 0; id < end; ++id) {
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(int32(id), info), kResultOk);
        SCOPED_TRACE(Text(info.title));
        EXPECT_EQ(info.defaultNormalizedValue, controller.getParamNormalized(id));
    }
    // Not the minimum: 0 dB in the middle of In Gain's range, 400 Hz and 10 ms on their
    // logarithmic and exponential mappers.
    const std::pair<const char*, double> cases[] = {{"In Gain", 0.5}, {"Lo Freq", 0.428}, {"Attack", 0.102}};
    for (const auto& [title, expected] : cases) {
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(int32(wah.FindParameter(title)), info), kResultOk);
        EXPECT_NEAR(info.defaultNormalizedValue, expected, 1e-3) << title;
    }
}

// The wah with a "display_name" item on "Lo Freq", as a model file names it.
class CNamedWah final : public Orlo::Audio::DSP::Filters::CPellowWah
{
public:
    static constexpr int kLoFreq = 8; // the filter's input; the host's parameter 9

    CNamedWah() : CPellowWah(2)
    {
        Orlo::DataModel::Objects::CMTSharedMetadata input;
        input.AddString("display_name", Orlo::DataModel::Objects::CStringInfo("Display Name", "", "Sweep"));
        m_inputParams.GetVector()[kLoFreq].SetMetadata(&input);
    }
    CNamedWah(const CNamedWah&) = default;
    IFilter* Clone() const override { return new CNamedWah(*this); }
};

// A parameter's title is its display name, the short title its description's name; a new name
// reaches the titles the host reads again.
TEST(WahController, TitlesShowTheParametersDisplayNames)
{
    auto component = TPtr<IComponent>::Adopt(
        static_cast<IComponent*>(OrloExt::VST3Plugin::CreatePlugInstanceAround(new CNamedWah)));
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    auto controller = TPtr<IEditController>::Query(component.Get());
    auto& internals = static_cast<OrloExt::VST3Plugin::CVST3Plug*>(component.Get())->GetInternals();
    const auto titles = [&](int32 index) {
        ParameterInfo info{};
        EXPECT_EQ(controller->getParameterInfo(index, info), kResultOk);
        return Text(info.title) + "|" + Text(info.shortTitle);
    };
    EXPECT_EQ(titles(CNamedWah::kLoFreq + 1), "Sweep|Lo Freq");
    EXPECT_EQ(titles(CNamedWah::kLoFreq), "Release|Release");

    Orlo::DataModel::TMetadataItem<Orlo::DataModel::Objects::ICaptureString> name(
        internals.GetInputParamsInfo().GetAt(CNamedWah::kLoFreq + 1)->GetMetadata(), "display_name");
    ASSERT_TRUE(name);
    name->SetValue("Heel");
    Orlo::Core::TFunctorCommand flush([] {});
    ASSERT_TRUE(Orlo::Audio::Plugin::CAudioPluginInternalsBase::PeekSharedLoop()->InvokeSync(&flush, false));
    EXPECT_TRUE(internals.TestAndClearParamTitlesChanged());
    EXPECT_EQ(titles(CNamedWah::kLoFreq + 1), "Heel|Lo Freq");
    controller->terminate();
    component->terminate();
}

// The host's values (its automation, its controls) reach the parameter objects marked as the
// host's, so that no undo step of the editor takes them as the user's edit.
TEST(WahController, TheHostsValuesAreMarkedAsTheHosts)
{
    CWahInstance wah;
    const ParamID loFreq = wah.FindParameter("Lo Freq");
    auto* param = wah.Plug().GetInternals().GetGUIConnections().GetInputParams()->GetAt(int(loFreq));
    std::vector<bool> marked;
    auto listener = Orlo::Core::MakeCommand(
        [&] { marked.push_back(Orlo::Audio::Plugin::CHostValueScope::IsActive()); });
    param->GetValueChangedEvent()->Connect(listener.get());
    ASSERT_EQ(wah.Controller().setParamNormalized(loFreq, 0.25), kResultOk);
    param->SetValue(param->GetInfo().GetMax()); // the editor's own edit
    param->GetValueChangedEvent()->Disconnect(listener.get());
    EXPECT_EQ(marked, (std::vector<bool>{true, false}));
}

TEST(WahController, ConvertsValuesThroughTheParameterDescriptions)
{
    CWahInstance wah;
    IEditController& controller = wah.Controller();
    const ParamID autoType = wah.FindParameter("Auto Type");
    const ParamID loFreq = wah.FindParameter("Lo Freq");
    String128 text{};
    ASSERT_EQ(controller.getParamStringByValue(autoType, 1.0, text), kResultOk);
    EXPECT_EQ(Text(text), "LFO Wah");

    // Texts read back to the value they name; what does not parse is refused.
    TChar typed[128] = {};
    CopyToString128("LFO Wah", typed);
    ParamValue normalized = -1.0;
    ASSERT_EQ(controller.getParamValueByString(autoType, typed, normalized), kResultOk);
    EXPECT_EQ(normalized, 1.0);
    CopyToString128("400", typed);
    ASSERT_EQ(controller.getParamValueByString(loFreq, typed, normalized), kResultOk);
    EXPECT_NEAR(controller.normalizedParamToPlain(loFreq, normalized), 400.0, 1e-6);
    EXPECT_NEAR(controller.plainParamToNormalized(loFreq, 400.0), normalized, 1e-12);
    CopyToString128("loud", typed);
    EXPECT_EQ(controller.getParamValueByString(loFreq, typed, normalized), kResultFalse);

    // The MIDI parameters have no texts; their values are kept as the host sets them.
    EXPECT_EQ(controller.getParamStringByValue(40, 0.5, text), kResultFalse);
    EXPECT_EQ(controller.setParamNormalized(24, 0.25), kResultOk);
    EXPECT_EQ(controller.getParamNormalized(24), 0.25);
    EXPECT_EQ(controller.setParamNormalized(40 + 137, 0.75), kResultOk);
    EXPECT_EQ(controller.getParamNormalized(40 + 137), 0.75);
    // Without factory presets (none beside this program) "Factory Preset" names none.
    EXPECT_EQ(controller.setParamNormalized(23, 0.5), kResultOk);
    EXPECT_EQ(controller.getParamNormalized(23), 0.0);
    EXPECT_EQ(controller.normalizedParamToPlain(23, 1.0), 0.0);
    EXPECT_EQ(controller.setParamNormalized(2120, 0.5), kResultFalse);
    EXPECT_EQ(controller.getParamNormalized(2120), 0.0);

    // A host's value reaches the parameter object and reads back; no edit goes back to the host.
    ASSERT_EQ(controller.setParamNormalized(loFreq, normalized), kResultOk);
    EXPECT_EQ(controller.getParamNormalized(loFreq), normalized);
    EXPECT_TRUE(wah.Handler().GetCalls().empty());
}

// Every input as hosts see it: normalised 0 and 1 are the declared minimum and maximum and read
// back to 0 and 1, whichever way the parameter's mapper runs or however far it reaches; a MIDI CC
// at 0 and at 127 with the default settings gives the same ends.
TEST(WahController, HostsAndMIDISeeEveryInputOverItsDeclaredRange)
{
    CWahInstance wah;
    IEditController& controller = wah.Controller();
    Orlo::Audio::Plugin::CAudioPluginInternals& internals = wah.Plug().GetInternals();
    const auto& infos = internals.GetInputParamsInfo();
    ASSERT_EQ(infos.GetCount(), 23);
    for (int i = 0; i < infos.GetCount(); ++i) {
        const auto& info = *infos.GetAt(i);
        SCOPED_TRACE(info.GetName());
        const ParamID id = ParamID(i);
        EXPECT_DOUBLE_EQ(controller.normalizedParamToPlain(id, 0.0), info.GetMin());
        EXPECT_DOUBLE_EQ(controller.normalizedParamToPlain(id, 1.0), info.GetMax());
        EXPECT_NEAR(controller.plainParamToNormalized(id, info.GetMin()), 0.0, 1e-12);
        EXPECT_NEAR(controller.plainParamToNormalized(id, info.GetMax()), 1.0, 1e-12);
        EXPECT_DOUBLE_EQ(internals.CCValueToParamValue(i, 0), info.GetMin());
        EXPECT_DOUBLE_EQ(internals.CCValueToParamValue(i, 127), info.GetMax());
    }

    // The two whose mappers do not end at their range: "Attack" runs on to 2000 ms, "Sync Rate"
    // runs from its maximum down.
    struct Case
    {
        const char* title;
        double normalized;
        const char* text;
    };
    const Case cases[] = {
        {"Attack", 0.0, "0.1"},   {"Attack", 1.0, "1000.0"},         {"Sync Rate", 0.0, "1/64T"},
        {"Sync Rate", 1.0, "4x"}, {"Sync Rate", 13.0 / 23.0, "1/4"},
        // No blank left at the end for the host's units to double ("400 " + " Hz").
        {"Lo Freq", 0.0, "20.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " at " + std::to_string(c.normalized));
        String128 text{};
        ASSERT_EQ(controller.getParamStringByValue(wah.FindParameter(c.title), c.normalized, text),
                  kResultOk);
        EXPECT_EQ(Text(text), c.text);
    }
}

TEST(WahController, MapsOnlyExistingMIDIControllersToParameters)
{
    CWahInstance wah;
    auto mapping = TPtr<IMidiMapping>::Query(&wah.Controller());
    ASSERT_TRUE(mapping);
    struct Case
    {
        int16 channel;
        int16 controller;
        tresult result;
        ParamID id;
    };
    const Case cases[] = {
        {0, 0, kResultOk, 40},      {1, 7, kResultOk, 40 + 137},     {0, kAfterTouch, kResultOk, 168},
        {15, kPitchBend, kResultOk, 2119}, {16, 7, kResultFalse, 0}, {-1, 7, kResultFalse, 0},
        {0, kCtrlProgramChange, kResultOk, 24}, {15, kCtrlProgramChange, kResultOk, 39}, {0, 131, kResultFalse, 0}, {0, -1, kResultFalse, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + "/" + std::to_string(c.controller));
        ParamID id = 12345;
        EXPECT_EQ(mapping->getMidiControllerAssignment(0, c.channel, c.controller, id), c.result);
        EXPECT_EQ(id, c.result == kResultOk ? c.id : 12345u);
    }
}

TEST(WahController, DescribesTheMainUnitTheProgramChangeUnitsAndTheFactoryList)
{
    CWahInstance wah;
    auto units = TPtr<IUnitInfo>::Query(&wah.Controller());
    ASSERT_TRUE(units);
    ASSERT_EQ(units->getUnitCount(), 17);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(Text(unit.name), "Main Unit");
    EXPECT_EQ(unit.programListId, 0x66616374);
    ASSERT_EQ(units->getUnitInfo(5, unit), kResultOk);
    EXPECT_EQ(unit.id, 5);
    EXPECT_EQ(unit.parentUnitId, 0);
    EXPECT_EQ(Text(unit.name), "MIDI Program Change");
    EXPECT_EQ(unit.programListId, 5);
    EXPECT_EQ(units->getUnitInfo(17, unit), kResultFalse);

    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 0x66616374);
    EXPECT_EQ(Text(list.name), "Factory Presets");
    EXPECT_EQ(units->getProgramListInfo(1, list), kResultFalse);
    String128 name{};
    EXPECT_EQ(units->getProgramName(0x12345678, 0, name), kResultFalse);

    EXPECT_EQ(units->getSelectedUnit(), 0);
    EXPECT_EQ(units->selectUnit(0), kResultOk);
    EXPECT_EQ(units->selectUnit(3), kResultFalse);
    UnitID byBus = -5;
    EXPECT_EQ(units->getUnitByBus(kEvent, kInput, 0, 5, byBus), kResultOk);
    EXPECT_EQ(byBus, 6);
}

} // namespace
