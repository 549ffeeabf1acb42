#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appengine/actions/object_file_actions.h"
#include "appengine/actions/shell_actions.h"
#include "appengine/model/custom_actions.h"
#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/element_budget.h"
#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_state.h"
#include "audio/pluginhost/actions/editor_window_control.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/actions/params_mapping_table.h"
#include "audio/pluginhost/actions/plugin_slot_commands.h"
#include "audio/pluginhost/gui/plugin_dialogs.h"
#include "audio/pluginhost/gui/plugin_editor_window.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "audio/pluginhost/plugin_property_value.h"
#include "audio/pluginhost/vst2/vst_plugin_property_value.h"
#include "audio/pluginhost/vst3/property_value.h"
#include "core/dynamic_object.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "core/thread_invoker.h"
#include "datamodel/param_capture.h"
#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/string_capture.h"
#include "gui/widget.h"
#include "gui/window_classes.h"
#include "scripting/libraries/script_sandbox.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/audio/pluginhost/actions/action_test_support.h"
#include "tests/audio/pluginhost/scratch_picked_modules.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/menu.h"
#include "win32/window.h"
#include "win32/window_driver.h"

// The skin's learning actions close a cycle in the lock-order graph that no second thread can
// close: a hosted parameter's end event (its listeners' lock) reaches the editor's lock only on
// the editor's thread (from elsewhere the edit's end is posted there), and the editor, under its
// lock, disconnects from those events on that same thread. Reports of it are left out. (The
// skin's queue holds no lock while its drain runs the learning actions, so stopping it under the
// editor's lock closes no cycle.)
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:CLoadAudioPluginAction::FinishHostedEdit\n";
}

// fontconfig keeps its configuration for the life of the process (menus measure their texts).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// A plug-in instance whose filter hosts another plug-in in an input custom property, with the
// load-plug-in action a skin would declare on it, made by the factory the skin GUI registers.

namespace Orlo::Audio::Plugin::Testing {
namespace {

using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;
using DataModel::Objects::CParamInfo;
using PluginHost::CLoadAudioPluginAction;
using PluginHost::CParamsMappingTable;

// The loaders a skin declares for the hosted plug-in property ("*.so", "*.vst3").
const DataModel::Objects::CMTSharedMetadata& Loaders()
{
    static const DataModel::Objects::CMTSharedMetadata metadata = [] {
        DataModel::Objects::CMTSharedMetadata loaders;
        loaders.AddFactory(
            AppEngine::CFileLoaderFactory("so_file_loader", VSTHost::CVSTPluginPropertyLoader::kClassId));
        loaders.AddFactory(
            AppEngine::CFileLoaderFactory("vst3_file_loader", VST3Host::CVST3PluginPropertyLoader::kClassId));
        return loaders;
    }();
    return metadata;
}

// One parameter and two custom properties: the hosted plug-in ("Slot") and which of its
// parameters the skin's macro controls drive ("Map").
class CHostFilter final : public DSP::CBaseCoreDSPFilter
{
public:
    CHostFilter()
    {
        m_inputParams.GetVector().SetSize(1, true);
        m_inputParams.GetVector()[0] = CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 0, "Mix");
        m_inputCustomProperties.GetVector().SetSize(2, true);
        m_inputCustomProperties.GetVector()[0] = DataModel::Objects::CCustomPropertyInfo("Slot", "");
        m_inputCustomProperties.GetVector()[0].SetMetadata(&Loaders());
        m_inputCustomProperties.GetVector()[1] = DataModel::Objects::CCustomPropertyInfo("Map", "");
        m_inputCustomProperties.GetVector()[1].SetDefaultValue(CParamsMappingTable());
    }
    DSP::IFilter* Clone() const override { return nullptr; }
    const DSP::IConstFilterProductInfo& GetProductInfo() const override { return Plugin::GetProductInfo(); }
    const DSP::IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }

private:
    DSP::CProcessInfo m_processInfo = DSP::CreateProcessInfo(2);
};

Core::C2DSize ClientSize(Win32::HWND window)
{
    Win32::RECT rect{};
    Win32::GetClientRect(window, &rect);
    return Core::C2DSize(rect.right - rect.left, rect.bottom - rect.top);
}

// A running instance of the host filter, with the plug-in's skin GUI or without a GUI.
struct CRunningHost
{
    explicit CRunningHost(IPluginGUI* ownGUI = nullptr)
        : filter(new CHostFilter),
          internals(MakeInternals(filter, environment.GetSettings(), "VST3", {}, ownGUI)),
          inputs(std::make_unique<CParamObjects>(internals->GetInputParamsInfo())),
          outputs(std::make_unique<CParamObjects>(internals->GetOutputParamsInfo())),
          gui(dynamic_cast<CAudioPluginSkinGUI*>(ownGUI))
    {
        internals->ConnectModel(inputs.get(), outputs.get(), nullptr, nullptr);
        ProcessSetup setup;
        setup.loadInitialState = false;
        setup.maxBlockSize = 256;
        internals->Prepare(48000.0, setup);
    }
    ~CRunningHost()
    {
        internals->ConnectParamObjects(nullptr, nullptr);
        internals->Shutdown();
    }
    std::vector<std::vector<std::pair<int, int>>> Mapping()
    {
        return Test::MappingEntries(internals->GetInputCustomProperties().GetAt(1)->GetValue());
    }

    CTestEnvironment environment;
    CHostFilter* filter;
    std::unique_ptr<CAudioPluginInternals> internals;
    std::unique_ptr<CParamObjects> inputs;
    std::unique_ptr<CParamObjects> outputs;
    CAudioPluginSkinGUI* gui; // owned by the internals
};

// The instance and the skin model objects the action binds.
struct CHostInstance : CRunningHost, AppEngine::IAppModelConnect
{
    CHostInstance()
    {
        sampleRate.GetEditableInfo() =
            CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1e6, 48000, "Rate");
        sampleRate.SetValue(48000.0);
        alive.GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeBoolean, 0, 1, 1, "alive");
        alive.SetValue(1.0);
        for (CCaptureParam* macro : {&macros[0], &macros[1]})
            macro->GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 0, "Macro");
        Add<Runtime::ICaptureCustomPropertyObject, Runtime::IConstCaptureCustomPropertyObject>(
            "dsp.input_property0", internals->GetInputCustomProperties().GetAt(0));
        Add<Runtime::ICaptureCustomPropertyObject, Runtime::IConstCaptureCustomPropertyObject>(
            "dsp.input_property1", internals->GetInputCustomProperties().GetAt(1));
        Add<Runtime::ICaptureParamObject, Runtime::IConstCaptureParamObject>("dsp.sample_rate", &sampleRate);
        Add<Runtime::ICaptureParamObject, Runtime::IConstCaptureParamObject>("alive", &alive);
        Add<Runtime::ICaptureParamObject, Runtime::IConstCaptureParamObject>("macro1", &macros[0]);
        Add<Runtime::ICaptureParamObject, Runtime::IConstCaptureParamObject>("macro2", &macros[1]);
        Add<Runtime::ICaptureStringObject, Runtime::IConstCaptureStringObject>("name", &name);
    }
    ~CHostInstance() override
    {
        if (action)
            action->Disconnect();
        action.reset();
        invoker.RunPending();
        if (skin) {
            skin->DestroyNativeWindow();
            top.DestroyNativeWindow();
            GUI::TestHelpers::Pump();
        }
    }

    // A skin shown in a window, with the show-editor parameter and the skin's zoom.
    void AddSkinWidget()
    {
        top.SetSize({400, 300});
        ASSERT_TRUE(top.Create(nullptr));
        skin = std::make_unique<Test::CSkinWidget>();
        skin->SetSize({400, 300});
        ASSERT_TRUE(skin->CreateIn(static_cast<GUI::IWindow&>(top)));
        auto holder = std::make_unique<Runtime::CDynamicObject>();
        holder->AddChild(new Core::TOwnership<GUI::IWidget>(skin.get(), 0), GUI::kWidgetInterfaceId);
        objects["orloUI.widget"] = std::move(holder);
        show.GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeBoolean, 0, 1, 0, "Show");
        zoom.GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeContinuous, 25, 400, 100, "Zoom");
        zoom.SetValue(150.0);
        for (CCaptureParam* position : {&x, &y}) {
            position->GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeContinuous, -1e7, 1e7,
                                                     PluginHost::kNoEditorPosition, "Position");
            position->SetValue(PluginHost::kNoEditorPosition);
        }
        Add<Runtime::ICaptureParamObject, Runtime::IConstCaptureParamObject>("x", &x);
        Add<Runtime::ICaptureParamObject, Runtime::IConstCaptureParamObject>("y", &y);
        Add<Runtime::ICaptureParamObject, Runtime::IConstCaptureParamObject>("show", &show);
        Add<Runtime::ICaptureParamObject, Runtime::IConstCaptureParamObject>("gui.zoom", &zoom);
    }
    template <class I, class C, class T> void Add(const char* id, T* object)
    {
        auto holder = std::make_unique<Runtime::CDynamicObject>();
        holder->AddInterface<I>(object, 0);
        holder->AddInterface<C>(object, 0);
        objects[id] = std::move(holder);
    }
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        auto found = objects.find(id);
        return found == objects.end() ? nullptr : found->second.get();
    }
    System::IThreadInvoker* GetThreadInvoker() override { return &invoker; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }

    // The skin's declaration of the action, made by the registered factory.
    void MakeAction(AppEngine::ICustomActionFactory& factory,
                    std::initializer_list<std::pair<const char*, const char*>> extra = {})
    {
        Containers::CNamedAttributes attributes;
        for (auto [key, value] : {std::pair{"plugin_property_id", "dsp.input_property0"},
                                  {"param_mapping_property_id", "dsp.input_property1"},
                                  {"plugin_param_mapping_index", "0"},
                                  {"mapping_parameters_ids", "macro1;macro2"},
                                  {"plugin_name_string_id", "name"}})
            attributes.SetValue(key, value);
        for (auto [key, value] : extra)
            attributes.SetValue(key, value);
        action.reset(dynamic_cast<CLoadAudioPluginAction*>(factory.CreateAction(attributes)));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->Connect(*this));
    }
    DataModel::Objects::ICaptureParam* Hosted(int index) const
    {
        Plugin::IAudioPlugin* plugin = action->GetPlugin();
        return plugin ? plugin->GetAudioProcessor()->GetInputParams()->GetAt(index) : nullptr;
    }
    Test::CManualInvoker invoker;
    CCaptureParam sampleRate, alive, macros[2], show, zoom, x, y;
    GUI::CGenericWindow top;
    std::unique_ptr<Test::CSkinWidget> skin;
    CCaptureString name;
    std::map<std::string, std::unique_ptr<Runtime::CDynamicObject>> objects;
    std::unique_ptr<CLoadAudioPluginAction> action;
};

// A module of several classes gives its first; no error box may show.
struct CChooseFirstClass
{
    CChooseFirstClass()
    {
        PluginHost::PluginDialogFunctions dialogs;
        dialogs.choose = [](Win32::HWND, const char*, const char*, const std::vector<Core::CCharString>&) {
            return 0;
        };
        dialogs.showError = [](Win32::HWND, const char* text, const char*) { ADD_FAILURE() << text; };
        previous = PluginHost::SetPluginDialogFunctions(dialogs);
    }
    ~CChooseFirstClass() { PluginHost::SetPluginDialogFunctions(previous); }
    PluginHost::PluginDialogFunctions previous;
};

TEST(HostedSlotEndToEnd, LoadsBothModulesMapsThemAndANewInstanceRestoresThem)
{
    // The VST 3 bundle holds two classes: the first is taken.
    const CChooseFirstClass dialogs;

    // The factory the plug-in's skin GUI registers for "load_plugin_action".
    CAudioPluginSkinGUI gui;
    CHostingActionType& type = GetHostingActionTypes()[0];
    ASSERT_STREQ(type.typeName, "load_plugin_action");
    ASSERT_NE(type.make, nullptr);
    std::unique_ptr<AppEngine::ICustomActionFactory> factory(type.make(gui));

    struct Case
    {
        const char* module;
        const char* name;
    };
    for (const Case& c : {Case{ORLO_TEST_VST_DIR "/gain.so", "Test Gain"},
                          Case{ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3", "Test Gain"}}) {
        SCOPED_TRACE(c.module);
        std::vector<uint8_t> state;
        double hostedValue = 0;
        {
            CHostInstance source;
            source.MakeAction(*factory);
            ASSERT_TRUE(source.action->LoadPluginFile(c.module));
            source.invoker.RunPending();
            ASSERT_NE(source.action->GetPlugin(), nullptr);
            EXPECT_STREQ(source.name.GetValue(), c.name);
            // The plug-in's own state, and two of its parameters on the skin's controls.
            DataModel::Objects::ICaptureParam* hosted = source.Hosted(1);
            ASSERT_NE(hosted, nullptr);
            hosted->SetValue(hosted->GetInfo().GetPositionMapper()->PositionToValue(0.25));
            hostedValue = hosted->GetValue();
            source.action->ToggleParamAssignment(1);
            source.action->ToggleParamAssignment(0);
            source.invoker.RunPending();
            EXPECT_EQ(source.Mapping(), (std::vector<std::vector<std::pair<int, int>>>{{{0, 1}}, {{0, 0}}}));
            EXPECT_EQ(source.action->GetMappedParameterCount(), 2u);
            ASSERT_TRUE(WriteHostStateBlob(*source.internals, state));
        }

        CHostInstance target;
        ASSERT_TRUE(ReadHostStateBlob(*target.internals, state.data(), state.size()));
        target.MakeAction(*factory);
        target.invoker.RunPending();
        Plugin::IAudioPlugin* plugin = target.action->GetPlugin();
        ASSERT_NE(plugin, nullptr);
        EXPECT_STREQ(plugin->GetProductInfo()->GetName(), c.name);
        EXPECT_STREQ(target.name.GetValue(), c.name);
        EXPECT_DOUBLE_EQ(target.Hosted(1)->GetValue(), hostedValue);
        EXPECT_EQ(target.Mapping(), (std::vector<std::vector<std::pair<int, int>>>{{{0, 1}}, {{0, 0}}}));
        // The restored mapping drives the skin's controls.
        EXPECT_EQ(target.action->GetMappedParameterCount(), 2u);
        target.Hosted(1)->BeginCapture();
        target.Hosted(1)->SetValue(target.Hosted(1)->GetInfo().GetPositionMapper()->PositionToValue(0.75));
        target.Hosted(1)->EndCapture();
        target.invoker.RunPending();
        EXPECT_NEAR(target.macros[0].GetValue(), 0.75, 1e-6);
    }
}

} // namespace
} // namespace Orlo::Audio::Plugin::Testing

namespace Orlo::Audio::Plugin::Testing {
namespace {

// The registered load-plug-in factory of a skin GUI.
struct CRegisteredFactory
{
    CRegisteredFactory() : factory(GetHostingActionTypes()[0].make(gui)) {}
    CAudioPluginSkinGUI gui;
    std::unique_ptr<AppEngine::ICustomActionFactory> factory;
};

template <class F> bool PumpUntil(F done)
{
    for (int i = 0; i < 400 && !done(); ++i) {
        GUI::TestHelpers::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// On X11 (under Xvfb): the test effect's own editor, opened after the load.
TEST(HostedSlotEditorX11, TheEffectsEditorOpensAfterTheLoadAndFollowsTheShowParameter)
{
    if (std::strcmp(Win32::GetBackendName(), "x11") != 0)
        GTEST_SKIP() << "needs the X11 backend";
    CRegisteredFactory registered;
    CHostInstance slot;
    slot.AddSkinWidget();
    slot.MakeAction(*registered.factory, {{"plugin_show_editor_param_id", "show"},
                                          {"plugin_editor_h_position_param_id", "x"},
                                          {"plugin_editor_v_position_param_id", "y"},
                                          {"display_prefix", "FX: "}});
    ASSERT_TRUE(slot.action->LoadPluginFile(ORLO_TEST_VST_DIR "/editor.so"));
    PluginHost::CPluginEditorWindow* window = slot.action->GetEditorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsCreated());
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(slot.show.GetValue(), 1.0);
    EXPECT_STREQ(window->GetTitle(), "FX: Test Gain");
    // The effect sizes its editor from another thread; the window follows.
    EXPECT_TRUE(PumpUntil([&] { return ClientSize(window->GetNativeHandle()) == Core::C2DSize(500, 200); }));
    // The position parameters place the window, and a move of the window is written back.
    slot.x.SetValue(200.0);
    slot.y.SetValue(150.0);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(window->GetPosition(), Core::C2DPoint(200, 150));
    window->SetPosition({230, 170});
    GUI::TestHelpers::Pump();
    EXPECT_EQ(slot.x.GetValue(), 230.0);
    EXPECT_EQ(slot.y.GetValue(), 170.0);

    // Hidden from the menu's command, shown again by the parameter, closed by its close box.
    slot.action->ToggleEditor();
    EXPECT_FALSE(window->IsCreated());
    EXPECT_EQ(slot.show.GetValue(), 0.0);
    slot.show.SetValue(1.0);
    ASSERT_TRUE(window->IsCreated());
    EXPECT_TRUE(PumpUntil([&] { return ClientSize(window->GetNativeHandle()) == Core::C2DSize(500, 200); }));
    EXPECT_EQ(window->GetPosition(), Core::C2DPoint(230, 170)); // reopened where it was
    Win32::SendMessageW(window->GetNativeHandle(), Win32::WM_SYSCOMMAND, Win32::SC_CLOSE, 0);
    GUI::TestHelpers::Pump();
    EXPECT_FALSE(window->IsCreated());
    EXPECT_EQ(slot.show.GetValue(), 0.0);
}

// A plug-in without an editor of its own gets the generic one, a skin shown at the skin's zoom.
TEST(HostedSlotEditor, TheGenericEditorShowsItsSkinAtTheSkinsZoom)
{
    CTempFolder folder;
    folder.MakeFile("generic.xml", R"(<SKIN id="generic" width="300" height="200"></SKIN>)");
    const std::string skin = folder / "generic.xml";
    CRegisteredFactory registered;
    CHostInstance slot;
    slot.AddSkinWidget();
    slot.MakeAction(*registered.factory,
                    {{"plugin_show_editor_param_id", "show"}, {"generic_editor_skin_path", skin.c_str()}});
    ASSERT_TRUE(slot.action->LoadPluginFile(ORLO_TEST_VST_DIR "/gain.so"));
    PluginHost::CPluginEditorWindow* window = slot.action->GetEditorWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->IsCreated());
    ASSERT_NE(window->GetEditor(), nullptr);
    // Zoom 150: the 300 x 200 skin takes 450 x 300.
    EXPECT_TRUE(PumpUntil([&] { return ClientSize(window->GetNativeHandle()) == Core::C2DSize(450, 300); }))
        << ClientSize(window->GetNativeHandle()).width << " x "
        << ClientSize(window->GetNativeHandle()).height;
    slot.action->ToggleEditor();
    EXPECT_FALSE(window->IsCreated());
}

// "More Info" on a VST 2 plug-in that did not load names its module.
TEST(HostedSlotEditor, AVST2PluginThatDidNotLoadIsReportedWithItsModule)
{
    CRegisteredFactory registered;
    CHostInstance slot;
    slot.AddSkinWidget();
    slot.MakeAction(*registered.factory, {{"plugin_show_editor_param_id", "show"}});
    std::vector<std::pair<std::string, std::string>> shown;
    slot.action->SetMessageBoxRunner(
        [&](const char* text, const char* caption) { shown.emplace_back(caption, text); });
    const std::string gone = ORLO_TEST_VST_DIR "/gone.so";
    VSTHost::CVSTPluginPropertyValue missing;
    EXPECT_FALSE(missing.LoadPlugin(gone.c_str(), 1234));
    slot.internals->GetInputCustomProperties().GetAt(0)->SetValue(missing);
    ASSERT_EQ(slot.action->GetPlugin(), nullptr);
    slot.action->ToggleEditor();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, std::string("Error Loading ") + missing.GetPluginName().GetString());
    // The module, why it did not load, and the advice.
    const std::string reason = missing.GetLoadError();
    ASSERT_GT(reason.size(), 1u);
    const std::string& text = shown[0].second;
    EXPECT_EQ(text.rfind("Could not load the following plug-in:\n" + gone + "\n\n", 0), 0u) << text;
    EXPECT_NE(text.find(reason.substr(1)), std::string::npos) << text;
    const std::string advice = "\n\nPlease check that your VST plug-in is properly installed and 64-bit "
                               "x86-64 Linux compatible.\n\nYou may also want to verify your VST plug-ins "
                               "directory in the preferences.";
    EXPECT_EQ(text.substr(text.size() - advice.size()), advice) << text;
    EXPECT_EQ(slot.show.GetValue(), 0.0);
    EXPECT_EQ(slot.action->GetEditorWindow(), nullptr);
}

// "More Info" on a slot a bound left unloaded says why and nothing more: the plug-in and its
// installation are fine.
TEST(HostedSlotEditor, ASlotPastTheBoundSaysOnlyWhy)
{
    // A restore that has already tried all it may.
    struct CFullBudget final : PluginHost::CHostedLoadBudget
    {
        bool HasRoom() const override { return false; }
    } full;
    CRegisteredFactory registered;
    CHostInstance slot;
    slot.AddSkinWidget();
    slot.MakeAction(*registered.factory, {{"plugin_show_editor_param_id", "show"}});
    std::vector<std::string> shown;
    slot.action->SetMessageBoxRunner([&](const char* text, const char*) { shown.emplace_back(text); });
    const std::string module = ORLO_TEST_VST_DIR "/chunk";
    const std::string bundle = ORLO_TEST_VST3_DIR "/Orlo Test Gain";

    VSTHost::CVSTPluginPropertyValue vst2;
    VST3Host::CVST3PluginPropertyValue vst3;
    struct Case
    {
        PluginHost::CAudioPluginPropertyValue* value;
        std::string path;
        const char* id;
        std::string named; // what the box names: the module file, else the plug-in
    };
    const Case cases[] = {
        {&vst2, module, nullptr, module + ".so"},
        {&vst3, bundle, "A2B3C4D5E6F708192A3B4C5D6E7F8091", "Orlo Test Gain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        Serialization::CMemDataObject record;
        record.WriteString("path", c.path.c_str());
        if (c.id)
            record.WriteString("pluginID", c.id);
        else
            record.WriteInt("pluginID", 1234);
        record.WriteBool("savedState", false);
        {
            const PluginHost::CHostedRestoreScope restore(PluginHost::CHostedRestore{&full, nullptr});
            c.value->DeSerializeFrom(record);
        }
        slot.internals->GetInputCustomProperties().GetAt(0)->SetValue(*c.value);
        ASSERT_EQ(slot.action->GetPlugin(), nullptr);
        shown.clear();
        slot.action->ToggleEditor();
        ASSERT_EQ(shown.size(), 1u);
        std::string reason = dynamic_cast<PluginHost::IPluginLoadError&>(*c.value).GetLoadError();
        ASSERT_NE(reason.find("64 hosted plug-ins"), std::string::npos) << reason;
        reason[0] = char(std::toupper(static_cast<unsigned char>(reason[0])));
        EXPECT_EQ(shown[0], "Could not load the following plug-in:\n" + c.named + "\n\n" + reason + ".");
    }
}

// The menu's loads: the module file inside a VST 3 bundle (all a file dialog can pick there) loads
// the bundle, and a load that fails says why in a box over the skin.
TEST(HostedSlotEditor, TheMenusLoadsTakeABundlesModuleAndReportFailures)
{
    CTempFolder folder;
    folder.MakeFile("verb.dll", "not a module");
    CChooseFirstClass chooser;
    CRegisteredFactory registered;
    CHostInstance slot;
    slot.AddSkinWidget();
    slot.MakeAction(*registered.factory);
    std::vector<std::pair<std::string, std::string>> shown;
    slot.action->SetMessageBoxRunner(
        [&](const char* text, const char* caption) { shown.emplace_back(caption, text); });
    std::string answer;
    slot.action->SetFileChooser([&](const char*, const char*, const char*, const char*) { return answer; });
    struct Case
    {
        std::string chosen;
        const char* caption; // null: loads, no box
        const char* reason;
    };
    const std::string bundle = ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3";
    const Case cases[] = {
        {folder / "verb.dll", "Error Loading verb.dll", "the skin declares no loader"},
        {bundle + "/Contents/x86_64-linux/Orlo Test Gain.so", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        shown.clear();
        answer = c.chosen;
        slot.action->LoadVST3Plugin();
        if (!c.caption) {
            EXPECT_TRUE(shown.empty());
            ASSERT_NE(slot.action->GetPlugin(), nullptr);
            EXPECT_STREQ(slot.name.GetValue(), "Test Gain");
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, c.caption);
        EXPECT_EQ(shown[0].second.rfind("Could not load the following plug-in:\n", 0), 0u) << shown[0].second;
        EXPECT_NE(shown[0].second.find(c.reason), std::string::npos) << shown[0].second;
        EXPECT_EQ(slot.action->GetPlugin(), nullptr);
    }
    // A cancelled dialog says nothing.
    shown.clear();
    answer.clear();
    slot.action->LoadVSTPlugin();
    EXPECT_TRUE(shown.empty());
}

// Keeps the load-plug-in actions the registered factory makes, so that the test reaches the one a
// skin file declared.
class CRecordingFactory final : public AppEngine::CBaseCustomActionFactory
{
public:
    explicit CRecordingFactory(AppEngine::ICustomActionFactory* inner) : m_inner(inner) {}
    AppEngine::ICustomActionFactory* Clone() const override
    {
        return new CRecordingFactory(m_inner->Clone());
    }
    AppEngine::ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override
    {
        AppEngine::ICustomAction* action = m_inner->CreateAction(attributes);
        made.push_back(dynamic_cast<CLoadAudioPluginAction*>(action));
        return action;
    }
    static inline std::vector<CLoadAudioPluginAction*> made;

private:
    std::unique_ptr<AppEngine::ICustomActionFactory> m_inner;
};

// An instance with the plug-in's own skin GUI, showing a skin whose model declares the action.
struct CSkinnedHostInstance : CRunningHost
{
    explicit CSkinnedHostInstance(const std::string& skinPath) : CRunningHost(CreateSkinGUI())
    {
        gui->SetPresetSkinFile(skinPath.c_str());
        top.SetSize({400, 300});
        top.Create(nullptr);
    }
    ~CSkinnedHostInstance()
    {
        gui->Close();
        top.DestroyNativeWindow();
        GUI::TestHelpers::Pump();
    }
    // Opens the skin and answers its action (null when none was made).
    CLoadAudioPluginAction* Open()
    {
        CRecordingFactory::made.clear();
        if (!gui->Open(top.GetNativeHandle()))
            return nullptr;
        Settle();
        return CRecordingFactory::made.empty() ? nullptr : CRecordingFactory::made.back();
    }
    // The skin's timers deliver what the proxies owe.
    void Settle()
    {
        for (int i = 0; i < 10; ++i) {
            Win32::Testing::AdvanceClock(60);
            GUI::TestHelpers::Pump();
        }
    }

    GUI::CGenericWindow top;
};

// For one test: the manual clock, and the hosting action type's factory wrapped in a recording
// one; both put back at the end.
class CRecordedHostingActions
{
public:
    explicit CRecordedHostingActions(std::size_t type)
        : m_type(GetHostingActionTypes()[type]), m_original(m_type.make)
    {
        Win32::Testing::UseManualClock(true);
        s_inner = m_original;
        m_type.make = [](CAudioPluginSkinGUI& gui) -> AppEngine::ICustomActionFactory* {
            return new CRecordingFactory(s_inner(gui));
        };
    }
    ~CRecordedHostingActions()
    {
        m_type.make = m_original;
        Win32::Testing::UseManualClock(false);
    }

private:
    using MakeFunction = AppEngine::ICustomActionFactory* (*)(CAudioPluginSkinGUI&);
    static inline MakeFunction s_inner = nullptr;
    CHostingActionType& m_type;
    MakeFunction m_original;
};

constexpr const char* kSlotSkin = R"(<SKIN id="slot" width="200" height="100">
  <MODEL>
    <PARAM id="macro1" name="Macro 1" min="0" max="1" default="0"/>
    <PARAM id="macro2" name="Macro 2" min="0" max="1" default="0"/>
    <ACTION id="slot" type="load_plugin_action" plugin_property_id="dsp.input_property0"
            param_mapping_property_id="dsp.input_property1" mapping_parameters_ids="macro1;macro2"
            plugin_param_mapping_index="0"/>
  </MODEL>
  <INVISIBLE_ACTION_BUTTON action_id="slot" width="200" height="100"/>
</SKIN>)";

// The same through a skin file: the skin's ACTION element makes the action with the factory the
// GUI registered, bound to the instance's input custom properties as the skin exposes them.
TEST(HostedSlotEndToEnd, ASkinsLoadPluginActionHostsTheModulesAndTheStateRestoresThem)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    CTempFolder folder;
    folder.MakeFile("slot.xml", kSlotSkin);
    const std::string skin = folder / "slot.xml";

    for (const char* module : {ORLO_TEST_VST_DIR "/gain.so", ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3"}) {
        SCOPED_TRACE(module);
        std::vector<uint8_t> state;
        double hostedValue = 0;
        {
            CSkinnedHostInstance source(skin);
            CLoadAudioPluginAction* action = source.Open();
            ASSERT_NE(action, nullptr);
            ASSERT_TRUE(action->LoadPluginFile(module));
            source.Settle();
            ASSERT_NE(action->GetPlugin(), nullptr);
            DataModel::Objects::ICaptureParam* hosted =
                action->GetPlugin()->GetAudioProcessor()->GetInputParams()->GetAt(1);
            hosted->SetValue(hosted->GetInfo().GetPositionMapper()->PositionToValue(0.25));
            hostedValue = hosted->GetValue();
            action->ToggleParamAssignment(1);
            source.Settle();
            EXPECT_EQ(source.Mapping(), (std::vector<std::vector<std::pair<int, int>>>{{{0, 1}}}));
            ASSERT_TRUE(WriteHostStateBlob(*source.internals, state));
        }
        CSkinnedHostInstance target(skin);
        ASSERT_TRUE(ReadHostStateBlob(*target.internals, state.data(), state.size()));
        CLoadAudioPluginAction* action = target.Open();
        ASSERT_NE(action, nullptr);
        Plugin::IAudioPlugin* plugin = action->GetPlugin();
        ASSERT_NE(plugin, nullptr);
        EXPECT_STREQ(plugin->GetProductInfo()->GetName(), "Test Gain");
        EXPECT_DOUBLE_EQ(plugin->GetAudioProcessor()->GetInputParams()->GetAt(1)->GetValue(), hostedValue);
        EXPECT_EQ(target.Mapping(), (std::vector<std::vector<std::pair<int, int>>>{{{0, 1}}}));
        EXPECT_EQ(action->GetMappedParameterCount(), 1u);
    }
}

constexpr const char* kParameterActionsSkin = R"(<SKIN id="slot" width="200" height="100">
  <MODEL>
    <STRING id="names"/>
    <PARAM id="index" min="0" max="10" default="1"/>
    <PARAM id="position" min="0" max="1" default="0.25"/>
    <STRING id="text"/>
    <ACTION id="slot" type="PluginHost::ShowPluginMenu" plugin_property_id="dsp.input_property0"/>
    <ACTION id="list" type="PluginHost::ListPluginParameters" plugin_property_id="dsp.input_property0"
            params_list_string_id="names" sync="true" exposed="true"/>
    <ACTION id="show" type="PluginHost::PluginParameterPositionToString"
            plugin_property_id="dsp.input_property0" param_index_param_id="index"
            param_position_param_id="position" param_value_string_id="text" sync="true" exposed="true"/>
  </MODEL>
  <INVISIBLE_ACTION_BUTTON action_id="slot" width="200" height="100"/>
</SKIN>)";

// The parameter actions a skin declares (exposed: nothing else in the skin asks for them) follow
// the plug-in its load-plug-in action puts into the slot: the names list and the text of a
// parameter at a skin position. Their strings exist because the actions ask for them.
TEST(HostedSlotEndToEnd, ASkinsParameterActionsFollowTheHostedPlugin)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(1);
    CTempFolder folder;
    folder.MakeFile("slot.xml", kParameterActionsSkin);
    {
        CSkinnedHostInstance host(folder / "slot.xml");
        CLoadAudioPluginAction* action = host.Open();
        ASSERT_NE(action, nullptr);
        AppEngine::IAppObjectsDictionary& objects = host.gui->GetSkinHost().GetSkinModel()->GetObjects();
        const auto text = [&objects](const char* id) {
            const DataModel::Objects::IConstCaptureString* string =
                AppEngine::FindConstStringById(objects, id, false);
            return std::string(string && string->GetValue() ? string->GetValue() : "(none)");
        };
        EXPECT_EQ(text("names"), "");
        EXPECT_EQ(text("text"), "");

        ASSERT_TRUE(action->LoadPluginFile(ORLO_TEST_VST_DIR "/gain.so"));
        host.Settle();
        ASSERT_NE(action->GetPlugin(), nullptr);
        Containers::IVector<DataModel::Objects::ICaptureParam>* params =
            action->GetPlugin()->GetAudioProcessor()->GetInputParams();
        ASSERT_GE(params->GetCount(), 2);
        std::string names;
        for (int i = 0; i < params->GetCount(); ++i)
            names += (i ? ";" : "") + std::string(params->GetAt(i)->GetInfo().GetName());
        EXPECT_EQ(text("names"), names);
        // Parameter 1 at a quarter of its travel, as its own converter and unit show it.
        const DataModel::Objects::IConstParamInfo& info = params->GetAt(1)->GetInfo();
        char* shown = nullptr;
        info.GetValueToText()->ValueToText(info.GetPositionMapper()->PositionToValue(0.25), &shown);
        ASSERT_NE(shown, nullptr);
        std::string expected = shown;
        delete[] shown;
        if (info.GetUnit() && *info.GetUnit())
            expected += std::string(" ") + info.GetUnit();
        EXPECT_EQ(text("text"), expected);

        // Taken out of the slot: no names; the parameter's text stays as it was, with nothing to
        // convert it.
        action->RemovePlugin();
        host.Settle();
        EXPECT_EQ(text("names"), "");
        EXPECT_EQ(text("text"), expected);
    }
}

// A skin whose text-to-position action writes a position a trigger watches (the trigger's action
// is substituted for %s).
std::string ParseTriggerSkin(const std::string& triggered)
{
    return R"(<SKIN id="slot" width="200" height="100">
  <MODEL>
    <PROPERTY id="slot" persistent="true" load_file_types="*.so;*.vst3"
              so_file_loader="{E7787AC0-ACF0-4D05-835B-2B2873E09513}"
              vst3_file_loader="{5B0B1FE2-600B-465C-8475-406D0F298701}"/>
    <PARAM id="index" min="0" max="10" default="1"/>
    <PARAM id="pos" min="0" max="1" default="0"/>
    <PARAM id="other" min="0" max="1" default="0"/>
    <STRING id="text"/>
    <ACTION id="menu" type="load_plugin_action" plugin_property_id="slot" exposed="true"/>
    <ACTION id="parse" type="PluginHost::PluginParameterStringToPosition" plugin_property_id="slot"
            param_index_param_id="index" param_position_param_id="pos" param_value_string_id="text"
            sync="true" exposed="true"/>
    <ACTION_TRIGGER event_id="pos.value_changed" action_id=")" +
           triggered + R"("/>
  </MODEL>
  <INVISIBLE_ACTION_BUTTON action_id="menu" width="200" height="100"/>
</SKIN>)";
}

// A trigger on the position the typed text sets resets the slot, which let the hosted plug-in go
// inside the write while the action still had to read its parameter back: the typed text now
// stays, and a trigger that leaves the plug-in there still gets the parameter's text back.
TEST(HostedSlotEndToEnd, ATriggerResettingTheSlotFromTheParsedPositionIsSafe)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    struct Case
    {
        const char* triggered;
        bool reset;
    };
    for (const Case& c : {Case{"slot.ResetValue", true}, Case{"other.ResetValue", false}}) {
        SCOPED_TRACE(c.triggered);
        CTempFolder folder;
        folder.MakeFile("slot.xml", ParseTriggerSkin(c.triggered));
        CSkinnedHostInstance host(folder / "slot.xml");
        CLoadAudioPluginAction* action = host.Open();
        ASSERT_NE(action, nullptr);
        AppEngine::IAppObjectsDictionary& objects = host.gui->GetSkinHost().GetSkinModel()->GetObjects();
        DataModel::Objects::ICaptureString* text = AppEngine::FindStringById(objects, "text", false);
        DataModel::Objects::IConstCaptureParam* pos = AppEngine::FindConstParamById(objects, "pos", false);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(pos, nullptr);
        ASSERT_TRUE(action->LoadPluginFile(ORLO_TEST_VST_DIR "/gain.so"));
        host.Settle();
        ASSERT_NE(action->GetPlugin(), nullptr);
        // The text of parameter 1 at a quarter of its travel, as its own converter shows it.
        const DataModel::Objects::IConstParamInfo& info =
            action->GetPlugin()->GetAudioProcessor()->GetInputParams()->GetAt(1)->GetInfo();
        char* shown = nullptr;
        info.GetValueToText()->ValueToText(info.GetPositionMapper()->PositionToValue(0.25), &shown);
        ASSERT_NE(shown, nullptr);
        const std::string typed = shown;
        delete[] shown;
        const std::string unit = info.GetUnit() && *info.GetUnit() ? std::string(" ") + info.GetUnit() : "";

        text->SetValue(typed.c_str());
        host.Settle();
        EXPECT_NEAR(pos->GetValue(), 0.25, 1e-6);
        EXPECT_EQ(action->GetPlugin() == nullptr, c.reset);
        EXPECT_STREQ(text->GetValue(), (c.reset ? typed : typed + unit).c_str());
    }
}

// The "Select" menu of a slot's files reads its entries from the skin's one bound of walk entries,
// as the skin's own file menus do: with the bound lowered to 10, 30 files are not all listed.
TEST(HostedSlotEndToEnd, ASlotsSelectMenuReadsFromTheSkinsWalkBound)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    CTempFolder folder;
    for (int i = 0; i < 30; ++i)
        folder.MakeFile("p" + std::to_string(i) + ".preset");
    folder.MakeFile("slot.xml", R"(<SKIN id="slot" width="200" height="100">
  <MODEL>
    <PROPERTY id="slot" persistent="true"/>
    <ACTION id="menu" type="load_plugin_action" plugin_property_id="slot" load_save_object_id="slot"
            load_save_directories=")" + folder.Path() + R"(" load_save_file_types="*.preset" exposed="true"/>
  </MODEL>
  <INVISIBLE_ACTION_BUTTON action_id="menu" width="200" height="100"/>
</SKIN>)");
    for (const int64_t bound : {int64_t(10), AppEngine::CSkinElementBudget::GetDefaultWalkLimit()}) {
        const int64_t walkLimit = AppEngine::CSkinElementBudget::GetDefaultWalkLimit();
        AppEngine::CSkinElementBudget::SetDefaultWalkLimit(bound);
        CSkinnedHostInstance host(folder / "slot.xml");
        CLoadAudioPluginAction* action = host.Open();
        AppEngine::CSkinElementBudget::SetDefaultWalkLimit(walkLimit);
        ASSERT_NE(action, nullptr);
        ASSERT_NE(action->GetSlotObjects().menu, nullptr);
        Orlo::Test::ShowMenu(*action, {});
        const int listed = action->GetSlotObjects().menu->builder.GetItemCount();
        if (bound == 10)
            EXPECT_LE(listed, 10);
        else
            EXPECT_EQ(listed, 30);
    }
}

constexpr const char* kLearningActionsSkin = R"(<SKIN id="slot" width="200" height="100">
  <MODEL>
    <PARAM id="learnt_slot" min="-1" max="100" default="-1"/>
    <PARAM id="learnt_param" min="-1" max="100" default="-1"/>
    <PARAM id="assigning" min="0" max="1" default="0"/>
    <PARAM id="once" min="0" max="1" default="1"/>
    <ACTION id="slot" type="PluginHost::ShowPluginMenu" plugin_property_id="dsp.input_property0"/>
    <ACTION id="learn" type="PluginHost::TogglePluginParamLearn" plugin_property_id="dsp.input_property0"
            plugin_index_param_id="learnt_slot" param_index_param_id="learnt_param" exposed="true"/>
    <ACTION id="assign" type="PluginHost::TogglePluginParamsAssign"
            plugin_property_id="dsp.input_property0" param_mapping_property_id="dsp.input_property1"
            mapped_parameter_index="1" learning_status_param_id="assigning" learn_once_param_id="once"
            exposed="true"/>
  </MODEL>
  <INVISIBLE_ACTION_BUTTON action_id="slot" width="200" height="100"/>
</SKIN>)";

// The learning actions a skin declares hear the hosted plug-in's parameters: a touched parameter
// is written into the skin's two parameters, or assigned to the chosen mapping entry once.
TEST(HostedSlotEndToEnd, ASkinsLearningActionsHearTheHostedParameters)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(1);
    CTempFolder folder;
    folder.MakeFile("slot.xml", kLearningActionsSkin);
    {
        CSkinnedHostInstance host(folder / "slot.xml");
        CLoadAudioPluginAction* action = host.Open();
        ASSERT_NE(action, nullptr);
        AppEngine::IAppObjectsDictionary& objects = host.gui->GetSkinHost().GetSkinModel()->GetObjects();
        DataModel::Objects::IConstAction* learn = AppEngine::FindActionById(objects, "learn", false);
        DataModel::Objects::IConstAction* assign = AppEngine::FindActionById(objects, "assign", false);
        const auto value = [&objects](const char* id) {
            const DataModel::Objects::IConstCaptureParam* param =
                AppEngine::FindConstParamById(objects, id, false);
            return param ? param->GetValue() : -99.0;
        };
        ASSERT_NE(learn, nullptr);
        ASSERT_NE(assign, nullptr);
        ASSERT_TRUE(action->LoadPluginFile(ORLO_TEST_VST_DIR "/gain.so"));
        host.Settle();
        ASSERT_NE(action->GetPlugin(), nullptr);
        DataModel::Objects::ICaptureParam* hosted =
            action->GetPlugin()->GetAudioProcessor()->GetInputParams()->GetAt(1);
        const auto touch = [&] {
            hosted->BeginCapture();
            hosted->SetValue(hosted->GetValue() > 0.5 ? 0.25 : 0.75);
            hosted->EndCapture();
            host.Settle();
        };

        learn->Execute();
        assign->Execute();
        host.Settle();
        EXPECT_EQ(value("assigning"), 1.0);
        touch();
        EXPECT_EQ(value("learnt_slot"), 0.0);
        EXPECT_EQ(value("learnt_param"), 1.0);
        // Entry 1 of the shared table takes the parameter; the learn-once setting ends assigning.
        EXPECT_EQ(host.Mapping(), (std::vector<std::vector<std::pair<int, int>>>{{}, {{0, 1}}}));
        EXPECT_EQ(value("assigning"), 0.0);
    }
}

} // namespace
} // namespace Orlo::Audio::Plugin::Testing

namespace Orlo::Audio::Plugin::Testing {
namespace {

constexpr const char* kTwoSlotsSkin = R"(<SKIN id="slots" width="200" height="100">
  <MODEL>
    <PROPERTY id="slot1" persistent="true" load_file_types="*.so;*.vst3"
              so_file_loader="{E7787AC0-ACF0-4D05-835B-2B2873E09513}"
              vst3_file_loader="{5B0B1FE2-600B-465C-8475-406D0F298701}"/>
    <PROPERTY id="slot2" persistent="true" load_file_types="*.so;*.vst3"
              so_file_loader="{E7787AC0-ACF0-4D05-835B-2B2873E09513}"
              vst3_file_loader="{5B0B1FE2-600B-465C-8475-406D0F298701}"/>
    <PROPERTY id="map" persistent="true"/>
    <PARAM id="macro1" name="Macro 1" min="0" max="1" default="0.5" persistent="true"/>
    <PARAM id="macro2" name="Macro 2" min="0" max="1" default="0.5" persistent="true"/>
    <STRING id="title1" persistent="true"/>
    <STRING id="title2" persistent="true"/>
    <ACTION id="menu1" type="load_plugin_action" plugin_property_id="slot1" param_mapping_property_id="map"
            mapping_parameters_ids="macro1;macro2" plugin_param_mapping_index="0"
            plugin_custom_name_string_id="title1" exposed="true"/>
    <ACTION id="menu2" type="load_plugin_action" plugin_property_id="slot2" param_mapping_property_id="map"
            mapping_parameters_ids="macro1;macro2" plugin_param_mapping_index="1"
            plugin_custom_name_string_id="title2" exposed="true"/>
  </MODEL>
  <INVISIBLE_ACTION_BUTTON action_id="menu1" width="200" height="100"/>
</SKIN>)";

// The two slots' actions of the skin last opened: the last two made (opening may make and drop others).
std::vector<CLoadAudioPluginAction*> SlotActions()
{
    const std::vector<CLoadAudioPluginAction*>& made = CRecordingFactory::made;
    return made.size() < 2 ? made : std::vector<CLoadAudioPluginAction*>(made.end() - 2, made.end());
}

std::string BlobText(const std::vector<uint8_t>& blob)
{
    return blob.size() > 5 ? std::string(blob.begin() + 4, blob.end() - 1) : std::string();
}

// A hosted plug-in that throws while a project restores it costs the project nothing: the other
// slot, the mapping, the macros and the names come back, the faulted slot shows its plug-in
// missing with the call in "More Info", and saving again writes its record as the project had it.
TEST(HostedSlotEndToEnd, APluginThatThrowsOnRestoreKeepsItsRecordAndTheRestOfTheState)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    CTempFolder folder;
    folder.MakeFile("slots.xml", kTwoSlotsSkin);
    const std::string skin = folder / "slots.xml";
    const std::string chunkEffect = ORLO_TEST_VST_DIR "/chunk.so";
    const std::string bundle = ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3";
    const auto strings = [](CSkinnedHostInstance& host) -> AppEngine::IAppObjectsDictionary& {
        return host.gui->GetSkinHost().GetSkinModel()->GetObjects();
    };

    // A VST 3 plug-in in the first slot, a VST 2 effect with chunks and programs in the second,
    // one parameter of each mapped, the macros moved and both slots named.
    std::vector<uint8_t> saved;
    {
        CSkinnedHostInstance source(skin);
        ASSERT_NE(source.Open(), nullptr);
        const std::vector<CLoadAudioPluginAction*> actions = SlotActions();
        ASSERT_EQ(actions.size(), 2u);
        ASSERT_TRUE(actions[0]->LoadPluginFile(bundle.c_str()));
        ASSERT_TRUE(actions[1]->LoadPluginFile(chunkEffect.c_str()));
        source.Settle();
        ASSERT_NE(actions[0]->GetPlugin(), nullptr);
        ASSERT_NE(actions[1]->GetPlugin(), nullptr);
        actions[0]->ToggleParamAssignment(1);
        actions[1]->ToggleParamAssignment(0);
        AppEngine::FindParamById(strings(source), "macro2", false)->SetValue(0.125);
        AppEngine::FindStringById(strings(source), "title1", false)->SetValue("Front");
        AppEngine::FindStringById(strings(source), "title2", false)->SetValue("Back");
        source.Settle();
        ASSERT_TRUE(WriteHostStateBlob(*source.internals, saved));
    }
    const std::string project = BlobText(saved);
    ASSERT_NE(project.find("Front"), std::string::npos) << project;

    struct Case
    {
        const char* variable; // the test modules' throw request
        std::string call;
        std::string request;
    };
    const Case cases[] = {
        {"ORLO_TEST_VST3_THROW", "setState", "component.setState"},
        {"ORLO_TEST_VST3_THROW", "setComponentState", "controller.setComponentState"},
        {"ORLO_TEST_VST_THROW", "effSetChunk", std::to_string(VSTHost::Vst2::effSetChunk)},
        {"ORLO_TEST_VST_THROW", "effSetProgram", std::to_string(VSTHost::Vst2::effSetProgram)},
        {"ORLO_TEST_VST_THROW", "effSetProgramName", std::to_string(VSTHost::Vst2::effSetProgramName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        CSkinnedHostInstance target(skin);
        setenv(c.variable, c.request.c_str(), 1);
        const bool read = ReadHostStateBlob(*target.internals, saved.data(), saved.size());
        unsetenv(c.variable);
        ASSERT_TRUE(read);
        ASSERT_NE(target.Open(), nullptr);
        std::vector<CLoadAudioPluginAction*> actions = SlotActions();
        ASSERT_EQ(actions.size(), 2u);
        if (actions[0]->GetPlugin())
            std::swap(actions[0], actions[1]);
        CLoadAudioPluginAction* faulted = actions[0];
        CLoadAudioPluginAction* other = actions[1];
        EXPECT_EQ(faulted->GetPlugin(), nullptr);
        ASSERT_NE(other->GetPlugin(), nullptr);
        const auto text = [&](const char* id) {
            const DataModel::Objects::IConstCaptureString* string =
                AppEngine::FindConstStringById(strings(target), id, false);
            return std::string(string && string->GetValue() ? string->GetValue() : "(none)");
        };
        EXPECT_EQ(text("title1"), "Front");
        EXPECT_EQ(text("title2"), "Back");
        EXPECT_DOUBLE_EQ(AppEngine::FindConstParamById(strings(target), "macro2", false)->GetValue(), 0.125);
        EXPECT_EQ(other->GetMappedParameterCount(), 1u);

        // "More Info" says which call the plug-in threw in.
        std::vector<std::string> shown;
        faulted->SetMessageBoxRunner([&](const char* message, const char*) { shown.emplace_back(message); });
        ASSERT_EQ(Orlo::Test::ShowMenu(*faulted, {}).front(), "More Info");
        Orlo::Test::ShowMenu(*faulted, {0});
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("\"Test Gain\" threw an exception in " + c.call + ":"), std::string::npos) << shown[0];

        std::vector<uint8_t> again;
        ASSERT_TRUE(WriteHostStateBlob(*target.internals, again));
        EXPECT_EQ(BlobText(again), project);
    }
}

// A skin of count plug-in slots, "slot0" to "slot<count - 1>" in this order (so "slot10" comes
// before "slot2" by name), the first with a load action.
std::string ManySlotsSkin(int count)
{
    std::string skin = R"(<SKIN id="slots" width="200" height="100">
  <MODEL>
)";
    for (int i = 0; i < count; ++i)
        skin += "    <PROPERTY id=\"slot" + std::to_string(i) +
                "\" persistent=\"true\" load_file_types=\"*.vst3\""
                " vst3_file_loader=\"{5B0B1FE2-600B-465C-8475-406D0F298701}\"/>\n";
    return skin + R"(    <PROPERTY id="map" persistent="true"/>
    <PARAM id="macro1" name="Macro 1" min="0" max="1" default="0.5"/>
    <ACTION id="menu" type="load_plugin_action" plugin_property_id="slot0" param_mapping_property_id="map"
            mapping_parameters_ids="macro1" plugin_param_mapping_index="0"/>
  </MODEL>
  <INVISIBLE_ACTION_BUTTON action_id="menu" width="200" height="100"/>
</SKIN>)";
}

std::vector<uint8_t> BlobOf(const std::string& text)
{
    const auto length = uint32_t(text.size() + 1);
    std::vector<uint8_t> blob(4 + text.size() + 1, 0);
    for (int i = 0; i < 4; ++i)
        blob[std::size_t(i)] = uint8_t(length >> (8 * i));
    std::memcpy(blob.data() + 4, text.data(), text.size());
    return blob;
}

// A restore of more slots than one restore loads takes them in the skin's order, whatever their
// names, and a save keeps that order: the skin's first 64 slots load every time, whether the
// project was saved with the editor open (the skin's values captured) or never opened (the state
// as it was read).
TEST(HostedSlotEndToEnd, ARestorePastTheBoundLoadsTheSkinsFirstSlotsEveryTime)
{
    constexpr int kSlots = PluginHost::kMaxHostedPluginsPerRestore + 6;
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    CTempFolder folder;
    folder.MakeFile("slots.xml", ManySlotsSkin(kSlots));
    const std::string skin = folder / "slots.xml";

    // The test gain loaded by hand into the first slot gives the record every slot then holds.
    std::string project;
    {
        CSkinnedHostInstance source(skin);
        CLoadAudioPluginAction* action = source.Open();
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->LoadPluginFile(ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3"));
        source.Settle();
        std::vector<uint8_t> saved;
        ASSERT_TRUE(WriteHostStateBlob(*source.internals, saved));
        project = BlobText(saved);
    }
    const std::size_t entry = project.find(" name=\"slot0\">");
    const std::size_t value = project.find("<value", entry);
    const std::size_t valueEnd = project.find("</value>", value);
    const std::size_t list = project.rfind("<properties ", entry);
    const std::size_t listEnd = project.find("</properties>", entry);
    ASSERT_TRUE(entry != std::string::npos && valueEnd != std::string::npos && list != std::string::npos &&
                listEnd != std::string::npos)
        << project;
    const std::string record = project.substr(value, valueEnd + std::strlen("</value>") - value);
    std::string slots = "<properties pCount=\"" + std::to_string(kSlots) + "\">";
    for (int i = 0; i < kSlots; ++i)
        slots += "<p" + std::to_string(i) + " name=\"slot" + std::to_string(i) + "\">" + record + "</p" +
                 std::to_string(i) + ">";
    project.replace(list, listEnd - list, slots);

    // Which slots hold their plug-in after a restore of state, the others being left by the bound.
    const auto loadedSlots = [&](CSkinnedHostInstance& host) {
        std::vector<int> loaded;
        AppEngine::IAppObjectsDictionary& objects = host.gui->GetSkinHost().GetSkinModel()->GetObjects();
        for (int i = 0; i < kSlots; ++i) {
            const std::string id = "slot" + std::to_string(i);
            auto* property = AppEngine::FindConstCustomPropertyById(objects, id.c_str(), false);
            const auto* slot =
                property ? dynamic_cast<const PluginHost::IAudioPluginPropertyValue*>(&property->GetValue()) : nullptr;
            if (!slot) {
                ADD_FAILURE() << id << " holds no plug-in value";
                continue;
            }
            if (slot->GetPlugin()) {
                loaded.push_back(i);
                continue;
            }
            const auto* error = dynamic_cast<const PluginHost::IPluginLoadError*>(slot);
            EXPECT_TRUE(error && error->IsLeftByBound()) << id;
            EXPECT_NE(std::string(error ? error->GetLoadError() : "").find("64 hosted plug-ins"), std::string::npos)
                << id;
        }
        return loaded;
    };
    std::vector<int> first(PluginHost::kMaxHostedPluginsPerRestore);
    for (int i = 0; i < int(first.size()); ++i)
        first[std::size_t(i)] = i;

    for (const bool editorOpen : {true, false}) {
        SCOPED_TRACE(editorOpen ? "saved with the editor open" : "saved with the editor never opened");
        std::vector<uint8_t> again;
        {
            CSkinnedHostInstance restored(skin);
            const std::vector<uint8_t> blob = BlobOf(project);
            ASSERT_TRUE(ReadHostStateBlob(*restored.internals, blob.data(), blob.size()));
            if (editorOpen) {
                ASSERT_NE(restored.Open(), nullptr);
                EXPECT_EQ(loadedSlots(restored), first);
            }
            ASSERT_TRUE(WriteHostStateBlob(*restored.internals, again));
        }
        CSkinnedHostInstance reopened(skin);
        ASSERT_TRUE(ReadHostStateBlob(*reopened.internals, again.data(), again.size()));
        ASSERT_NE(reopened.Open(), nullptr);
        EXPECT_EQ(loadedSlots(reopened), first);
    }
}

// A skin of one hosted slot whose timer (model: more of its model) asks for work on the GUI
// thread, with its log in "Logs/sweep.log"; the files "empty.slot" and "gain.slot" its "LoadObject"
// actions read hold the slot empty and holding the VST 2 test gain, as the generic document.
class CSweptSkin
{
public:
    explicit CSweptSkin(const std::string& model)
    {
        const std::string generic = m_folder / "generic.xml";
        m_folder.MakeFile("generic.xml", R"(<SKIN id="generic" width="30" height="20"></SKIN>)");
        const std::string skin = R"(<SKIN id="slot" width="200" height="100" log_file_path="sweep.log">
  <MODEL>
    <PARAM id="show" min="0" max="1" default="0"/>
    <ACTION id="slot" type="load_plugin_action" plugin_property_id="dsp.input_property0"
            plugin_show_editor_param_id="show" generic_editor_skin_path=")" +
                                 generic + R"("/>
    <ACTION id="empty" type="LoadObject" object_id="dsp.input_property0" file_path=")" +
                                 std::string(m_folder / "empty.slot") + R"("/>
    <ACTION id="gain" type="LoadObject" object_id="dsp.input_property0" file_path=")" +
                                 std::string(m_folder / "gain.slot") + R"("/>
    )";
        // A folder of a thousand presets for the walks.
        std::filesystem::create_directories(m_folder / "walked");
        for (int i = 0; i < 1000; ++i)
            std::ofstream(m_folder / ("walked/" + std::to_string(i) + ".preset"))
                << "<Preset><Filter cutoff='" << i % 100 << "' q='" << i % 7 << "'/></Preset>";
        std::string swept = model;
        for (size_t at = swept.find("$WALKED$"); at != std::string::npos; at = swept.find("$WALKED$"))
            swept.replace(at, 8, m_folder / "walked");
        const std::string end = "</MODEL><INVISIBLE_ACTION_BUTTON action_id='slot' width='200' height='100'/></SKIN>";
        m_folder.MakeFile("plain.xml", skin + end);
        m_folder.MakeFile("swept.xml", skin + swept + end);
        CSkinnedHostInstance source(m_folder / "plain.xml");
        CLoadAudioPluginAction* action = source.Open();
        EXPECT_NE(action, nullptr);
        Runtime::IDynamicObject* slot = Orlo::TestLookups::GetObject(
            source.gui->GetSkinHost().GetSkinModel()->GetObjects(), "dsp.input_property0");
        EXPECT_NE(slot, nullptr);
        if (!action || !slot)
            return;
        EXPECT_TRUE(
            AppEngine::GUIActions::SaveObjectToFile(*slot, (m_folder / "empty.slot").c_str(), "", "", false));
        EXPECT_TRUE(action->LoadPluginFile(ORLO_TEST_VST_DIR "/gain.so"));
        source.Settle();
        EXPECT_TRUE(
            AppEngine::GUIActions::SaveObjectToFile(*slot, (m_folder / "gain.slot").c_str(), "", "", false));
    }
    std::string Path() const { return m_folder / "swept.xml"; }
    static std::string Log(CSkinnedHostInstance& host)
    {
        std::ifstream file(std::string(host.environment.GetPaths().GetUserDataFolder()) + "/Logs/sweep.log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

private:
    CTempFolder m_folder;
};

// Sets the script share for one test, then the default again.
struct CScriptShare
{
    explicit CScriptShare(double seconds) { AngelScriptEngine::SetScriptShare(seconds, 600); }
    ~CScriptShare()
    {
        AngelScriptEngine::SetScriptShare(AngelScriptEngine::kDefaultScriptShare,
                                          AngelScriptEngine::kDefaultScriptShareWindow);
    }
};

// Turns the skin's timers (the manual clock) until done, at most 5,000 times; no waiting.
template <class F> bool TickUntil(F done)
{
    for (int i = 0; i < 5000 && !done(); ++i) {
        Win32::Testing::AdvanceClock(60);
        GUI::TestHelpers::Pump();
    }
    return done();
}

constexpr const char* kLoadTimer = "<TIMER id='t' refresh_time_ms='10'/>"
                                   "<ACTION_TRIGGER event_id='t.elapsed' action_id='empty'/>"
                                   "<ACTION_TRIGGER event_id='t.elapsed' action_id='gain'/>";

// A skin's timer emptying the slot and loading it again from its files ran each load on the GUI
// thread, its hosted plug-in counted nowhere: the loads stop at the bound of the skin's restores.
TEST(HostedSlotSkinRequests, ASkinsObjectFileLoadsStopAtItsBound)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    const CSweptSkin skin(kLoadTimer);
    const CScriptShare large(600);
    CSkinnedHostInstance host(skin.Path());
    CLoadAudioPluginAction* action = host.Open();
    ASSERT_NE(action, nullptr);
    int loaded = 0;
    for (int tick = 0; tick < 2 * PluginHost::kMaxHostedPluginsPerRestore; ++tick) {
        Win32::Testing::AdvanceClock(60);
        GUI::TestHelpers::Pump();
        loaded += action->GetPlugin() != nullptr;
    }
    EXPECT_GT(loaded, 0);
    EXPECT_LE(loaded, PluginHost::kMaxHostedPluginsPerRestore);
    EXPECT_EQ(action->GetPlugin(), nullptr);
}

// A skin's timer asking for heavy work on the GUI thread (a file load restoring a hosted plug-in,
// a walk of a thousand files, their analysis) held the host's loop at each tick outside the
// skin's share: once a small share is spent the timer's requests are refused, said once in the
// skin's log.
struct STimerWorkCase
{
    const char* what; // the action's name in the refusal
    const char* model;
};

void PrintTo(const STimerWorkCase& c, std::ostream* out)
{
    *out << c.what;
}

class HostedSlotTimerWork : public testing::TestWithParam<STimerWorkCase>
{
};

TEST_P(HostedSlotTimerWork, WaitsPastTheSkinsShare)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    const CSweptSkin skin(GetParam().model);
    const CScriptShare small(0.05);
    CSkinnedHostInstance host(skin.Path());
    ASSERT_NE(host.Open(), nullptr);
    const std::string refusal = std::string(GetParam().what) + ": the skin spent its share of the host's GUI thread";
    const bool refused = TickUntil([&] { return CSweptSkin::Log(host).find(refusal) != std::string::npos; });
    EXPECT_TRUE(refused) << CSweptSkin::Log(host);
    host.Settle();
    const std::string log = CSweptSkin::Log(host);
    EXPECT_EQ(log.find(refusal), log.rfind(refusal)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    HostedSlotSkinRequests, HostedSlotTimerWork,
    testing::Values(
        STimerWorkCase{"LoadObject", kLoadTimer},
        STimerWorkCase{"ScanDirectory",
                       "<COLLECTION id='files' max_count='2000'><STRING id='$item_id$.name'/></COLLECTION>"
                       "<ACTION type='ScanDirectory' id='scan' files_collection_id='files' root_path='$WALKED$'/>"
                       "<TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='scan'/>"},
        STimerWorkCase{"PCAnalyze",
                       "<PARAM id='x'/><PARAM id='y'/><PROPERTY id='map'/>"
                       "<ACTION type='PCAnalyze' id='analyze' property_id='map' param_ids='x;y' "
                       "param_paths='Filter/cutoff;Filter/q' root_path='$WALKED$'/>"
                       "<TIMER id='t' refresh_time_ms='10'/>"
                       "<ACTION_TRIGGER event_id='t.elapsed' action_id='analyze'/>"},
        STimerWorkCase{"SaveObject",
                       "<ACTION type='SaveObject' id='save' object_id='dsp.input_property0' "
                       "file_path='$SKIN_DATA_PATH$/saved.slot'/>"
                       "<TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='save'/>"}),
    [](const testing::TestParamInfo<STimerWorkCase>& info) { return std::string(info.param.what); });

// A skin flipping its slot's show-editor parameter opened the hosted editor (a window, the
// plug-in's attach) at each flip outside its share: once the share is spent a flip opens nothing,
// said once in its log, and the parameter falls back to off.
TEST(HostedSlotSkinRequests, ASkinsEditorOpeningsCountInItsShare)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    const CSweptSkin skin("");
    const CScriptShare small(0.05);
    CSkinnedHostInstance host(skin.Path());
    CLoadAudioPluginAction* action = host.Open();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->LoadPluginFile(ORLO_TEST_VST_DIR "/gain.so"));
    host.Settle();
    DataModel::Objects::ICaptureParam* show =
        AppEngine::FindParamById(host.gui->GetSkinHost().GetSkinModel()->GetObjects(), "show", false);
    ASSERT_NE(show, nullptr);
    const std::string refusal = "load_plugin_action: the skin spent its share of the host's GUI thread";
    const bool refused = TickUntil([&] {
        show->SetValue(0.0);
        show->SetValue(1.0);
        return CSweptSkin::Log(host).find(refusal) != std::string::npos;
    });
    EXPECT_TRUE(refused) << CSweptSkin::Log(host);
    EXPECT_EQ(show->GetValue(), 0.0);
    ASSERT_NE(action->GetEditorWindow(), nullptr);
    EXPECT_FALSE(action->GetEditorWindow()->IsCreated());
}

// The editor's close suspends the skin's scope, hiding its hosted editor with the window's close;
// the reopen shows the hosted editor again where the skin asks for it.
TEST(HostedSlotSkinRequests, TheHostedEditorComesBackWithTheReopenedEditor)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    const CSweptSkin skin("");
    CSkinnedHostInstance host(skin.Path());
    CLoadAudioPluginAction* action = host.Open();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->LoadPluginFile(ORLO_TEST_VST_DIR "/editor.so"));
    host.Settle();
    DataModel::Objects::ICaptureParam* show =
        AppEngine::FindParamById(host.gui->GetSkinHost().GetSkinModel()->GetObjects(), "show", false);
    ASSERT_NE(show, nullptr);
    show->SetValue(1.0);
    host.Settle();
    PluginHost::CPluginEditorWindow* window = action->GetEditorWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->IsCreated());
    EXPECT_TRUE(window->IsVisible());

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        host.gui->Close();
        host.Settle();
        EXPECT_FALSE(window->IsCreated() && window->IsVisible());
        ASSERT_TRUE(host.gui->Open(host.top.GetNativeHandle()));
        host.Settle();
        EXPECT_EQ(action->GetEditorWindow(), window);
        EXPECT_TRUE(window->IsCreated());
        EXPECT_TRUE(window->IsVisible());
        EXPECT_EQ(show->GetValue(), 1.0);
    }
}

// The slot's menu is a modal loop on the host's GUI thread: a skin's timer popping it up held the
// thread, under the plug-in's lock, until someone dismissed it. The timer's requests are refused,
// said once in the skin's log; the user's click still opens it.
TEST(HostedSlotSkinRequests, ASkinsTimerOpensNoSlotMenuAndAClickDoes)
{
    const CChooseFirstClass dialogs;
    const CRecordedHostingActions recorded(0);
    const CSweptSkin skin("<TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='slot'/>");
    struct CWarnings final : Core::IMessageLog
    {
        void Log(int, const char* text, unsigned) override { texts.emplace_back(text); }
        std::vector<std::string> texts;
    } warnings;
    Core::IMessageLog* const previous = AppEngine::GUIActions::SetShellWarningLog(&warnings);
    CSkinnedHostInstance host(skin.Path());
    CLoadAudioPluginAction* action = host.Open();
    host.Settle();
    AppEngine::GUIActions::SetShellWarningLog(previous);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(warnings.texts,
              std::vector<std::string>{"load_plugin_action: the plug-in menu opens only on a click or key press; refused"});

    const auto click = [&] {
        auto* window = static_cast<Win32::HWND>(host.gui->GetNativeWindow());
        ASSERT_NE(window, nullptr);
        const Win32::LPARAM at = Win32::MAKELPARAM(30, 20);
        Win32::SendMessageW(window, Win32::WM_LBUTTONDOWN, Win32::MK_LBUTTON, at);
        Win32::SendMessageW(window, Win32::WM_LBUTTONUP, 0, at);
    };
    Win32::Testing::ScriptMenuChoice({});
    click();
    const std::vector<std::string> lines = Win32::Testing::GetLastMenuShown();
    const auto item = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line == "Track Undo" || line == "[x] Track Undo";
    });
    ASSERT_NE(item, lines.end());
    const bool tracking = action->IsTrackingUndo();
    Win32::Testing::ScriptMenuChoice({int(item - lines.begin())});
    click();
    EXPECT_NE(action->IsTrackingUndo(), tracking);
}

} // namespace
} // namespace Orlo::Audio::Plugin::Testing
