/*
 * Loads small test modules, each with its own behaviour, and checks the host's side: loading and
 * releasing modules, listing shells, answering the effect's callbacks, storing state and surviving
 * exceptions. A typical test opens an adapter with OpenTestVST, acts through it or straight on its
 * AEffect, and compares what comes back. Some state is shared by the whole process and must be put
 * back: the ORLO_TEST_VST_THROW variable, which names the opcode the test effect throws in, and
 * the stored teardown fault, which is gone once taken. Replaced dispatchers forward through
 * g_forward, so it has to be set before they are installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/pluginhost/module_loading.h"
#include "audio/pluginhost/vst2/vst_params.h"
#include "audio/pluginhost/vst2/vst_plugin_call.h"
#include "audio/pluginhost/vst2/vst_plugin_property_value.h"
#include "core/memory_data_object.h"
#include "core/xml_data_object.h"
#include "tests/audio/pluginhost/vst2/vst_test_support.h"

namespace Orlo::Audio::VSTHost {
namespace {

using Test::OpenTestVST;
using Test::TestVSTModule;

// Both modules must show the same product, so one set of expected values serves for the two.
TEST(VSTModuleLoading, OpensOrdinaryModulesByEitherEntry)
{
    for (const char* name : {"gain", "chunk"}) {
        SCOPED_TRACE(name);
        auto adapter = OpenTestVST(name);
        ASSERT_TRUE(adapter);
        EXPECT_STREQ(adapter->GetProductInfo()->GetName(), "Test Gain");
        EXPECT_STREQ(adapter->GetProductInfo()->GetVendor(), "Test Vendor");
        EXPECT_STREQ(adapter->GetProductInfo()->GetDescription(), "Test Product");
        EXPECT_EQ(adapter->GetProductInfo()->GetProductType(), 0);
        EXPECT_EQ(adapter->GetPresets()->GetCount(), 2);
        EXPECT_STREQ(adapter->GetPresets()->GetAt(1)->GetName(), "Second");
        EXPECT_EQ(adapter->GetAudioProcessor()->GetTailSize(), 0);
    }
}

// Each module fails at another step of loading. Only a fragment of the message is compared, so its
// wording around the cause may change.
TEST(VSTModuleLoading, BrokenModulesGiveAnErrorNamingTheCause)
{
    const struct
    {
        const char* name;
        const char* cause;
    } cases[] = {
        {"missing", "cannot open"},   {"noentry", "exports neither"},  {"nulleffect", "returned no plug-in"},
        {"badmagic", "magic number"}, {"absurd", "impossible number"}, {"throwing", "threw an exception"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Core::CCharString error;
        std::unique_ptr<CVSTPluginAdapter> adapter(CreateVSTPlugin(TestVSTModule(c.name).c_str(), 0, &error));
        EXPECT_FALSE(adapter);
        EXPECT_NE(std::strstr(error.GetString(), c.cause), nullptr) << error.GetString();
    }
}

// Loading a path again gives the same handle and adds one to its count, and only the load that
// brings the module in is fresh. The first load must therefore find the module absent, which is
// why the test takes one that no other test here opens.
TEST(VSTModuleLoading, ModuleTableCountsOurReferences)
{
    const std::string path = TestVSTModule("latency");
    bool fresh = false;
    PluginHost::ModuleHandle first = PluginHost::LoadPluginModule(path.c_str(), &fresh);
    ASSERT_TRUE(first);
    EXPECT_TRUE(fresh);
    PluginHost::ModuleHandle second = PluginHost::LoadPluginModule(path.c_str(), &fresh);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(PluginHost::GetModuleLoadCount(first), 2u);
    // Both handles are equal, so releasing either one takes a single reference off the shared
    // count.
    PluginHost::ReleasePluginModule(second);
    EXPECT_EQ(PluginHost::GetModuleLoadCount(first), 1u);
    PluginHost::ReleasePluginModule(first);
    // A handle whose last reference is gone can still be asked about and answers 0.
    EXPECT_EQ(PluginHost::GetModuleLoadCount(first), 0u);
}

// A path is accepted when it is absolute, names an existing regular file and has the asked
// extension. The cases after the first two break one of these each: a relative path, a missing
// file, a folder and a ".dll".
TEST(VSTModuleLoading, ValidatesPathsFromOutside)
{
    const std::string good = TestVSTModule("gain");
    const struct
    {
        std::string path;
        bool ok;
    } cases[] = {{good, true},
                 {std::string(ORLO_TEST_VST_DIR) + "/../modules/./gain.so", true},
                 {"modules/gain.so", false},
                 {std::string(ORLO_TEST_VST_DIR) + "/gone.so", false},
                 {std::string(ORLO_TEST_VST_DIR), false},
                 {std::string(ORLO_TEST_VST_DIR) + "/gain.dll", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Core::CCharString path(c.path.c_str());
        Core::CCharString error;
        // An accepted path is rewritten in place to its plain form: the case with "/../modules/./"
        // must come out equal to the direct path, so that one module is not known under two names.
        EXPECT_EQ(PluginHost::ValidateModulePath(path, ".so", error), c.ok);
        if (c.ok)
            EXPECT_STREQ(path.GetString(), good.c_str());
        else
            EXPECT_FALSE(error.IsEmpty());
    }
}

// Walks the iterator over four kinds of module: one with a single plug-in, a shell with three, a
// shell that never stops naming more, and one that cannot be opened.
TEST(VSTShellIterator, ListsOrdinaryModulesShellsAndCutsEndlessOnes)
{
    CVSTPluginAdapter::CVSTShellIterator ordinary(TestVSTModule("gain").c_str());
    // A new iterator is done until First is called.
    EXPECT_TRUE(ordinary.IsDone());
    ordinary.First();
    ASSERT_FALSE(ordinary.IsDone());
    // An ordinary module's single plug-in has the ID 0, the same value CreateVSTPlugin takes for
    // such a module.
    EXPECT_EQ(ordinary.GetCurrentID(), 0);
    EXPECT_STREQ(ordinary.GetCurrentName(), "Test Gain");
    ordinary.Next();
    EXPECT_TRUE(ordinary.IsDone());

    CVSTPluginAdapter::CVSTShellIterator shell(TestVSTModule("shell").c_str());
    std::vector<int32_t> ids;
    // The second round shows that First starts the listing over instead of going on after the last
    // entry.
    for (int round = 0; round < 2; ++round) {
        ids.clear();
        for (shell.First(); !shell.IsDone(); shell.Next())
            ids.push_back(shell.GetCurrentID());
        EXPECT_EQ(ids, (std::vector<int32_t>{1001, 1002, 1003}));
    }
    shell.First();
    EXPECT_STREQ(shell.GetCurrentName(), "Sub 1");

    CVSTPluginAdapter::CVSTShellIterator endless(TestVSTModule("endlessshell").c_str());
    int count = 0;
    for (endless.First(); !endless.IsDone(); endless.Next())
        ++count;
    // The effect would go on naming sub-plug-ins, so the host's own limit is what ends the loop.
    EXPECT_EQ(count, VSTLimits::kMaxShellPlugins);

    CVSTPluginAdapter::CVSTShellIterator broken(TestVSTModule("noentry").c_str());
    broken.First();
    // A module that does not load gives an empty listing, so the cause can only be learned from
    // GetError.
    EXPECT_TRUE(broken.IsDone());
    EXPECT_NE(std::strlen(broken.GetError()), 0u);

    // A throw while listing ends it with an error naming the call.
    for (int32_t opcode : {Vst2::effGetPlugCategory, Vst2::effOpen, Vst2::effGetEffectName}) {
        SCOPED_TRACE(OpcodeName(opcode));
        // Set before the iterator exists and cleared straight after First, so it covers the whole
        // listing and does not reach the tests that follow.
        setenv("ORLO_TEST_VST_THROW", std::to_string(opcode).c_str(), 1);
        CVSTPluginAdapter::CVSTShellIterator throwing(TestVSTModule("gain").c_str());
        throwing.First();
        unsetenv("ORLO_TEST_VST_THROW");
        EXPECT_TRUE(throwing.IsDone());
        EXPECT_NE(std::strstr(throwing.GetError(), OpcodeName(opcode)), nullptr) << throwing.GetError();
    }
}

TEST(VSTModuleLoading, ShellCreatesTheAskedSubPlugin)
{
    auto sub = OpenTestVST("shell", 1002);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->GetUniqueID(), 1002);
    // Named after the module when the effect gives no name.
    EXPECT_STREQ(sub->GetProductInfo()->GetName(), "shell");
    // No creation is under way any more, so the ID must be back at 0.
    EXPECT_EQ(GetShellPluginIDBeingCreated(), 0);
    EXPECT_TRUE(ModuleHasPlugin(TestVSTModule("shell").c_str(), 1003));
    EXPECT_FALSE(ModuleHasPlugin(TestVSTModule("gain").c_str(), 1003));
}

// Calls the host's callback directly, as an effect would, both with an opened effect and with
// none. Opcodes the host does not know answer 0.
TEST(VSTHostCallback, AnswersTheHostTable)
{
    auto adapter = OpenTestVST("gain");
    ASSERT_TRUE(adapter);
    Vst2::AEffect* effect = adapter->GetEffect();
    char text[64];
    // With no zero byte in the buffer beforehand, the string comparison only works if the callback
    // writes the terminator itself.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(HostCallback(effect, Vst2::audioMasterGetVendorString, 0, 0, text, 0.0f), 0);
    EXPECT_STREQ(text, "Tarvo Audio");
    HostCallback(effect, Vst2::audioMasterGetProductString, 0, 0, text, 0.0f);
    EXPECT_STREQ(text, "Tarvo's VST Host");
    EXPECT_EQ(HostCallback(effect, Vst2::audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(HostCallback(effect, Vst2::audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f), 1000);
    EXPECT_EQ(HostCallback(effect, Vst2::audioMasterGetLanguage, 0, 0, nullptr, 0.0f), 1);
    char yes[] = "sendVstTimeInfo";
    // Differs from the name above in its first letter only: capability names are compared with
    // their case.
    char no[] = "SendVstTimeInfo";
    EXPECT_EQ(HostCallback(effect, Vst2::audioMasterCanDo, 0, 0, yes, 0.0f), 1);
    EXPECT_EQ(HostCallback(effect, Vst2::audioMasterCanDo, 0, 0, no, 0.0f), 0);
    EXPECT_EQ(HostCallback(effect, Vst2::audioMasterCanDo, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(HostCallback(effect, Vst2::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 44100);
    EXPECT_EQ(HostCallback(effect, Vst2::audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 1024);
    EXPECT_EQ(HostCallback(effect, 999, 0, 0, nullptr, 0.0f), 0);
    // An effect may call back before the host knows it. The sample rate is then the same 44100,
    // but the block size is 512 and not the 1024 answered for the opened adapter.
    EXPECT_EQ(HostCallback(nullptr, Vst2::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 44100);
    EXPECT_EQ(HostCallback(nullptr, Vst2::audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 512);

    // Out-of-range parameter indexes are ignored; in range they reach the parameter's events.
    int notified = 0;
    struct CCounter final : Core::ICommand
    {
        int* count;
        void Execute() override { ++*count; }
    } counter;
    counter.count = &notified;
    auto& param = adapter->GetProcessor().GetParams().GetParam(0);
    param.GetBeginCaptureEvent()->AddListener(&counter);
    for (int index : {-1, 3})
        HostCallback(effect, Vst2::audioMasterBeginEdit, index, 0, nullptr, 0.0f);
    EXPECT_EQ(notified, 0);
    HostCallback(effect, Vst2::audioMasterBeginEdit, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(param.IsCaptured());
    // The counter is destroyed before the adapter that owns the event, so it must not stay in the
    // listeners.
    param.GetBeginCaptureEvent()->Disconnect(&counter);
}

// The two modules store their state in different forms: "gain" as one number for each parameter,
// "chunk" as a block of its own data. The record must hold one form and never both, and either one
// must bring back the values, the program and the bypass in a new instance.
TEST(VSTStateRecord, RoundTripsParametersAndChunks)
{
    for (const char* name : {"gain", "chunk"}) {
        SCOPED_TRACE(name);
        auto adapter = OpenTestVST(name);
        ASSERT_TRUE(adapter);
        Vst2::AEffect* effect = adapter->GetEffect();
        // Set on the effect itself, past the adapter, so the record has to be filled from what the
        // effect holds. 0.125 and 0.5 are exact in binary, which lets the values be compared for
        // equality after the way through the record.
        effect->setParameter(effect, 0, 0.125f);
        effect->setParameter(effect, 1, 0.5f);
        effect->dispatcher(effect, Vst2::effSetProgram, 0, 1, nullptr, 0.0f);
        adapter->GetAudioProcessor()->SetBypass(true);
        Serialization::CMemDataObject record;
        ASSERT_TRUE(adapter->SerializeTo(record));
        EXPECT_EQ(record.HasValue("chunk"), std::strcmp(name, "chunk") == 0);
        EXPECT_EQ(record.HasValue("p0"), std::strcmp(name, "gain") == 0);

        auto other = OpenTestVST(name);
        ASSERT_TRUE(other->DeSerializeFrom(record));
        Vst2::AEffect* target = other->GetEffect();
        EXPECT_EQ(target->getParameter(target, 0), 0.125f);
        EXPECT_EQ(target->getParameter(target, 1), 0.5f);
        EXPECT_EQ(target->dispatcher(target, Vst2::effGetProgram, 0, 0, nullptr, 0.0f), 1);
        EXPECT_TRUE(other->GetAudioProcessor()->IsBypassed());
    }
}

// Covers three incomplete or unfitting records: one of another effect, one with a single
// parameter, and one without a version. The bypass belongs to the host and not to the effect, so
// it is taken even from a record that is refused.
TEST(VSTStateRecord, ForeignRecordChangesOnlyTheBypassAndVersionOneUsesProgramChunks)
{
    auto adapter = OpenTestVST("gain");
    Serialization::CMemDataObject foreign;
    foreign.WriteInt("version", 2);
    foreign.WriteBool("bypassed", true);
    foreign.WriteInt("uniqueID", 42);
    foreign.WriteDouble("p0", 1.0);
    EXPECT_FALSE(adapter->DeSerializeFrom(foreign));
    // Only the bypass changes.
    EXPECT_TRUE(adapter->GetAudioProcessor()->IsBypassed());
    // Still the value from before: the 1.0 in the refused record never reached the effect.
    EXPECT_EQ(adapter->GetEffect()->getParameter(adapter->GetEffect(), 0), 0.5f);

    // Only "p0": the others return to their defaults.
    Serialization::CMemDataObject partial;
    partial.WriteDouble("p0", 0.25);
    // The record has no uniqueID, which is not taken as a mismatch: "p0" is applied.
    adapter->DeSerializeFrom(partial);
    EXPECT_EQ(adapter->GetEffect()->getParameter(adapter->GetEffect(), 0), 0.25f);
    EXPECT_EQ(adapter->GetEffect()->getParameter(adapter->GetEffect(), 1), 0.0f);

    auto chunk = OpenTestVST("chunk");
    Serialization::CMemDataObject old;
    // The test effect takes the floats of a chunk as its parameters in order, so 0.0625 must turn
    // up as parameter 0.
    const float values[2] = {0.0625f, 0.5f};
    // No "version" is written here, so the record counts as version 1, whose chunk holds one
    // program and not the whole bank.
    old.WriteData("chunk", values, sizeof values);
    old.WriteBool("bypassed", false);
    old.WriteInt("uniqueID", chunk->GetUniqueID());
    old.WriteInt("programNumber", 1);
    EXPECT_TRUE(chunk->DeSerializeFrom(old));
    Vst2::AEffect* effect = chunk->GetEffect();
    EXPECT_EQ(effect->getParameter(effect, 0), 0.0625f);
    // The test effect marks a program chunk by setting parameter 2; programNumber is ignored.
    EXPECT_EQ(effect->getParameter(effect, 2), 0.75f);
    EXPECT_EQ(effect->dispatcher(effect, Vst2::effGetProgram, 0, 0, nullptr, 0.0f), 0);
}

// The program number of a stored state reaches the effect only when it names one of its programs:
// an effect may index its program table with it.
Vst2::DispatcherProc g_forward = nullptr;
std::vector<Vst2::VstIntPtr> g_programsAsked;

// The dispatcher is a plain function pointer with no room for captured state, which is why the
// forward target and the list are globals. Only effSetProgram is recorded; every call still
// reaches the effect.
Vst2::VstIntPtr RecordingDispatcher(Vst2::AEffect* effect, int32_t opcode, int32_t index,
                                    Vst2::VstIntPtr value, void* ptr, float opt)
{
    if (opcode == Vst2::effSetProgram)
        g_programsAsked.push_back(value);
    return g_forward(effect, opcode, index, value, ptr, opt);
}

TEST(VSTStateRecord, AStoredProgramNumberOutsideThePlugInsProgramsIsNotSent)
{
    auto adapter = OpenTestVST("gain");
    Vst2::AEffect* effect = adapter->GetEffect();
    ASSERT_EQ(effect->numPrograms, 2);
    g_forward = effect->dispatcher;
    effect->dispatcher = &RecordingDispatcher;
    g_programsAsked.clear();
    // With two programs the valid numbers are 0 and 1. -1 and 2 lie just outside on either side,
    // and the final 1 proves that a valid number does pass through the recorder.
    for (int32_t program : {-1, 2, 1000000, 1}) {
        Serialization::CMemDataObject record;
        record.WriteInt("version", 2);
        record.WriteInt("uniqueID", effect->uniqueID);
        record.WriteInt("programNumber", program);
        adapter->DeSerializeFrom(record);
    }
    // Put back before the adapter goes, so the effect closes through its own dispatcher.
    effect->dispatcher = g_forward;
    EXPECT_EQ(g_programsAsked, std::vector<Vst2::VstIntPtr>{1});
}

// The version of a refused record is still the state version: a later incremental record
// without one restores its chunk as that version's (a program chunk for version 1).
TEST(VSTStateRecord, ARefusedRecordStillSetsTheStateVersion)
{
    auto chunk = OpenTestVST("chunk");
    ASSERT_TRUE(chunk);
    Serialization::CMemDataObject foreign;
    foreign.WriteInt("version", 1);
    foreign.WriteBool("bypassed", false);
    // One more than the effect's own ID makes the record foreign, and so refused.
    foreign.WriteInt("uniqueID", chunk->GetUniqueID() + 1);
    EXPECT_FALSE(chunk->DeSerializeFrom(foreign));

    struct CIncrementalRecord final : Serialization::CMemDataObject
    {
        // An incremental record may leave keys out, and this one leaves out "version": the gap
        // then means unchanged since the last record.
        bool IsIncremental() const override { return true; }
    } next;
    const float values[2] = {0.0625f, 0.5f};
    next.WriteData("chunk", values, sizeof values);
    next.WriteInt("uniqueID", chunk->GetUniqueID());
    EXPECT_TRUE(chunk->DeSerializeFrom(next));
    Vst2::AEffect* effect = chunk->GetEffect();
    // The test effect marks a program chunk by setting parameter 2.
    EXPECT_EQ(effect->getParameter(effect, 2), 0.75f);
}

// An effect that answers a chunk of 0 bytes saves an empty "chunk".
TEST(VSTStateRecord, AnEmptyChunkIsSavedAsOne)
{
    auto adapter = OpenTestVST("chunk");
    ASSERT_TRUE(adapter);
    Vst2::AEffect* effect = adapter->GetEffect();
    g_forward = effect->dispatcher;
    // A lambda without captures converts to the plain function pointer the effect needs, so it too
    // forwards through g_forward.
    effect->dispatcher = [](Vst2::AEffect* e, int32_t opcode, int32_t index, Vst2::VstIntPtr value, void* ptr,
                            float opt) -> Vst2::VstIntPtr {
        // An effect answers this call by storing the address of its data through ptr and returning
        // the number of bytes. Here it stores null and returns 0, which must count as an empty
        // chunk and not as a failure.
        if (opcode == Vst2::effGetChunk) {
            *static_cast<void**>(ptr) = nullptr;
            return 0;
        }
        return g_forward(e, opcode, index, value, ptr, opt);
    };
    Serialization::CMemDataObject record;
    EXPECT_TRUE(adapter->SerializeTo(record));
    effect->dispatcher = g_forward;
    EXPECT_TRUE(record.HasValue("chunk"));
    void* data = nullptr;
    // Starts at 1, so a 0 afterwards can only have come from ReadData.
    size_t size = 1;
    EXPECT_TRUE(record.ReadData("chunk", &data, &size));
    EXPECT_EQ(size, 0u);
    // ReadData hands its buffer to the caller, who gives it back here, also when it holds no
    // bytes.
    Serialization::ReleaseData(data);
}

// A throw in any call while the effect opens is a load error naming the plug-in and the call; the
// effect is closed and the module released (ASan sees what is left behind).
TEST(VSTPluginFaults, AThrowWhileTheEffectOpensIsALoadError)
{
    // The order matters for the names: until effGetEffectName has answered, the effect is known by
    // its module, "gain", and from then on as "Test Gain". effGetEffectName itself still reports
    // "gain", because the throw leaves it without an answer.
    const struct
    {
        int32_t opcode;
        const char* name; // the plug-in's name when the call is made
    } cases[] = {{Vst2::effOpen, "gain"},
                 {Vst2::effGetParamName, "gain"},
                 {Vst2::effGetParamLabel, "gain"},
                 {Vst2::effGetInputProperties, "gain"},
                 {Vst2::effGetOutputProperties, "gain"},
                 {Vst2::effCanDo, "gain"},
                 {Vst2::effGetEffectName, "gain"},
                 {Vst2::effGetVendorString, "Test Gain"},
                 {Vst2::effGetProductString, "Test Gain"},
                 {Vst2::effGetPlugCategory, "Test Gain"}};
    const std::string path = TestVSTModule("gain");
    for (const auto& c : cases) {
        SCOPED_TRACE(OpcodeName(c.opcode));
        // Covers the creation alone. It is cleared before the checks, so the load further down and
        // the other tests run without a throw.
        setenv("ORLO_TEST_VST_THROW", std::to_string(c.opcode).c_str(), 1);
        Core::CCharString error;
        std::unique_ptr<CVSTPluginAdapter> adapter(CreateVSTPlugin(path.c_str(), 0, &error));
        unsetenv("ORLO_TEST_VST_THROW");
        EXPECT_FALSE(adapter);
        const std::string text = error.GetString();
        // The quotes are part of the search: without them "gain" could also be found in the
        // module's path.
        EXPECT_NE(text.find(std::string("\"") + c.name + "\""), std::string::npos) << text;
        // The colon ends the name of the call, so a longer name that begins the same way does not
        // match.
        EXPECT_NE(text.find(std::string(" in ") + OpcodeName(c.opcode) + ":"), std::string::npos) << text;
        // The module was released: loading it again is a fresh load.
        bool fresh = false;
        // If the failed creation had kept a reference, the module would still be in the table and
        // this load would not be fresh.
        PluginHost::ModuleHandle module = PluginHost::LoadPluginModule(path.c_str(), &fresh);
        EXPECT_TRUE(fresh);
        PluginHost::ReleasePluginModule(module);
    }
}

// A throw while an opened effect closes ends nothing: the module is released after it, and the
// fault, naming the plug-in and the call, is reported to whoever released the plug-in. The effect
// of a shell's listing reports its own; an effect that failed to open has its load error only.
TEST(VSTPluginFaults, AThrowWhileTheEffectClosesIsReported)
{
    const std::string path = TestVSTModule("gain");
    const std::string close = std::to_string(Vst2::effClose);
    // Drops a fault that an earlier test may have left, so that the next one taken comes from
    // here.
    PluginHost::TakeTeardownFault();
    auto adapter = OpenTestVST("gain");
    ASSERT_TRUE(adapter);
    // Set only once the effect is open, so that effClose is the one call that throws.
    setenv("ORLO_TEST_VST_THROW", close.c_str(), 1);
    // Closes the effect and releases the module. The exception must not get out of the destructor,
    // since that would end the process.
    adapter.reset();
    std::string fault = PluginHost::TakeTeardownFault();
    EXPECT_NE(fault.find("\"Test Gain\" threw an exception in effClose: asked to"), std::string::npos)
        << fault;
    bool fresh = false;
    PluginHost::ModuleHandle module = PluginHost::LoadPluginModule(path.c_str(), &fresh);
    EXPECT_TRUE(fresh);
    PluginHost::ReleasePluginModule(module);

    {
        // The inner block destroys the iterator before the fault is taken, so the effect opened
        // for the listing is closed by then. The variable still asks effClose to throw. The fault
        // says "shell" because that effect gives no name of its own.
        CVSTPluginAdapter::CVSTShellIterator listing(TestVSTModule("shell").c_str());
        listing.First();
    }
    fault = PluginHost::TakeTeardownFault();
    EXPECT_NE(fault.find("\"shell\" threw an exception in effClose"), std::string::npos) << fault;

    // Replaces effClose in the variable, so now the opening fails. That error belongs to the
    // caller of the creation and must not turn up again as a teardown fault.
    setenv("ORLO_TEST_VST_THROW", std::to_string(Vst2::effGetPlugCategory).c_str(), 1);
    EXPECT_FALSE(OpenTestVST("gain"));
    EXPECT_EQ(PluginHost::TakeTeardownFault(), "");
    unsetenv("ORLO_TEST_VST_THROW");
    // With the variable gone, a normal opening and closing must leave no fault behind.
    OpenTestVST("gain").reset();
    EXPECT_EQ(PluginHost::TakeTeardownFault(), "");
}

// A chunk answer that cannot be used makes the save fail, yet the entries that do not depend on
// it, such as "uniqueID", are still in the record. The preset file must refuse as well, whichever
// way its second argument is set.
TEST(VSTStateRecord, BadChunkAnswersAreNotSaved)
{
    auto adapter = OpenTestVST("badchunk");
    ASSERT_TRUE(adapter);
    Serialization::CMemDataObject record;
    EXPECT_FALSE(adapter->SerializeTo(record));
    EXPECT_FALSE(record.HasValue("chunk"));
    EXPECT_TRUE(record.HasValue("uniqueID"));
    std::vector<uint8_t> bytes;
    // The saver comes as an interface; the functions that work in memory are reached through the
    // concrete class.
    auto* file = dynamic_cast<CVSTPresetFile*>(adapter->GetPresetFileSaver());
    EXPECT_FALSE(file->SaveToMemory(bytes, false));
    EXPECT_FALSE(file->SaveToMemory(bytes, true));
}

// Parameters are read as an unbroken run from "p0". "p2" is missing here, so reading stops after
// "p1" and "p3" is not kept.
TEST(VSTStateRecord, StateDataKeepsWhatItReads)
{
    Serialization::CMemDataObject source;
    source.WriteInt("version", 2);
    source.WriteBool("bypassed", false);
    source.WriteInt("uniqueID", 7);
    source.WriteDouble("p0", 0.1);
    source.WriteDouble("p1", 0.2);
    source.WriteDouble("p3", 0.3);
    source.WriteInt("programNumber", 0);
    source.WriteString("programName", "A");
    CVSTStateData state;
    EXPECT_TRUE(state.DeSerializeFrom(source));
    EXPECT_TRUE(state.GetData().HasValue("p1"));
    EXPECT_FALSE(state.GetData().HasValue("p3"));
    Serialization::CMemDataObject written;
    state.SerializeTo(written);
    // Eight entries went in and seven come out: version, bypassed, uniqueID, p0, p1, programNumber
    // and programName.
    EXPECT_EQ(written.GetCount(), 7);
}

// The record kept for a missing effect once kept the keys of the record before it that the
// new one lacks (parameters beyond its own, or all of them beside a chunk).
TEST(VSTStateRecord, StateDataReplacesItsRecordWithACompleteOne)
{
    // Builds a complete record, with a chunk, with numbered parameters from "p0" on, or with both.
    const auto record = [](bool chunk, int params) {
        Serialization::CMemDataObject r;
        r.WriteInt("version", 2);
        r.WriteBool("bypassed", false);
        r.WriteInt("uniqueID", 7);
        if (chunk)
            r.WriteData("chunk", "abc", 3);
        for (int i = 0; i < params; ++i)
            r.WriteDouble(("p" + std::to_string(i)).c_str(), 0.5);
        r.WriteInt("programNumber", 0);
        r.WriteString("programName", "A");
        return r;
    };
    struct Case
    {
        const char* name;
        bool chunk;
        int params;
    };
    for (const Case& c : {Case{"fewer parameters", false, 2}, Case{"a chunk", true, 0}}) {
        SCOPED_TRACE(c.name);
        CVSTStateData state;
        Serialization::CMemDataObject first = record(false, 6);
        // The first record has 11 entries, "p0" to "p5" among them. The next has 7 in the first
        // case (two parameters) and 6 in the second (a chunk), so any key left over from the first
        // shows in the count.
        ASSERT_TRUE(state.DeSerializeFrom(first));
        Serialization::CMemDataObject next = record(c.chunk, c.params);
        ASSERT_TRUE(state.DeSerializeFrom(next));
        Serialization::CMemDataObject written;
        state.SerializeTo(written);
        EXPECT_EQ(written.GetCount(), next.GetCount());
        // The first parameter the new record does not have: "p2" in the first case and "p0" beside
        // a chunk.
        EXPECT_FALSE(written.HasValue(("p" + std::to_string(c.params)).c_str()));
        EXPECT_FALSE(written.HasValue("p5"));
    }
}

// An empty slot stores an empty path: reading it once looked up a module named ".so" and kept an
// empty record for it, so the slot saved another state after its first reload.
TEST(VSTPluginPropertyValue, AnEmptySlotSavesTheSameStateAfterReloads)
{
    // Gives the XML a value would be saved as. ToString allocates the text with new[], so it is
    // copied and deleted here.
    const auto write = [](const CVSTPluginPropertyValue& value) {
        Serialization::CXmlDataObject xml("Slot");
        value.SerializeTo(xml);
        char* text = nullptr;
        EXPECT_TRUE(xml.ToString(&text));
        const std::string written = text ? text : "";
        delete[] text;
        return written;
    };
    // Returns nothing, as ASSERT_TRUE requires. A failed parse leaves only this lambda, and the
    // test goes on.
    const auto read = [](CVSTPluginPropertyValue& value, const std::string& text) {
        Serialization::CXmlDataObject xml("Slot");
        ASSERT_TRUE(xml.Parse(text.c_str()));
        value.DeSerializeFrom(xml);
    };
    // What a slot that never held an effect writes; each later save is compared with it.
    const std::string empty = write(CVSTPluginPropertyValue());
    CVSTPluginPropertyValue reloaded;
    // The second round reads into a value that has already been through one reload and one save,
    // where a leftover would show.
    for (int reload = 0; reload < 2; ++reload) {
        read(reloaded, empty);
        EXPECT_EQ(write(reloaded), empty) << reload;
    }
    // A slot holding an effect takes the empty record as an empty slot.
    CVSTPluginPropertyValue held;
    ASSERT_TRUE(held.LoadPlugin(TestVSTModule("gain").c_str(), 0));
    read(held, empty);
    // Either form of empty is accepted: no holder at all, or a holder without a plug-in.
    EXPECT_TRUE(!held.GetPlugin() || !held.GetPlugin()->Get());
    EXPECT_EQ(write(held), empty);
}

// Names the effect cut inside a character lose that character, and nothing else, on every save.
TEST(VSTStateRecord, ProgramNamesCutInsideACharacterKeepTheirWholeCharacters)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* valid;
    };
    // Two rules are at work. An unfinished sequence at the very end is taken as a cut and dropped,
    // so "Preset \xE2" loses its last byte. Bytes that cannot be UTF-8 at all make the text
    // Windows-1252, which is converted: \xFC begins no character and becomes \xC3\xBC. In
    // "\xE9t\xE9 3" the first \xE9 could begin three bytes, but a 't' follows, so that is no cut
    // either.
    const Case cases[] = {
        {"whole", "Gr\xC3\xBC\xC3\x9F", "Gr\xC3\xBC\xC3\x9F"},
        {"cut after a lead of two", "Gain \xC3", "Gain "},
        {"cut inside three bytes", "\xE2\x82\xAC \xE2\x82", "\xE2\x82\xAC "},
        {"cut after other UTF-8", "\xC3\xBC \xE2", "\xC3\xBC "},
        {"cut after a lead of three", "Preset \xE2", "Preset "},
        {"Windows-1252", "Gr\xFC", "Gr\xC3\xBC"},
        {"Windows-1252 inside", "\xE9t\xE9 3", "\xC3\xA9t\xC3\xA9 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::CCharString text(c.text);
        MakeValidUTF8(text);
        EXPECT_STREQ(text.GetString(), c.valid);
    }

    // The test effect keeps 31 bytes of a program name: this one ends inside its last character.
    auto adapter = OpenTestVST("gain");
    Vst2::AEffect* effect = adapter->GetEffect();
    // 28 letters and two characters of two bytes make 32 bytes. The effect keeps 31, so the second
    // character loses its last byte, and the saved name is the 28 letters and one whole character,
    // 30 bytes.
    std::string name = std::string(28, 'a') + "\xC3\xBC\xC3\xBC";
    effect->dispatcher(effect, Vst2::effSetProgramName, 0, 0, name.data(), 0.0f);
    std::string saved;
    // Each save is read back into the effect, so a repair that took away another character every
    // time would show in the second or third round.
    for (int save = 0; save < 3; ++save) {
        Serialization::CMemDataObject record;
        adapter->SerializeTo(record);
        char* text = nullptr;
        // ReadString gives the caller a new[] array, which is copied and deleted below.
        ASSERT_TRUE(record.ReadString("programName", &text));
        saved = text;
        delete[] text;
        EXPECT_EQ(saved, std::string(28, 'a') + "\xC3\xBC") << save;
        ASSERT_TRUE(adapter->DeSerializeFrom(record));
    }
}

// A Windows-1252 name that fills the effect's field comes back to it byte for byte, also through
// the record kept for an effect that is not loaded; the record's text stays readable UTF-8.
TEST(VSTStateRecord, ProgramNamesNotInUTF8ReturnToTheEffectAsItGaveThem)
{
    auto adapter = OpenTestVST("gain");
    Vst2::AEffect* effect = adapter->GetEffect();
    // The literal is split after \xE9 and \xE7 because a hex escape takes in every hex digit that
    // follows, and the next letters, 'e' and 'a', are hex digits.
    std::string name = "Cr\xE8me br\xFBl\xE9" "e \xE0 la fran\xE7" "aise, tr"; // 31 bytes
    ASSERT_EQ(name.size(), 31u);
    effect->dispatcher(effect, Vst2::effSetProgramName, 0, 0, name.data(), 0.0f);
    const auto effectName = [&] {
        // Zeroed in full, so the text is terminated even if the effect copies no terminator, and
        // stays empty if it writes nothing.
        char held[96] = {};
        effect->dispatcher(effect, Vst2::effGetProgramName, 0, 0, held, 0.0f);
        return std::string(held);
    };
    for (int save = 0; save < 2; ++save) {
        Serialization::CMemDataObject record;
        ASSERT_TRUE(adapter->SerializeTo(record));
        char* text = nullptr;
        ASSERT_TRUE(record.ReadString("programName", &text));
        EXPECT_STREQ(text, "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xC3\xA0 la fran\xC3\xA7" "aise, tr");
        delete[] text;
        CVSTStateData kept;
        kept.DeSerializeFrom(record);
        Serialization::CMemDataObject copy;
        kept.SerializeTo(copy);
        // Without another name in between, the check below would pass even if the record restored
        // nothing.
        effect->dispatcher(effect, Vst2::effSetProgramName, 0, 0, const_cast<char*>("other"), 0.0f);
        ASSERT_TRUE(adapter->DeSerializeFrom(copy));
        EXPECT_EQ(effectName(), name) << save;
    }
    // A UTF-8 name writes no second form.
    effect->dispatcher(effect, Vst2::effSetProgramName, 0, 0, const_cast<char*>("Gr\xC3\xBC\xC3\x9F"), 0.0f);
    Serialization::CMemDataObject record;
    ASSERT_TRUE(adapter->SerializeTo(record));
    // The extra entry holds a name's original bytes, which are needed only where the text in the
    // record differs from them.
    EXPECT_FALSE(record.HasValue("programNameBytes"));
}

// Every call after opening that the effect lets an exception escape from answers its failure; the
// fault is noted once with the plug-in's name and the host goes on using the effect.
TEST(VSTPluginFaults, ExceptionsAfterOpeningAnswerTheFailureAndTheHostGoesOn)
{
    // Copies and deletes a text the caller owns, and takes null as empty.
    auto text = [](char* t) {
        std::string s(t ? t : "");
        delete[] t;
        return s;
    };
    // A chunk program file of the effect: the 60-byte header, then 12 bytes of chunk.
    auto chunkProgram = [](int32_t id) {
        // 60 bytes of header and 12 of chunk. Fields that are not put below stay zero.
        std::vector<uint8_t> bytes(72, 0);
        auto put = [&](size_t at, uint32_t v) {
            // The format stores numbers with the highest byte first, whatever the machine does: 12
            // becomes 0, 0, 0, 12.
            for (int i = 0; i < 4; ++i)
                bytes[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
        };
        put(0, uint32_t(Vst2::kCcnKMagic));
        put(8, uint32_t(Vst2::kChunkPresetMagic));
        put(12, 1);
        put(16, uint32_t(id));
        // The length of the chunk is the last field of the header, at bytes 56 to 59, and must
        // agree with the 12 bytes that follow it.
        put(56, 12);
        return bytes;
    };
    const struct
    {
        const char* call;
        // Answers true when the adapter reports the call's failure in the way its callers expect;
        // an exception that gets through ends the test instead.
        std::function<bool(CVSTPluginAdapter&)> answersFailure;
    } cases[] = {
        {"effGetParamDisplay",
         [&](CVSTPluginAdapter& a) {
             // No display text: the value as a percentage.
             return text(a.GetProcessor().GetParams().GetParam(0).GetValueText()) == "50";
         }},
        {"effString2Parameter",
         [](CVSTPluginAdapter& a) {
             // Text the effect failed to read must be reported as not set.
             return !a.GetProcessor().GetParams().GetParam(0).SetValueTextChecked("1");
         }},
        {"getParameter",
         [](CVSTPluginAdapter& a) { return a.GetProcessor().GetParams().GetParam(2).GetValue() == 0.0; }},
        {"effGetProgramNameIndexed",
         [](CVSTPluginAdapter& a) { return std::strcmp(a.GetPresets()->GetAt(1)->GetName(), "") == 0; }},
        {"effSetProgram", [](CVSTPluginAdapter& a) { return !a.GetPresets()->GetAt(1)->Load(); }},
        {"effGetChunk",
         [](CVSTPluginAdapter& a) {
             // Both ways of saving ask the effect for its chunk, so both must fail, and neither
             // may leave half a result: no "chunk" in the record and no bytes for the file.
             Serialization::CMemDataObject record;
             std::vector<uint8_t> bytes;
             auto* file = dynamic_cast<CVSTPresetFile*>(a.GetPresetFileSaver());
             return !a.SerializeTo(record) && !record.HasValue("chunk") && !file->SaveToMemory(bytes, true) &&
                    bytes.empty();
         }},
        {"effSetChunk",
         [&](CVSTPluginAdapter& a) {
             // A whole record.
             Serialization::CMemDataObject record;
             const float values[3] = {0.25f, 0.25f, 0.25f};
             record.WriteInt("version", 2);
             record.WriteBool("bypassed", true);
             // The effect's own ID, so that the record is not refused as foreign before
             // effSetChunk is reached.
             record.WriteInt("uniqueID", a.GetUniqueID());
             record.WriteData("chunk", values, sizeof values);
             auto* file = dynamic_cast<CVSTPresetFile*>(a.GetPresetFileLoader());
             const std::vector<uint8_t> preset = chunkProgram(a.GetUniqueID());
             // The preset file goes to the effect by another path than the record, and its loading
             // must report the failure too.
             return !a.DeSerializeFrom(record) && !file->LoadFromMemory(preset.data(), preset.size());
         }},
        {"effEditOpen",
         [](CVSTPluginAdapter& a) {
             // The effect throws in effEditOpen, so the address only has to be a non-null pointer.
             // The editor must not count as open afterwards.
             int parent = 0;
             return !a.GetEditor()->Open(&parent) && !a.GetEditorAdapter()->IsOpen();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // A new adapter for each case, since the log keeps its first fault and that one must
        // belong to this call.
        auto adapter = OpenTestVST("throwslater");
        ASSERT_TRUE(adapter);
        EXPECT_TRUE(c.answersFailure(*adapter));
        // The second run shows that the first fault did not switch the effect off, and it brings
        // the count in the log to at least 2.
        EXPECT_TRUE(c.answersFailure(*adapter));
        const std::string fault = adapter->GetFaultLog().GetFirstFault();
        EXPECT_NE(fault.find("\"Test Gain\""), std::string::npos) << fault;
        EXPECT_NE(fault.find(c.call), std::string::npos) << fault;
        // More than 2 is allowed, because some cases make several throwing calls in one run.
        EXPECT_GE(adapter->GetFaultLog().GetCount(), 2);
        // The effect is still in use.
        auto& gain = adapter->GetProcessor().GetParams().GetParam(0);
        // 0.75 is exact as a float, so it comes back from the effect unchanged.
        gain.SetValue(0.75);
        EXPECT_EQ(gain.GetValue(), 0.75);
    }
    // A plug-in that throws nothing has an empty log.
    auto gain = OpenTestVST("gain");
    Serialization::CMemDataObject record;
    // Saving makes several calls into the effect, so an empty log afterwards means that ordinary
    // answers are not noted as faults.
    EXPECT_TRUE(gain->SerializeTo(record));
    EXPECT_EQ(gain->GetFaultLog().GetCount(), 0);
    EXPECT_EQ(gain->GetFaultLog().GetFirstFault(), "");
}

} // namespace
} // namespace Orlo::Audio::VSTHost
