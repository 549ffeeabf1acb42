/*
 * Drives the VST3 plug-in adapter from creation to processing, against a working gain module and a
 * set of modules built to misbehave. CreateGain makes the working adapter; the tests then reach
 * its processor, parameter list, preset saver and loader, and state records through it, and call
 * Prepare before audio is processed. State goes round through a memory record or a preset file in
 * a temporary folder and is judged by the gain and bypass read back from the receiving adapter.
 * The XML load bound is shared by the whole process, so the test that lowers it puts it back after
 * each case. Failures are read from the error text, the fault log or captured stderr.
 */
#include "audio/pluginhost/vst3/plugin_adapter.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "audio/pluginhost/hosted_chunk_bound.h"
#include "audio/pluginhost/vst3/audio_processor.h"
#include "core/memory_data_object.h"
#include "core/xml_data_object.h"
#include "tests/audio/pluginhost/vst3/vst3_test_support.h"
#include "tests/system/temp_folder.h"

namespace {

namespace VT = Orlo::Test;

using namespace Orlo;
using namespace Orlo::Audio::VST3Host;
using VT::kGainClass;
using VT::kGainParam;
using VT::kJointGainClass;
using VT::kTestGainBundle;

// Makes an adapter for a class of the working test module and hands its ownership to the caller. A
// failure is recorded with EXPECT, since ASSERT can only be used in functions returning void; the
// caller then gets null and has to assert before using it if the test is to stop there.
std::unique_ptr<CVST3PluginAdapter> CreateGain(const VST3::Uid& classId = kGainClass)
{
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> adapter(CVST3PluginAdapter::Create(kTestGainBundle, classId, error));
    EXPECT_TRUE(adapter) << error;
    return adapter;
}

// Runs the same checks on both classes, so the adapter has to give the same vendor, parameter
// list, editor and preset support for either one. The parameter constants serve as positions in
// the list here, which works because the read-only parameter comes last and its omission shifts
// nothing.
TEST(CVST3PluginAdapter, CreatesBothKindsOfClassWithTheirParametersAndDescription)
{
    for (const VST3::Uid& classId : {kGainClass, kJointGainClass}) {
        auto adapter = CreateGain(classId);
        ASSERT_TRUE(adapter);
        EXPECT_NE(adapter->GetController(), nullptr);
        EXPECT_STREQ(adapter->GetProductInfo()->GetVendor(), "Orlo Tests");
        EXPECT_EQ(adapter->GetProductInfo()->GetProductType(), 0); // "Fx"
        auto* params = adapter->GetAudioProcessor()->GetInputParams();
        ASSERT_NE(params, nullptr);
        // Level, the last parameter, is read-only: not listed.
        EXPECT_EQ(params->GetCount(), 3);
        // Name, unit and range are in the plug-in's own terms: the gain runs from -24 to 24 dB,
        // not over the normalised 0 to 1 that the controller exchanges with its host.
        EXPECT_STREQ(params->GetAt(kGainParam)->GetInfo().GetName(), "Gain");
        EXPECT_STREQ(params->GetAt(kGainParam)->GetInfo().GetUnit(), "dB");
        EXPECT_DOUBLE_EQ(params->GetAt(kGainParam)->GetInfo().GetMin(), -24.0);
        EXPECT_DOUBLE_EQ(params->GetAt(kGainParam)->GetInfo().GetMax(), 24.0);
        EXPECT_EQ(params->GetAt(VT::kBypassParam)->GetInfo().GetType(),
                  DataModel::Objects::kParamTypeBoolean);
        EXPECT_EQ(params->GetAt(VT::kModeParam)->GetInfo().GetType(), DataModel::Objects::kParamTypeDiscrete);
        EXPECT_NE(adapter->GetEditor(), nullptr); // the test plug-in's X11 view
        EXPECT_EQ(adapter->GetPresets()->GetCount(), 0);
        EXPECT_STREQ(adapter->GetPresetFileLoader()->GetFileTypes(), "*.vstpreset");
    }
}

TEST(CVST3PluginAdapter, AFailedCreationSaysWhyAndUnloads)
{
    const struct
    {
        const char* name;
        std::string path;
        VST3::Uid classId;
        // Text the error has to contain. An empty one is found at position 0 of whatever string is
        // searched, so the first case asks only for some error, whose wording is left open.
        const char* reason;
    } cases[] = {
        {"no such module", "/no/such/Plugin.vst3", kGainClass, ""},
        {"a missing export", VT::kMissingExitBundle, kGainClass, "ModuleExit"},
        {"an unknown class", kTestGainBundle, VST3::Uid::FromWords(1, 2, 3, 4), "cannot create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::unique_ptr<CVST3PluginAdapter> adapter(CVST3PluginAdapter::Create(c.path, c.classId, error));
        EXPECT_FALSE(adapter);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The module loads again after a failure: its entry and exit calls stayed paired.
    EXPECT_TRUE(CreateGain());
}

// Both queries work from a bundle path alone, with no adapter made first. A module that loads but
// lacks the class and a path that cannot be loaded give the same answer, false.
TEST(CVST3PluginAdapter, ProbesModulesAndListsTheirAudioClasses)
{
    EXPECT_TRUE(CVST3PluginAdapter::ModuleHasClass(kTestGainBundle, kJointGainClass));
    EXPECT_FALSE(CVST3PluginAdapter::ModuleHasClass(kTestGainBundle, VST3::Uid::FromWords(1, 2, 3, 4)));
    EXPECT_FALSE(CVST3PluginAdapter::ModuleHasClass("/no/such.vst3", kGainClass));

    // Constructing the iterator does not position it: it reports done until First is called. A
    // loop that skipped First would therefore see no classes at all.
    CVST3PluginAdapter::CVST3ShellIterator iterator(kTestGainBundle);
    EXPECT_TRUE(iterator.IsDone());
    std::vector<std::string> names;
    for (iterator.First(); !iterator.IsDone(); iterator.Next())
        names.push_back(iterator.GetClass().name);
    // Comparing whole vectors checks the number and the order of the classes as well as their
    // names.
    EXPECT_EQ(names, VT::kTestGainAudioClasses);

    // A module that cannot be loaded ends the iteration at once, just as an empty list would; only
    // GetError tells the two apart.
    CVST3PluginAdapter::CVST3ShellIterator broken(VT::kMissingExitBundle);
    broken.First();
    EXPECT_TRUE(broken.IsDone());
    EXPECT_FALSE(broken.GetError().empty());
}

TEST(CVST3PluginAdapter, TheStateRecordCarriesTheComponentStateAndBypass)
{
    auto source = CreateGain();
    VT::Prepare(*source);
    // No block is processed between this edit and the save, so the record has to carry a value
    // that was set but never went through Process.
    source->GetAudioProcessor()->GetInputParams()->GetAt(kGainParam)->SetValue(6.0);
    source->GetAudioProcessor()->SetBypass(true);
    Serialization::CMemDataObject record;
    ASSERT_TRUE(source->SerializeTo(record));

    auto target = CreateGain();
    // The target is never prepared: a record has to be applicable to an adapter straight after its
    // creation.
    ASSERT_TRUE(target->DeSerializeFrom(record));
    EXPECT_TRUE(target->GetAudioProcessor()->IsBypassed());
    EXPECT_NEAR(target->GetAudioProcessor()->GetInputParams()->GetAt(kGainParam)->GetValue(), 6.0, 1e-9);

    // A record without component bytes still applies the bypass state.
    CVST3StateData empty;
    empty.version = 1;
    empty.bypassed = false;
    empty.chunk = std::vector<char>();
    Serialization::CMemDataObject emptyRecord;
    empty.SerializeTo(emptyRecord);
    EXPECT_TRUE(target->DeSerializeFrom(emptyRecord));
    EXPECT_FALSE(target->GetAudioProcessor()->IsBypassed());
    // The gain keeps the 6 dB of the first record while the bypass goes from on to off, so empty
    // component bytes leave the earlier state alone and do not reset it.
    EXPECT_NEAR(target->GetAudioProcessor()->GetInputParams()->GetAt(kGainParam)->GetValue(), 6.0, 1e-9);

    // The record survives a trip through the state holder unchanged.
    CVST3StateData held;
    ASSERT_TRUE(held.DeSerializeFrom(record));
    Serialization::CMemDataObject copy;
    held.SerializeTo(copy);
    auto third = CreateGain();
    ASSERT_TRUE(third->DeSerializeFrom(copy));
    EXPECT_NEAR(third->GetAudioProcessor()->GetInputParams()->GetAt(kGainParam)->GetValue(), 6.0, 1e-9);
}

// A hosted plug-in's states are bounded by what the instance's state can carry (3/4 of the XML
// bound, lowered here): a component state past it fails the record, told, as does a preset file's
// save; a preset file is read up to those states and 64 KiB of headers, its size checked before it
// is read, and states in it past the bound are not handed over.
TEST(CVST3PluginAdapter, StatesAndPresetFilesPastTheHostedBoundAreRefused)
{
    const CTempFolder folder;
    auto adapter = CreateGain();
    ASSERT_TRUE(adapter);
    VT::Prepare(*adapter);
    Serialization::CMemDataObject record;
    ASSERT_TRUE(adapter->SerializeTo(record));
    // The chunks are read only for their lengths, from which the bounds below are worked out.
    // ReadData hands over a buffer that has to be released here; a record without a controller
    // chunk leaves that length at 0.
    void* data = nullptr;
    size_t component = 0;
    ASSERT_TRUE(record.ReadData("chunk", &data, &component));
    Serialization::ReleaseData(data);
    size_t controller = 0;
    if (record.ReadData("controllerChunk", &data, &controller))
        Serialization::ReleaseData(data);
    // With 3 bytes or fewer, (component - 1) / 3 would be 0 and the lowered XML bound would be 0
    // too.
    ASSERT_GT(component, 3u);
    const std::string preset = folder / "Gain.vstpreset";
    ASSERT_TRUE(adapter->GetPresetFileSaver()->SaveFile(preset.c_str()));
    const size_t presetSize = std::filesystem::file_size(preset);
    // XML bounds whose chunk bound (xml / 4 * 3) lies just below the states, or holds them.
    const size_t below = (component - 1) / 3 * 4;
    const size_t holds = (component + controller + 2) / 3 * 4;
    const size_t fileBound = holds / 4 * 3 + Audio::PluginHost::kHostedPresetFileRoom;
    // Grows a copy of the saved preset to exactly the given size, leaving the original for the
    // other cases. It runs inside the case, and two cases use the same file name, hence the
    // overwriting.
    const auto padded = [&](size_t size) {
        std::filesystem::copy_file(preset, folder / "Padded.vstpreset",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(folder / "Padded.vstpreset", size); // the list lies before
        return folder / "Padded.vstpreset";
    };
    struct Case
    {
        const char* name;
        size_t xmlBound;
        std::function<bool()> run;
        bool taken;
        // Whether stderr has to name the state as too large. The file one byte too long is refused
        // without that message, which separates the file size check from the state check.
        bool told;
    };
    const Case cases[] = {
        {"state record past the bound", below,
         [&] {
             Serialization::CMemDataObject again;
             return adapter->SerializeTo(again);
         },
         false, true},
        {"state record within the bound", holds,
         [&] {
             Serialization::CMemDataObject again;
             return adapter->SerializeTo(again);
         },
         true, false},
        {"preset save past the bound", below,
         [&] { return adapter->GetPresetFileSaver()->SaveFile((folder / "Past.vstpreset").c_str()); }, false,
         true},
        {"preset read, states past the bound", below,
         [&] { return adapter->GetPresetFileLoader()->LoadFile(preset.c_str()); }, false, true},
        {"preset file at the bound", holds,
         [&] { return adapter->GetPresetFileLoader()->LoadFile(padded(fileBound).c_str()); }, true, false},
        {"preset file a byte past the bound", holds,
         [&] { return adapter->GetPresetFileLoader()->LoadFile(padded(fileBound + 1).c_str()); }, false,
         false},
    };
    // Keeps the padding a real extension: were the preset longer than the bound, resizing would
    // cut it short and the case at the bound would be reading a damaged file.
    ASSERT_LT(presetSize, fileBound);
    const size_t saved = Serialization::CXmlDataObject::GetMaxLoadSize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound is lowered only around the call and restored before the checks, so neither the
        // next case nor a later test runs under it. The stderr capture is likewise opened and
        // closed within one pass.
        Serialization::CXmlDataObject::SetMaxLoadSize(c.xmlBound);
        testing::internal::CaptureStderr();
        const bool taken = c.run();
        const std::string told = testing::internal::GetCapturedStderr();
        Serialization::CXmlDataObject::SetMaxLoadSize(saved);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(told.find("hosting: a hosted plug-in's state of") != std::string::npos, c.told) << told;
    }
    // A refused save must leave nothing behind, not even an empty or partial file.
    EXPECT_FALSE(std::filesystem::exists(folder / "Past.vstpreset"));
}

// Modules that misbehave: a load error naming the cause, or a plug-in that works within caps.
TEST(CVST3PluginAdapter, BrokenModulesGiveErrorsOrStayWithinTheCaps)
{
    const struct
    {
        const char* bundle;
        const char* reason; // null: the plug-in loads
    } cases[] = {
        {"NullFactory", "no factory"},
        {"ComponentInit", "refused to initialise"},
        {"Throws", "no component today"},
        {"ControllerInit", nullptr},
        {"AbsurdCounts", nullptr},
        {"Unterminated", nullptr},
        {"NoProcessor", "no audio processor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        // The directory macro has to expand to a string literal, as it is joined to the next
        // literal at compile time; "NullFactory" gives a bundle named "Orlo Broken
        // NullFactory.vst3" in that directory.
        const std::string path = std::string(ORLO_TEST_VST3_DIR "/Orlo Broken ") + c.bundle + ".vst3";
        std::string error;
        std::unique_ptr<CVST3PluginAdapter> adapter(CVST3PluginAdapter::Create(path, kGainClass, error));
        if (c.reason) {
            EXPECT_FALSE(adapter);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(adapter) << error;
        VT::Prepare(*adapter);
        VT::CVST3Block block(2, 2, 64, 0.5f);
        // The output is not compared: what counts for these modules is that preparing and
        // processing a block come back at all.
        adapter->GetAudioProcessor()->Process(block.context);
    }
    // A controller that refuses to initialise is not used.
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> adapter(
        CVST3PluginAdapter::Create(ORLO_TEST_VST3_DIR "/Orlo Broken ControllerInit.vst3", kGainClass, error));
    ASSERT_TRUE(adapter);
    // The loop above shows only that this module loads. Here the adapter has to go without the
    // controller, and the parameter list, still present, is empty.
    EXPECT_EQ(adapter->GetController(), nullptr);
    EXPECT_EQ(adapter->GetAudioProcessor()->GetInputParams()->GetCount(), 0);
}

// A plug-in whose state and parameter calls throw once it is made: each call answers its failure,
// the fault is noted once with the plug-in's name, nothing is left half-updated and the host goes
// on using the plug-in.
TEST(CVST3PluginAdapter, ExceptionsAfterCreationAnswerTheFailureAndTheHostGoesOn)
{
    // A healthy plug-in's state record and preset file of the same class.
    auto healthy = CreateGain();
    ASSERT_TRUE(healthy);
    Serialization::CMemDataObject record;
    ASSERT_TRUE(healthy->SerializeTo(record));
    // Without a bypass (applied through setParamNormalized first), setState is the call that throws.
    record.Remove("bypassed");
    const CTempFolder folder;
    const std::string preset = folder / "throws_later.vstpreset";
    ASSERT_TRUE(healthy->GetPresetFileSaver()->SaveFile(preset.c_str()));

    auto gain = [](CVST3PluginAdapter& a) -> DataModel::Objects::ICaptureParam& {
        return *a.GetAudioProcessor()->GetInputParams()->GetAt(kGainParam);
    };
    const struct
    {
        const char* call;
        // Returns true when the call reported its failure and left nothing changed. It is run
        // twice on one adapter, so it must not depend on being the first call.
        std::function<bool(CVST3PluginAdapter&)> answersFailure;
    } cases[] = {
        {"getParamStringByValue",
         [&](CVST3PluginAdapter& a) {
             // A number instead of the plug-in's "Clean".
             auto& mode = *a.GetAudioProcessor()->GetInputParams()->GetAt(VT::kModeParam);
             // The text is an array the caller owns, so it is held by an array unique_ptr. Null or
             // empty text fails the case: a refused text has to be replaced by a usable one.
             std::unique_ptr<char[]> text(mode.GetValueText());
             return text && text[0] != 0 && std::string(text.get()) != "Clean";
         }},
        {"getParamValueByString",
         [&](CVST3PluginAdapter& a) {
             double value = 0.0;
             return !gain(a).GetInfo().GetValueToText()->TextToValue("3", &value);
         }},
        {"setParamNormalized",
         [&](CVST3PluginAdapter& a) {
             // Neither the controller nor the processor's value table takes the edit.
             auto& params = a.GetProcessor().GetParams();
             const double before = params.GetNormalizedValue(kGainParam);
             gain(a).SetValue(12.0);
             // Two places are checked: the processor's table must hold exactly what it held
             // before, and the parameter must still read 0 dB rather than 12.
             return params.GetNormalizedValue(kGainParam) == before && std::abs(gain(a).GetValue()) < 1e-9;
         }},
        {"getState",
         [&](CVST3PluginAdapter& a) {
             // Both ways of saving need the state, so both must fail. The file goes to a name of
             // its own, because the healthy preset already exists and would defeat the check that
             // nothing was written.
             Serialization::CMemDataObject saved;
             const std::string target = preset + ".saved";
             return !a.SerializeTo(saved) && !a.GetPresetFileSaver()->SaveFile(target.c_str()) &&
                    !std::filesystem::exists(target);
         }},
        {"setState",
         [&](CVST3PluginAdapter& a) {
             // The record and the preset file both come from the healthy plug-in of the same
             // class, so the refusal stems from the throwing call and not from bad data.
             return !a.DeSerializeFrom(record) && !a.GetPresetFileLoader()->LoadFile(preset.c_str());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        std::string error;
        // A fresh adapter for each case keeps its fault log free of earlier cases, so the first
        // fault has to name this case's call.
        std::unique_ptr<CVST3PluginAdapter> adapter(CVST3PluginAdapter::Create(
            ORLO_TEST_VST3_DIR "/Orlo Broken ThrowsLater.vst3", kGainClass, error));
        ASSERT_TRUE(adapter) << error;
        EXPECT_TRUE(c.answersFailure(*adapter));
        EXPECT_TRUE(c.answersFailure(*adapter));
        const std::string fault = adapter->GetFaultLog().GetFirstFault();
        EXPECT_NE(fault.find("\"Test Gain\""), std::string::npos) << fault;
        EXPECT_NE(fault.find(c.call), std::string::npos) << fault;
        // A lower limit rather than an exact count, because one run may make the throwing call
        // more than once, as the state cases do with a record and then a preset file.
        EXPECT_GE(adapter->GetFaultLog().GetCount(), 2);
        // The plug-in is still in use: its values read and it processes.
        EXPECT_NEAR(gain(*adapter).GetValue(), 0.0, 1e-9);
        VT::Prepare(*adapter);
        VT::CVST3Block block(2, 2, 64, 0.5f);
        adapter->GetAudioProcessor()->Process(block.context);
        // At 0 dB the input level of 0.5 comes out unchanged; sample 63 is the last of the 64, so
        // the block was processed to its end.
        EXPECT_FLOAT_EQ(block.outputData[0][63], 0.5f);
    }
    // Fault logs belong to their adapter: what the throwing plug-ins noted must not appear in the
    // healthy one's.
    EXPECT_EQ(healthy->GetFaultLog().GetCount(), 0);
}

} // namespace
