#include "audio/pluginhost/actions/plugin_slot_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appengine/actions/object_file_actions.h"
#include "appengine/skin/load_report.h"
#include "audio/pluginhost/builtin_plugin_property_value.h"
#include "audio/pluginhost/plugin_relocation.h"
#include "audio/pluginhost/vst2/vst_plugin_property_value.h"
#include "core/object_registry.h"
#include "core/scope_tree.h"
#include "core/xml_data_object.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/persistency_policy.h"
#include "gui/widget_adapter.h"
#include "system/clipboard.h"
#include "system/folder_access.h"
#include "system/object_clipboard.h"
#include "tests/audio/pluginhost/actions/action_test_support.h"
#include "tests/datamodel/event_counter.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/system/temp_folder.h"
#include "win32/color_dialog.h"
#include "win32/menu.h"
#include "win32/window_driver.h"

namespace Orlo::Test {

// A plug-in the registry makes again when a copied value is pasted; its first parameter travels
// in its state.
class CClipPlugin final : public TTestPlugin<CParamsProcessor>
{
public:
    static constexpr const char* kClassId = "{9B1F6E27-3C48-4D0A-8E5B-7A2C6D1F0E93}";

    CClipPlugin() : TTestPlugin("Clip", 6) {}
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteDouble("p0", processor.params.items[0]->GetValue());
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        double value = 0;
        if (!stream.ReadDouble("p0", &value))
            return false;
        processor.params[0].SetValue(value);
        return true;
    }
};

ORLO_REGISTER_FACTORY(CClipPlugin, Audio::Plugin::IAudioPlugin);

} // namespace Orlo::Test

namespace {

using namespace Orlo;
using namespace Orlo::Test;
using Audio::PluginHost::CLoadAudioPluginAction;
using Audio::PluginHost::CPluginParamsMapList;
using Audio::PluginHost::CSharedDirectoryMenus;

constexpr const char* kValueFormat =
    "_TarvoAudio_-[]-{1CB9A905-C305-400d-8779-1D74B17255AB}"; // the plug-in value's format
constexpr const char* kNameFormat = "_TarvoAudio_-[PluginName]-{A4DF3AE3-ED5B-4804-9290-FDBC9350A708}";

// A hosted value of a module that was not found (as a VST 2 or VST 3 value says it): found again
// only at one path.
class CMissingModuleValue final : public Audio::PluginHost::CAudioPluginPropertyValue,
                                  public Audio::PluginHost::IPluginModuleRelocation
{
public:
    CMissingModuleValue(const char* classId, std::string good, std::vector<std::string>* tried)
        : m_classId(classId), m_good(std::move(good)), m_tried(tried)
    {
    }
    CMissingModuleValue(const CMissingModuleValue& other)
        : CAudioPluginPropertyValue(other), m_classId(other.m_classId), m_good(other.m_good),
          m_tried(other.m_tried)
    {
    }

    bool RelocateModule(const char* path) override
    {
        m_tried->push_back(path);
        if (m_good != path)
            return false;
        SetHeldPlugin(new CParamsPlugin("Found", 2));
        return true;
    }
    void ReloadPlugin() override {}
    void* GetInterface(const char* id) override
    {
        return const_cast<void*>(static_cast<const CMissingModuleValue*>(this)->GetInterface(id));
    }
    const void* GetInterface(const char* id) const override
    {
        if (id && m_classId && std::strcmp(id, m_classId) == 0)
            return this;
        if (id && std::strcmp(id, IPluginModuleRelocation::kInterfaceId) == 0)
            return static_cast<const IPluginModuleRelocation*>(this);
        return CAudioPluginPropertyValue::GetInterface(id);
    }
    DataModel::Objects::IDynamicPropertyValue* Clone() const override
    {
        return new CMissingModuleValue(*this);
    }
    const char* GetTypeId() const override { return m_classId; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
    Core::CCharString GetPluginName() const override { return Core::CCharString("Echo"); }
    void ConnectPreferences(const Runtime::INamedObjectsFactory*) override {}
    void DisconnectPreferences() override {}

private:
    const char* m_classId;
    std::string m_good;
    std::vector<std::string>* m_tried;
};

class CErrorSink final : public AppEngine::IMessageBoxSink
{
public:
    void ShowErrorMessage(void*, const char* text, const char*) override { errors.emplace_back(text); }
    void ShowWarningMessage(void*, const char*, const char*) override {}
    void ShowInfoMessage(void*, const char*, const char*) override {}
    std::vector<std::string> errors;
};

// Two slots of one skin (plug-in properties 2 and 3 over one mapping table and three controls),
// with the menu over a real window of the off-screen backend, answered by script.
class PluginSlotCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_skin.Get(), nullptr);
        m_model.AddProperty("dsp.input_property3", m_plugin3);
        m_model.AddString("custom3", m_custom3);
        const char* channels[] = {"color.r", "color.g", "color.b"};
        for (int i = 0; i < 3; ++i) {
            m_color[i].GetEditableInfo() =
                CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5, channels[i]);
            m_color[i].SetValue(0.5);
            m_model.AddParam(channels[i], m_color[i]);
        }
        m_first = MakeAction("dsp.input_property2", "custom");
        m_second = MakeAction("dsp.input_property3", "custom3");
        System::GetSystemClipboard().Empty();
    }
    void TearDown() override
    {
        for (auto* action : {&m_first, &m_second})
            if (*action) {
                (*action)->Disconnect();
                action->reset();
            }
        m_model.invoker.RunPending();
    }
    std::unique_ptr<CLoadAudioPluginAction>
    MakeAction(const char* property, const char* custom,
               std::initializer_list<std::pair<const char*, const char*>> extra = {})
    {
        Containers::CNamedAttributes attributes =
            Attributes({{"plugin_property_id", property},
                        {"plugin_name_string_id", "name"},
                        {"plugin_custom_name_string_id", custom},
                        {"plugin_color_id", "color"},
                        {"plugin_bypass_param_id", "bypass"},
                        {"param_mapping_property_id", "map"},
                        {"mapping_parameters_ids", "slot0;slot1;slot2"}});
        for (const auto& [name, value] : extra)
            attributes.SetValue(name, value);
        auto action = std::make_unique<CLoadAudioPluginAction>(nullptr, nullptr, attributes);
        action->SetMessageBoxRunner([this](const char* text, const char*) { m_messages.push_back(text); });
        EXPECT_TRUE(action->Connect(m_model));
        return action;
    }
    // The menu of action, answered with path.
    std::vector<std::string> Show(CLoadAudioPluginAction& action, std::vector<int> path)
    {
        return ShowMenu(action, path);
    }
    // Chooses the top-level item of that text (false when the menu has none).
    bool Choose(CLoadAudioPluginAction& action, const char* text)
    {
        const std::vector<std::string> lines = Show(action, {});
        const auto found = std::find(lines.begin(), lines.end(), text);
        if (found == lines.end())
            return false;
        int position = 0;
        for (auto at = lines.begin(); at != found; ++at)
            position += at->rfind("  ", 0) == 0 ? 0 : 1;
        Show(action, {position});
        return true;
    }
    // Holds a plug-in the registry can make again in a slot's property.
    CClipPlugin* LoadClip(DataModel::Objects::CCaptureCustomProperty& property, double p0)
    {
        auto* plugin = new CClipPlugin;
        plugin->processor.params[0].SetValue(p0);
        property.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue(plugin, CClipPlugin::kClassId, 0));
        return plugin;
    }
    static CClipPlugin* Held(CLoadAudioPluginAction& action)
    {
        return dynamic_cast<CClipPlugin*>(action.GetPlugin());
    }

    CModel m_model;
    CSkinWindow m_skin{m_model};
    DataModel::Objects::CCaptureCustomProperty m_plugin3;
    CCaptureString m_custom3;
    CCaptureParam m_color[3];
    std::unique_ptr<CLoadAudioPluginAction> m_first, m_second;
    std::vector<std::string> m_messages;
};

TEST_F(PluginSlotCommands, TheMenuShowsTheSlotItemsAsTheSlotAndTheClipboardAllow)
{
    EXPECT_EQ(Show(*m_first, {}), (std::vector<std::string>{"Load VST...", "Load VST3...", "Paste (grey)",
                                                            "Paste with Map (grey)", "-", "[x] Track Undo"}));
    LoadClip(m_model.plugin, 0.25);
    const std::vector<std::string> loaded = {"Show Editor",
                                             "Bypass",
                                             "Presets > (grey)",
                                             "Cut",
                                             "Copy",
                                             "-",
                                             "Load VST...",
                                             "Load VST3...",
                                             "Paste (grey)",
                                             "Paste with Map (grey)",
                                             "Remove Plug-in",
                                             "-",
                                             "Params Map >",
                                             "Audio I/O...",
                                             "Oversampling >",
                                             "[x] Suspend On Silence",
                                             "-",
                                             "Rename...",
                                             "Select Color...",
                                             "[x] Track Undo"};
    EXPECT_EQ(Show(*m_first, {}), loaded);
    // A copy without mapped parameters offers "Paste" alone; with them "Paste with Map" too.
    m_first->CopyPlugin();
    std::vector<std::string> lines = Show(*m_second, {});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Paste"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Paste with Map (grey)"), lines.end());
    m_model.SetMapping({{{2, 1}}});
    m_first->CopyPlugin();
    lines = Show(*m_second, {});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Paste with Map"), lines.end());

    // Copy and paste off: the items that need them go ("Cut" stays: it needs only the slot).
    auto closed = MakeAction("dsp.input_property2", "custom", {{"enable_copy_paste", "false"}});
    lines = Show(*closed, {});
    for (const char* item : {"Copy", "Paste", "Paste with Map"})
        EXPECT_EQ(std::find(lines.begin(), lines.end(), item), lines.end()) << item;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Cut"), lines.end());
    closed->Disconnect();
    // Without the custom-name string or a colour channel, no "Rename..." and no "Select Color...".
    auto bare = std::make_unique<CLoadAudioPluginAction>(
        nullptr, nullptr,
        Attributes({{"plugin_property_id", "dsp.input_property2"}, {"plugin_color_id", "nothing"}}));
    bare->Connect(m_model);
    lines = Show(*bare, {});
    for (const char* item : {"Rename...", "Select Color..."})
        EXPECT_EQ(std::find(lines.begin(), lines.end(), item), lines.end()) << item;
    bare->RenamePlugin();
    bare->SelectPluginColor();
    bare->Disconnect();
}

TEST_F(PluginSlotCommands, CopyCutPasteAndPasteWithMapMoveAPluginBetweenSlots)
{
    LoadClip(m_model.plugin, 0.75);
    m_model.custom.SetValue("Lead");
    m_model.SetMapping({{{2, 1}}, {{2, 4}}, {}});
    // Nothing on the clipboard: pasting changes nothing.
    m_second->PastePluginWithMap();
    EXPECT_EQ(m_second->GetPlugin(), nullptr);
    EXPECT_TRUE(m_messages.empty());

    ASSERT_TRUE(Choose(*m_first, "Copy"));
    for (const char* format : {kValueFormat, kNameFormat, "_TarvoAudio_-[PluginParamsMap]-"})
        EXPECT_TRUE(System::GetSystemClipboard().IsFormatAvailable(format)) << format;

    // Into the second slot with its mapping: parameter 1 takes the free control, 4 finds none.
    Tests::CEventCounter begins(m_plugin3.GetBeginCaptureEvent());
    Tests::CEventCounter ends(m_plugin3.GetEndCaptureEvent());
    ASSERT_TRUE(Choose(*m_second, "Paste with Map"));
    CClipPlugin* pasted = Held(*m_second);
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(pasted, Held(*m_first)); // a new instance, made from the copied state
    EXPECT_EQ(pasted->processor.params[0].GetValue(), 0.75);
    EXPECT_STREQ(m_custom3.GetValue(), "Lead");
    EXPECT_STREQ(m_model.name.GetValue(), "Lead");
    // The pasted value is set outside a capture: no edit gesture of the property.
    EXPECT_EQ(begins.Count(), 0);
    EXPECT_EQ(ends.Count(), 0);
    EXPECT_EQ(Entries(m_model), (Entries_t{{{2, 1}}, {{2, 4}}, {{3, 1}}}));
    EXPECT_EQ(m_messages, (std::vector<std::string>{"Could not map all parameters: all controls are already "
                                                    "assigned."}));

    // Cut empties the first slot and its mapping; a plain paste brings the plug-in back without it.
    ASSERT_TRUE(Choose(*m_first, "Cut"));
    EXPECT_EQ(m_first->GetPlugin(), nullptr);
    EXPECT_STREQ(m_model.custom.GetValue(), "");
    EXPECT_EQ(Entries(m_model), (Entries_t{{}, {}, {{3, 1}}}));
    ASSERT_TRUE(Choose(*m_first, "Paste"));
    ASSERT_NE(Held(*m_first), nullptr);
    EXPECT_STREQ(m_model.custom.GetValue(), "Lead");
    EXPECT_EQ(Entries(m_model), (Entries_t{{}, {}, {{3, 1}}}));

    // Pasting again over a mapped slot clears that slot's pairs first, like any replacement.
    m_second->PastePlugin();
    EXPECT_EQ(Entries(m_model), (Entries_t{{}, {}, {}}));
    EXPECT_EQ(m_messages.size(), 1u);

    // A slot without a custom name copies none: the paste clears the name.
    m_custom3.SetValue("");
    m_second->CopyPlugin();
    m_model.custom.SetValue("Old");
    m_first->PastePlugin();
    EXPECT_STREQ(m_model.custom.GetValue(), "");
}

// A listener of the slot's name disconnects the action as a paste writes the name: the paste
// stops there and leaves the property as it was.
TEST_F(PluginSlotCommands, APasteStopsWhenAListenerDisconnectsTheAction)
{
    LoadClip(m_model.plugin, 0.75);
    m_model.custom.SetValue("Lead");
    m_first->CopyPlugin();
    Core::TFunctorCommand disconnect([&] { m_second->Disconnect(); });
    m_custom3.GetValueChangedEvent()->Connect(&disconnect);
    m_second->PastePlugin();
    m_custom3.GetValueChangedEvent()->Disconnect(&disconnect);
    EXPECT_EQ(m_second->GetPlugin(), nullptr);
    EXPECT_EQ(m_plugin3.GetValue().GetInterface(
                  Runtime::TInterfaceTraits<Audio::PluginHost::IAudioPluginPropertyValue>::kInterfaceId),
              nullptr);
}

TEST_F(PluginSlotCommands, CutKeepsTheSlotWhenNothingReachedTheClipboard)
{
    // A value without a class id cannot be made again from the clipboard: it is not copied.
    std::vector<std::string> tried;
    CMissingModuleValue value(nullptr, "", &tried);
    m_model.plugin.SetValue(value);
    System::GetSystemClipboard().SetData("x", 1, "text");
    m_first->CutPlugin();
    EXPECT_TRUE(m_model.plugin.GetValue().GetInterface(
        Runtime::TInterfaceTraits<Audio::PluginHost::IAudioPluginPropertyValue>::kInterfaceId));
    EXPECT_TRUE(System::GetSystemClipboard().IsFormatAvailable("text"));
}

// What another program may leave under our formats.
TEST_F(PluginSlotCommands, PastedDataIsReadBoundedAndChecked)
{
    LoadClip(m_model.plugin, 0.5);
    m_model.custom.SetValue("Lead");
    m_first->CopyPlugin();
    System::IClipboard& clipboard = System::GetSystemClipboard();
    const std::unique_ptr<Core::IConstBuffer> good(clipboard.GetData(kValueFormat));
    ASSERT_NE(good, nullptr);
    const std::string valid(static_cast<const char*>(good->GetBuffer()), good->GetSize());

    struct Case
    {
        const char* name;
        std::string value; // the plug-in value's format
        std::string text;  // "PluginName", empty: absent
        size_t limit;      // the largest read, 0: the default
        bool pasted;
        const char* custom; // afterwards
    };
    std::string unknownClass = valid;
    unknownClass.replace(unknownClass.find(Audio::PluginHost::CBuiltInPluginPropertyValue::kClassId),
                         std::strlen(Audio::PluginHost::CBuiltInPluginPropertyValue::kClassId),
                         "{00000000-0000-0000-0000-000000000000}");
    const Case cases[] = {
        {"not XML, no NUL", std::string("\x01\x02<garbage"), "", 0, false, "Old"},
        {"an unknown class", unknownClass, "", 0, false, "Old"},
        {"larger than a read", valid, std::string("Hall"), 64, false, "Old"},
        {"a name without its NUL", valid, std::string("Hall"), 0, true, "Hall"},
        {"a name cut by a NUL", valid, std::string("Ha\0ll", 5), 0, true, "Ha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_custom3.SetValue("Old");
        m_plugin3.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
        clipboard.Empty();
        clipboard.SetData(c.value.data(), int(c.value.size()), kValueFormat);
        if (!c.text.empty())
            clipboard.SetData(c.text.data(), int(c.text.size()), kNameFormat);
        if (c.limit)
            Serialization::CXmlDataObject::SetMaxLoadSize(c.limit);
        const bool offered = m_second->CanPastePlugin(false);
        m_second->PastePlugin();
        Serialization::CXmlDataObject::SetMaxLoadSize(Serialization::CXmlDataObject::kDefaultMaxLoadSize);
        EXPECT_EQ(offered, c.pasted);
        EXPECT_EQ(Held(*m_second) != nullptr, c.pasted);
        EXPECT_STREQ(m_custom3.GetValue(), c.custom);
    }

    // Mapping lists: a count beyond the cap maps nothing; indexes the plug-in lacks (or -1, which
    // would clear the slot) are skipped.
    m_model.SetMapping({{{3, 2}}, {}, {}});
    struct ListCase
    {
        const char* name;
        std::vector<int32_t> items;
        Entries_t after;
    };
    const ListCase lists[] = {
        {"too many", std::vector<int32_t>(70000, 0), {{}, {}, {}}},
        {"-1 and 99", {-1, 99, 5}, {{{3, 5}}, {}, {}}},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.name);
        clipboard.Empty();
        clipboard.SetData(valid.data(), int(valid.size()), kValueFormat);
        CPluginParamsMapList list;
        list.items = c.items;
        Serialization::CObjectClipboard(clipboard).Copy(list, nullptr, CPluginParamsMapList::kItemName);
        m_second->PastePluginWithMap();
        EXPECT_NE(Held(*m_second), nullptr);
        EXPECT_EQ(Entries(m_model), c.after);
    }
}

TEST_F(PluginSlotCommands, APastedModulePathIsCheckedBeforeAnythingLoads)
{
    const std::string missing = (std::filesystem::temp_directory_path() / "no-such-plugin-h1.so").string();
    for (const std::string& path : {std::string("../plugins/Evil.so"), std::string("/etc/passwd"), missing}) {
        SCOPED_TRACE(path);
        Audio::VSTHost::CVSTPluginPropertyValue value;
        value.SetPlugin(nullptr, path.c_str(), 0x45636872);
        System::GetSystemClipboard().Empty();
        Serialization::CObjectClipboard(System::GetSystemClipboard())
            .CopyTyped(value,
                       Runtime::TInterfaceTraits<Audio::PluginHost::IAudioPluginPropertyValue>::kInterfaceId,
                       nullptr);
        // Without a kept state, as another program may write it: the rest of the value loads.
        System::IClipboard& clipboard = System::GetSystemClipboard();
        const std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData(kValueFormat));
        ASSERT_NE(data, nullptr);
        std::string text(static_cast<const char*>(data->GetBuffer()), data->GetSize());
        text.replace(text.find("savedState=\"1\""), 14, "savedState=\"0\"");
        clipboard.SetData(text.data(), int(text.size()), kValueFormat);
        m_first->PastePlugin();
        EXPECT_EQ(m_first->GetPlugin(), nullptr);
        EXPECT_NE(m_model.plugin.GetValue().GetInterface(CLoadAudioPluginAction::kVST2ValueClassId), nullptr);
        EXPECT_STREQ(m_model.name.GetValue(), "Plug-In Missing!");
        // Reported as a load that found no module.
        ASSERT_FALSE(m_messages.empty());
        EXPECT_EQ(m_messages.back().rfind("Could not load the following plug-in:\n", 0), 0u);
        EXPECT_NE(m_messages.back().find("VST plug-in is properly installed"), std::string::npos);
        m_messages.clear();
    }
    // The missing plug-in offers to be found again.
    const std::vector<std::string> lines = Show(*m_first, {});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Relocate..."), lines.end());
}

TEST_F(PluginSlotCommands, RelocationAsksAgainUntilTheModuleHoldsThePlugin)
{
    struct Case
    {
        const char* classId;
        const char* pattern;
        const char* description;
        std::string right;  // chosen second
        const char* module; // what the value is asked to take
    };
    const Case cases[] = {
        {CLoadAudioPluginAction::kVST2ValueClassId, "*.so", "VST Plug-In (64-bit)", "/opt/vst/Echo.so",
         "/opt/vst/Echo.so"},
        {CLoadAudioPluginAction::kVST3ValueClassId, "*.vst3", "VST3 Plug-In (64-bit)",
         "/opt/vst3/Echo.vst3/Contents/x86_64-linux/Echo.so", "/opt/vst3/Echo.vst3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> tried;
        m_model.plugin.SetValue(CMissingModuleValue(c.classId, c.module, &tried));
        m_model.custom.SetValue("Mine");
        m_model.SetMapping({{{2, 0}}});
        m_messages.clear();
        std::vector<std::string> answers = {"/opt/vst/Other.so", c.right};
        std::vector<std::string> asked;
        m_first->SetFileChooser(
            [&](const char* title, const char*, const char* description, const char* pattern) {
                asked.push_back(std::string(title) + "|" + description + "|" + pattern);
                std::string answer = answers.empty() ? "" : answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
                return answer;
            });
        // Cancelling the first dialog changes nothing.
        answers.insert(answers.begin(), "");
        ASSERT_TRUE(Choose(*m_first, "Relocate..."));
        EXPECT_TRUE(tried.empty());
        ASSERT_TRUE(Choose(*m_first, "Relocate..."));
        EXPECT_EQ(tried, (std::vector<std::string>{"/opt/vst/Other.so", c.module}));
        EXPECT_EQ(asked.back(), std::string("Locate Echo (64-bit)|") + c.description + "|" + c.pattern);
        EXPECT_EQ(m_messages,
                  (std::vector<std::string>{"Could not reload \"Echo (64-bit)\" from this file.\n\n"
                                            "Please select a compatible plug-in."}));
        ASSERT_NE(m_first->GetPlugin(), nullptr);
        // A relocation leaves the slot's name and mapping alone.
        EXPECT_STREQ(m_model.custom.GetValue(), "Mine");
        EXPECT_EQ(Entries(m_model), (Entries_t{{{2, 0}}}));
    }
}

TEST_F(PluginSlotCommands, RenameOpensItsBoxWhereTheMenuWas)
{
    LoadClip(m_model.plugin, 0.5);
    Win32::Testing::InjectPointerMove(140, 90);
    Win32::POINT placed{-1, -1};
    // Once the box runs its loop: note where it is, type a name and confirm.
    std::function<void()> typeName;
    GUI::CWidgetBase* owner = GUI::GetWidgetForWindow(m_skin.Get());
    int tries = 0;
    typeName = [&] {
        auto box = m_first->GetSlotObjects().renameBox;
        if ((!box || !box->dialog.IsCreated()) && ++tries < 100) {
            owner->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction(typeName), true);
            return;
        }
        Win32::RECT r{};
        Win32::GetWindowRect(box->dialog.GetNativeHandle(), &r);
        placed = {r.left, r.top};
        for (uint32_t key : {uint32_t('d'), uint32_t('u'), uint32_t('b'), 0xff0du}) {
            Win32::Testing::InjectKey(key, true);
            Win32::Testing::InjectKey(key, false);
        }
    };
    owner->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction(typeName), true);
    ASSERT_TRUE(Choose(*m_first, "Rename..."));
    EXPECT_EQ(placed.x, 140);
    EXPECT_EQ(placed.y, 90);
    EXPECT_STREQ(m_model.custom.GetValue(), "dub");
    EXPECT_STREQ(m_model.name.GetValue(), "dub");
    EXPECT_FALSE(m_model.custom.IsCaptured());
    // The box is kept until the next rename or the Disconnect.
    EXPECT_NE(m_first->GetSlotObjects().renameBox, nullptr);
    m_first->Disconnect();
    EXPECT_EQ(m_first->GetSlotObjects().renameBox, nullptr);
}

// The slot disconnects while Rename runs its box's loop (the skin unloading under it) and its name
// string goes: the box, kept by the loop until it ends, wrote through a binding that let go.
TEST_F(PluginSlotCommands, ARenameBoxLetsGoOfTheNameWhenTheSlotDisconnects)
{
    auto name = std::make_unique<CCaptureString>("Mine");
    m_model.AddString("custom4", *name);
    m_first->Disconnect();
    m_first = MakeAction("dsp.input_property2", "custom4");
    LoadClip(m_model.plugin, 0.5);
    GUI::CWidgetBase* owner = GUI::GetWidgetForWindow(m_skin.Get());
    std::function<void()> unload;
    int tries = 0;
    bool unloaded = false;
    unload = [&] {
        auto box = m_first->GetSlotObjects().renameBox;
        if ((!box || !box->dialog.IsCreated()) && ++tries < 100) {
            owner->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction(unload), true);
            return;
        }
        Win32::Testing::InjectKey('x', true);
        Win32::Testing::InjectKey('x', false);
        GUI::TestHelpers::Pump();
        EXPECT_STREQ(name->GetValue(), "x");
        m_first->Disconnect();
        name.reset();
        unloaded = true;
    };
    owner->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction(unload), true);
    ASSERT_TRUE(Choose(*m_first, "Rename..."));
    EXPECT_TRUE(unloaded);
    EXPECT_EQ(m_first->GetSlotObjects().renameBox, nullptr);
}

// The slot's scope stops while Rename runs its box (an item retired from a timer): the box ends as
// cancelled, what is typed after goes nowhere, and a Rename while stopped opens nothing. Resumed,
// Rename opens its box again.
TEST_F(PluginSlotCommands, AStoppedScopeEndsTheRenameBoxAsCancelled)
{
    Core::CScope scope;
    m_first->Disconnect();
    {
        const Core::CBuildingScope building(&scope);
        m_first = MakeAction("dsp.input_property2", "custom");
    }
    LoadClip(m_model.plugin, 0.5);
    m_model.custom.SetValue("Mine");
    GUI::CWidgetBase* owner = GUI::GetWidgetForWindow(m_skin.Get());
    std::function<void()> retire;
    int tries = 0;
    bool retired = false;
    retire = [&] {
        auto box = m_first->GetSlotObjects().renameBox;
        if ((!box || !box->dialog.IsCreated()) && ++tries < 100) {
            owner->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction(retire), true);
            return;
        }
        scope.Suspend();
        retired = true;
        EXPECT_EQ(m_first->GetSlotObjects().renameBox, nullptr);
        EXPECT_FALSE(m_model.custom.IsCaptured());
        Win32::Testing::InjectKey('x', true);
        Win32::Testing::InjectKey('x', false);
        GUI::TestHelpers::Pump();
    };
    owner->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction(retire), true);
    ASSERT_TRUE(Choose(*m_first, "Rename..."));
    EXPECT_TRUE(retired);
    EXPECT_STREQ(m_model.custom.GetValue(), "Mine");
    EXPECT_EQ(m_first->GetSlotObjects().renameBox, nullptr);

    m_first->RenamePlugin(); // stopped: nothing opens (a loop would wait here)
    EXPECT_EQ(m_first->GetSlotObjects().renameBox, nullptr);
    scope.Resume();
    // The control: running again, Rename opens its box (closed at once here).
    tries = 0;
    bool opened = false;
    std::function<void()> close = [&] {
        auto box = m_first->GetSlotObjects().renameBox;
        if ((!box || !box->dialog.IsCreated()) && ++tries < 100) {
            owner->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction(close), true);
            return;
        }
        opened = box && box->dialog.IsCreated();
        Win32::Testing::InjectKey(0xff0du, true);
        Win32::Testing::InjectKey(0xff0du, false);
    };
    owner->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction(close), true);
    ASSERT_TRUE(Choose(*m_first, "Rename..."));
    EXPECT_TRUE(opened);
    EXPECT_STREQ(m_model.custom.GetValue(), "Mine");
}

TEST_F(PluginSlotCommands, TheColourIsWrittenLiveAndComesBackOnCancel)
{
    LoadClip(m_model.plugin, 0.5);
    Tests::CEventCounter begins(m_color[0].GetBeginCaptureEvent());
    Tests::CEventCounter ends(m_color[0].GetEndCaptureEvent());
    struct Case
    {
        std::vector<Win32::COLORREF> picked;
        bool ok;
        double red, green, blue;
    };
    // COLORREF is 0x00bbggrr.
    const Case cases[] = {
        {{0x000000ff, 0x00ff0000}, true, 0.0, 0.0, 1.0},
        {{0x0000ff00}, false, 0.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        Win32::Testing::ScriptColorDialog(c.picked, c.ok);
        ASSERT_TRUE(Choose(*m_first, "Select Color..."));
        EXPECT_EQ(m_color[0].GetValue(), c.red);
        EXPECT_EQ(m_color[1].GetValue(), c.green);
        EXPECT_FLOAT_EQ(float(m_color[2].GetValue()), float(c.blue));
        EXPECT_EQ(begins.Take(), 1); // one gesture around the dialog
        EXPECT_EQ(ends.Take(), 1);
        EXPECT_FALSE(m_color[0].IsCaptured());
    }
}

// A listener of the first colour's gesture disconnects the action as the dialog begins: no dialog
// opens, the colour stays, and no gesture is left open.
TEST_F(PluginSlotCommands, DisconnectedAsTheColourGesturesBeginOpensNoDialog)
{
    LoadClip(m_model.plugin, 0.5);
    const double before[3] = {m_color[0].GetValue(), m_color[1].GetValue(), m_color[2].GetValue()};
    Core::TFunctorCommand disconnect([&] { m_first->Disconnect(); });
    m_color[0].GetBeginCaptureEvent()->Connect(&disconnect);
    Win32::Testing::ScriptColorDialog({0x00ffffff}, true);
    Choose(*m_first, "Select Color...");
    m_color[0].GetBeginCaptureEvent()->Disconnect(&disconnect);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m_color[i].GetValue(), before[i], 1.0 / 255) << i; // restored as a byte
        EXPECT_FALSE(m_color[i].IsCaptured()) << i;
    }
    // Connected again, the dialog opens as before (and takes its script).
    m_first->Connect(m_model);
    ASSERT_TRUE(Choose(*m_first, "Select Color..."));
    EXPECT_EQ(m_color[1].GetValue(), 1.0);
}

TEST_F(PluginSlotCommands, HostAudioInitInfoTakesTheHostParametersTruncated)
{
    CCaptureParam block, inputs, busses;
    for (CCaptureParam* p : {&block, &inputs, &busses})
        p->GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeContinuous, -1e300, 1e300, 0, "n");
    block.SetValue(512.9);
    inputs.SetValue(1e12); // beyond any count: the default
    busses.SetValue(2.5);
    m_model.AddParam("dsp.max_block_size", block);
    m_model.AddParam("dsp.connected_inputs_count", inputs);
    m_model.AddParam("dsp.input_busses_count", busses);
    m_first->Connect(m_model);
    const Audio::DSP::AudioInitInfo info = m_first->GetHostAudioInitInfo();
    EXPECT_EQ(info.sampleRate, 48000.0);
    EXPECT_EQ(info.maxBlockSize, 512);
    EXPECT_EQ(info.connectedInputsCount, -1);
    EXPECT_EQ(info.connectedOutputsCount, -1);
    EXPECT_EQ(info.inputBussesCount, 2);
    EXPECT_EQ(info.outputBussesCount, 0);
}

TEST_F(PluginSlotCommands, LoadSaveConfigurationsShareTheirDirectoryMenu)
{
    const CTempFolder temp;
    const std::filesystem::path folder = temp.Path();
    CErrorSink sink;
    AppEngine::SetMessageBoxSink(&sink);

    // The property as a skin model makes it (with its serializers), a state of the slot saved
    // into the folder, and a file that is no state.
    DataModel::CDynamicObjectBuilder builder(&DataModel::CDataModelPersistencyPolicy::GetDefault());
    m_model.objects["dsp.input_property2"].reset(builder.BuildCaptureCustomProperty(&m_model.plugin, 0));
    LoadClip(m_model.plugin, 0.25);
    ASSERT_TRUE(AppEngine::GUIActions::SaveObjectToFile(*m_model.objects["dsp.input_property2"],
                                                        (folder / "Clip.xml").c_str(), "", "", false));
    {
        std::FILE* bad = std::fopen((folder / "Bad.xml").c_str(), "w");
        std::fputs("no state", bad);
        std::fclose(bad);
    }

    const size_t before = CSharedDirectoryMenus::GetCount();
    Audio::PluginHost::CLoadAudioPluginActionFactory factory(nullptr, nullptr);
    const auto make = [&](const char* directories) {
        Containers::CNamedAttributes attributes = Attributes({{"plugin_property_id", "dsp.input_property2"},
                                                              {"plugin_bypass_param_id", "bypass"},
                                                              {"param_mapping_property_id", "map"},
                                                              {"mapping_parameters_ids", "slot0;slot1;slot2"},
                                                              {"load_save_object_id", "dsp.input_property2"},
                                                              {"load_save_directories", directories},
                                                              {"load_save_file_types", "*.xml"}});
        return std::unique_ptr<CLoadAudioPluginAction>(
            dynamic_cast<CLoadAudioPluginAction*>(factory.CreateAction(attributes)));
    };
    auto first = make(folder.c_str());
    auto second = make(folder.c_str());
    auto other = make("/nonexistent-h1");
    // Taken when connected, with the limits of the skin connected to.
    EXPECT_EQ(CSharedDirectoryMenus::GetCount(), before);
    for (auto* action : {&first, &second, &other})
        ASSERT_TRUE((*action)->Connect(m_model));
    EXPECT_EQ(CSharedDirectoryMenus::GetCount(), before + 2);
    EXPECT_EQ(first->GetSlotObjects().menu.get(), second->GetSlotObjects().menu.get());

    std::vector<std::string> lines = Show(*first, {});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Save As..."), lines.end());
    // Choosing the saved state loads it back into the slot, unbypassed, without this slot's pairs.
    m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    m_model.bypass.SetValue(1.0);
    m_model.SetMapping({{{2, 3}}});
    lines = Show(*first, {});
    const auto selectLine = std::find(lines.begin(), lines.end(), "Select >");
    ASSERT_NE(selectLine, lines.end());
    const int select = int(selectLine - lines.begin());
    lines = Show(*first, {select, 99});
    // The sub-menu's lines follow the top level's; its files are named without extension.
    const auto at = [&](const char* item) {
        const auto first = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.rfind("  ", 0) == 0; });
        const auto found = std::find(first, lines.end(), item);
        return found == lines.end() ? -1 : int(found - first);
    };
    const int clipAt = at("  Clip"), badAt = at("  Bad");
    ASSERT_GE(clipAt, 0);
    ASSERT_GE(badAt, 0);
    Show(*first, {select, clipAt});
    ASSERT_NE(Held(*first), nullptr);
    EXPECT_EQ(Held(*first)->processor.params[0].GetValue(), 0.25);
    EXPECT_EQ(m_model.bypass.GetValue(), 0.0);
    EXPECT_EQ(Entries(m_model), (Entries_t{{}}));
    // Then the editor is asked for, as after any load (this plug-in has none to put in it).
    EXPECT_NE(first->GetEditorWindow(), nullptr);
    // The shared menu marks no file: the one chosen last need not be what the slot holds now, and
    // another slot showing the same menu never chose it.
    lines = Show(*first, {});
    lines = Show(*first, {int(std::find(lines.begin(), lines.end(), "Select >") - lines.begin()), 99});
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "  [x] Clip"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  Clip"), lines.end());
    // A file that is no state is reported, and the slot keeps its plug-in.
    lines = Show(*first, {});
    Show(*first, {int(std::find(lines.begin(), lines.end(), "Select >") - lines.begin()), badAt});
    EXPECT_EQ(sink.errors, (std::vector<std::string>{"Could not load data from file."}));
    EXPECT_NE(first->GetPlugin(), nullptr);
    AppEngine::SetMessageBoxSink(nullptr);

    // The shared menu lives while one action uses it.
    first->Disconnect();
    first.reset();
    EXPECT_EQ(CSharedDirectoryMenus::GetCount(), before + 2);
    second->Disconnect();
    EXPECT_EQ(CSharedDirectoryMenus::GetCount(), before + 1);
    second.reset();
    other.reset();
    EXPECT_EQ(CSharedDirectoryMenus::GetCount(), before);
}

// The "Select" menu lists what the skin's own gate lets it read, as the skin's FILE_SELECT_MENU
// does, counted in its share: a slot naming /etc lists nothing of it, one naming the skin's folder
// lists its files. The host's own view (no gate) lists /etc, and its menu is never the skin's:
// a menu shared between skins would list for one what only the other's gate allows.
TEST_F(PluginSlotCommands, TheSelectMenuListsOnlyWhatTheSkinsGateLetsItRead)
{
    const CTempFolder skinFolder;
    skinFolder.MakeFile("Clip.xml", "<x/>");
    System::CFileGate gate;
    gate.SetSkinFolder(skinFolder.Path().c_str());
    CModel host;
    Audio::PluginHost::CLoadAudioPluginActionFactory factory(nullptr, nullptr);
    const auto make = [&](const std::string& directories, CModel& model) {
        std::unique_ptr<CLoadAudioPluginAction> action(dynamic_cast<CLoadAudioPluginAction*>(
            factory.CreateAction(Attributes({{"plugin_property_id", "dsp.input_property2"},
                                             {"load_save_object_id", "dsp.input_property2"},
                                             {"load_save_directories", directories.c_str()}}))));
        EXPECT_TRUE(action->Connect(model));
        return action;
    };
    // What the menu lists once shown (the menu scans as it is built).
    const auto listed = [](CLoadAudioPluginAction& action) {
        ShowMenu(action, {});
        return action.GetSlotObjects().menu->builder.GetItemCount();
    };
    m_model.gate = &gate;
    auto hostEtc = make("/etc", host);
    EXPECT_GT(listed(*hostEtc), 0);
    testing::internal::CaptureStderr();
    auto etc = make("/etc", m_model);
    auto own = make(skinFolder.Path(), m_model);
    EXPECT_NE(etc->GetSlotObjects().menu.get(), hostEtc->GetSlotObjects().menu.get());
    EXPECT_EQ(listed(*etc), 0);
    EXPECT_EQ(listed(*own), 1);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("'/etc' lies outside the folders the skin may read"), std::string::npos) << told;
    // A skin whose share has no room for an entry lists none.
    m_model.share = std::make_shared<Core::CMemoryShare>(16);
    auto cramped = make(skinFolder.Path(), m_model);
    EXPECT_NE(cramped->GetSlotObjects().menu.get(), own->GetSlotObjects().menu.get());
    EXPECT_EQ(listed(*cramped), 0);
    for (auto* action : {&hostEtc, &etc, &own, &cramped})
        (*action)->Disconnect();
    m_model.gate = nullptr;
    m_model.share.reset();
}

} // namespace

namespace {

// Skins are made and destroyed on more than one thread (editor windows, worker models): the
// registry's map and counts hold whatever order the threads take.
TEST(SharedDirectoryMenus, ThreadsSharingAConfigurationLeaveNoEntryBehind)
{
    const size_t before = CSharedDirectoryMenus::GetCount();
    Containers::CNamedAttributes configuration = Attributes({{"directories", "/nonexistent-h1-a"}});
    const std::string key = AppEngine::CDirectoryMenuBuilder::MakeCacheKey(configuration);
    const auto limits = AppEngine::SDirectoryMenuLimits::Host();
    auto held = CSharedDirectoryMenus::Acquire(key, configuration, limits);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto entry = CSharedDirectoryMenus::Acquire(key, configuration, limits);
                EXPECT_EQ(entry.get(), held.get());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(CSharedDirectoryMenus::GetCount(), before + 1);
    held.reset();
    EXPECT_EQ(CSharedDirectoryMenus::GetCount(), before);
    // Made again after its last holder let go, from threads racing for it: one each time.
    for (int i = 0; i < 50; ++i) {
        std::shared_ptr<CSharedDirectoryMenus::SEntry> entries[2];
        std::thread racing([&] { entries[0] = CSharedDirectoryMenus::Acquire(key, configuration, limits); });
        entries[1] = CSharedDirectoryMenus::Acquire(key, configuration, limits);
        racing.join();
        EXPECT_EQ(entries[0], entries[1]);
    }
    EXPECT_EQ(CSharedDirectoryMenus::GetCount(), before);
}

} // namespace
