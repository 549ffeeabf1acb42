/*
 * Builds the popup menu of a plug-in slot from the slot's present state and carries out the
 * commands behind its items. Commands that change the hosted value prepare a clone or a new value
 * and pass it through a property edit, mostly by way of ReplaceValue; bypass acts on the running
 * processor directly. Mapping commands work on the mapping table instead. Menus, windows and
 * parameter events can run other code that drops the plug-in, so the commands concerned hold it
 * for the duration and check afterwards that the slot still has the same one.
 */
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "appengine/actions/object_actions_support.h"
#include "audio/pluginhost/actions/held_plugin.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/actions/plugin_menu_items.h"
#include "audio/pluginhost/gui/audio_io_window.h"
#include "audio/pluginhost/module_loading.h"
#include "audio/pluginhost/plugin_property_value.h"
#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/type_info.h"
#include "core/work_clock.h"
#include "datamodel/actions.h"
#include "datamodel/custom_property_files.h"
#include "datamodel/object_metadata.h"
#include "gui/file_dialogs.h"
#include "gui/gui_objects.h"
#include "gui/gui_utilities.h"
#include "gui/menus.h"
#include "system/shell.h"
#include "win32/message_box.h"

// The plug-in menu of the load-plug-in action and the commands behind its items.
namespace Orlo::Audio::PluginHost {

namespace {

constexpr int kMaxMenuParams = kMaxMenuListItems;
constexpr int kPageSize = kMenuPageSize;

} // namespace

// Adds an item to the current page, starting a new page when there is none or it is full. The
// caller starts with a null group and passes the same variable each time: seven items at a page
// size of 3 give pages of 3, 3 and 1. A page is named after its first item. The returned index
// counts within the page, or within the menu itself when paging is off.
int CLoadAudioPluginAction::AddPagedMenuItem(GUI::IMenu& menu, DataModel::Objects::IConstAction* item,
                                             bool owned, GUI::IMenu*& group, int pageSize)
{
    if (pageSize <= 0)
        return menu.AddItem(item, owned, nullptr);
    if (!group || group->GetItemCount() >= pageSize) {
        const std::string name = std::string(item->GetInfo() ? item->GetInfo()->GetName() : "") + " ...";
        group = new GUI::CMenu(name.c_str());
        menu.AddSubMenu(group, true);
    }
    return group->AddItem(item, owned, nullptr);
}

// Goes through the read-only property, so it also answers for a slot that may not be changed. A
// value of another kind gives null.
const IAudioPluginPropertyValue* CLoadAudioPluginAction::GetHostedValue() const
{
    return m_constPluginProperty ? AsHosted(&m_constPluginProperty->GetValue()) : nullptr;
}

void CLoadAudioPluginAction::ShowPluginMenu()
{
    // The sample rate is needed further down, where the oversampling items show the resulting
    // rates.
    if (!m_constPluginProperty || !m_sampleRate)
        return;
    const IAudioPluginPropertyValue* value = GetHostedValue();
    // A slot can have a hosted value without a running instance. It is then assigned but not
    // loaded: the first item reads "More Info", and Bypass is listed but disabled.
    const bool assigned = value != nullptr;
    Plugin::IAudioPlugin* plugin = GetPlugin();
    const bool loaded = assigned && plugin;
    const bool writable = m_pluginProperty != nullptr;

    auto menu = std::make_unique<GUI::CPopupMenu>();
    if (assigned && writable)
        AddItem(*menu, !loaded ? "More Info" : IsEditorVisible() ? "Hide Editor" : "Show Editor",
                [this] { ToggleEditor(); });
    // Kept because the check mark is set only later; -1 means that the item was not added.
    int bypassItem = -1;
    AddSlotMenuItems(*menu, kSlotItemsRelocate, loaded, writable);
    if (assigned && writable)
        bypassItem = AddItem(
            *menu, "Bypass", [this] { ToggleBypass(); }, loaded);
    if (loaded)
        AddPresetsMenu(*menu, *plugin);
    AddSlotMenuItems(*menu, kSlotItemsCopy, loaded, writable);
    if (loaded && m_showEditorParam)
        AddItem(*menu, "Center Editor", [this] { CenterEditor(); });
    if (writable && assigned)
        menu->AddSeparator();
    AddSlotMenuItems(*menu, kSlotItemsFiles, loaded, writable);
    if (writable) {
        AddItem(*menu, "Load VST...", [this] { LoadVSTPlugin(); });
        AddItem(*menu, "Load VST3...", [this] { LoadVST3Plugin(); });
    }
    AddSlotMenuItems(*menu, kSlotItemsPaste, loaded, writable);
    if (writable && assigned)
        AddItem(*menu, "Remove Plug-in", [this] { RemovePlugin(); });
    menu->AddSeparator();

    // Without a mapping index the slot's pairs could not be told from those of other slots sharing
    // the table.
    if (loaded && m_mappingProperty && m_config.pluginMappingIndex != -1)
        AddParamsMapMenu(*menu, *plugin);
    if (loaded)
        AddMIDIMenus(*menu);
    if (loaded && writable) {
        AddItem(*menu, "Audio I/O...", [this] { EditAudioIO(); });
        auto* oversampling = new GUI::CMenu("Oversampling");
        const double rate = m_sampleRate->GetValue(), ratio = value->GetOversamplingRatio();
        const int quality = value->GetOversamplingQuality();
        const char* format[] = {"None (%.0f Hz)", "2x (%.0f Hz)", "4x (%.0f Hz)", "8x (%.0f Hz)",
                                "16x (%.0f Hz)"};
        // The ratios are 1, 2, 4, 8 and 16; at 48000 Hz the third item reads "4x (192000 Hz)".
        // These powers of two are exact as doubles, so comparing with == works. A value with some
        // other ratio checks none of the five, though the submenu itself is still checked.
        for (int i = 0; i < 5; ++i) {
            const double r = double(1 << i);
            char text[64];
            std::snprintf(text, sizeof text, format[i], rate * r);
            AddItem(
                *oversampling, text, [this, r] { SetOversamplingRatio(r); }, true, ratio == r);
        }
        oversampling->AddSeparator();
        const char* qualities[] = {"Fast Oversampling", "Normal Quality", "Best Quality"};
        for (int q = 0; q < 3; ++q)
            AddItem(
                *oversampling, qualities[q], [this, q] { SetOversamplingQuality(q); }, true, quality == q);
        const int index = menu->AddSubMenu(oversampling, true);
        menu->SetItemChecked(index, ratio != 1.0);
        // The options are an extra interface of the value, and the item appears only where it is
        // offered. The flag is stored the other way round: an infinite tail means no suspending,
        // hence the negation.
        if (const auto* options = static_cast<const Plugin::IAudioProcessingOptions*>(
                m_constPluginProperty->GetValue().GetInterface(
                    Plugin::IAudioProcessingOptions::kInterfaceId)))
            AddItem(
                *menu, "Suspend On Silence", [this] { ToggleSuspendOnSilence(); }, true,
                !options->GetInfiniteTail());
    }
    if (loaded)
        menu->AddSeparator();
    if (bypassItem >= 0 && loaded && plugin->GetAudioProcessor()->IsBypassed())
        menu->SetItemChecked(bypassItem, true);
    AddSlotMenuItems(*menu, kSlotItemsName, loaded, writable);
    AddItem(
        *menu, "Track Undo", [this] { ToggleTrackUndo(); }, true, m_trackUndo.load());
    if (loaded && writable && IsEditorAutoScaleOffered())
        if (const auto* scaling = static_cast<const IPluginEditorScaling*>(
                m_pluginProperty->GetValue().GetInterface(IPluginEditorScaling::kInterfaceId))) {
            menu->AddSeparator();
            AddItem(
                *menu, "Auto Scale Plugin Window", [this] { ToggleAutoScaleEditor(); }, true,
                scaling->GetAutoScaleEditor());
        }
    // A null action stands for a separator. The list of check parameters runs parallel by index
    // and may be shorter; an action without one gets no check mark.
    for (size_t i = 0; i < m_extraActions.size(); ++i) {
        if (!m_extraActions[i]) {
            menu->AddSeparator();
            continue;
        }
        const int index = menu->AddItem(m_extraActions[i], false, nullptr);
        Runtime::IConstCaptureParamObject* check = i < m_extraChecks.size() ? m_extraChecks[i] : nullptr;
        // Anything above the parameter's minimum counts as on, so the test does not depend on a
        // range starting at 0.
        if (check && check->GetValue() > check->GetInfo().GetMin())
            menu->SetItemChecked(index, true);
    }

    // The menu's loop may let the plug-in go (a host state, a skin's timer): what its items hold
    // of it stays alive until the chosen one has run.
    const CHeldPlugin held(m_holder);
    // Without a skin widget there is nothing to attach the menu to, and it is not shown.
    if (m_skinWidget) {
        Win32::POINT cursor{};
        Win32::GetCursorPos(&cursor);
        m_popupPosition = {cursor.x, cursor.y};
        // Held for as long as the popup runs, and released at the end of this block before the
        // last slot items are handled.
        Core::CScopedLock guard(m_lock);
        menu->PopupAt(*m_skinWidget, m_popupPosition);
    }
    AddSlotMenuItems(*menu, kSlotItemsAfterPopup, loaded, writable);
}

// Adds the submenu that lists the plug-in's input parameters with the controls they are mapped to.
// The table is stored by control, so it is first turned round into a lookup by parameter; the list
// is then built in one pass, with check marks carried up from item to page to submenu.
void CLoadAudioPluginAction::AddParamsMapMenu(GUI::IMenu& menu, Plugin::IAudioPlugin& plugin)
{
    Containers::IVector<DataModel::Objects::ICaptureParam>* params =
        plugin.GetAudioProcessor()->GetInputParams();
    const int count = params ? params->GetCount() : 0;
    const int slot = m_config.pluginMappingIndex;
    // For each parameter the first control that drives it, or -1. If entries 2 and 5 both hold
    // parameter 7, the item shows control 2. Pairs of other slots, and indexes the present plug-in
    // does not have, are skipped, which also keeps the vector accesses in range.
    std::vector<int> assignedTo(size_t(count), -1);
    if (const CParamsMappingTable* table = GetMappingTable())
        for (int c = 0; c < table->GetCount(); ++c)
            for (int j = 0; j < table->GetEntry(c).GetCount(); ++j) {
                const CParamsMappingTable::PluginParamIndex& pair = table->GetEntry(c).GetAt(j);
                if (pair.pluginPropIndex == slot && pair.paramIndex >= 0 && pair.paramIndex < count &&
                    assignedTo[size_t(pair.paramIndex)] == -1)
                    assignedTo[size_t(pair.paramIndex)] = c;
            }
    auto* map = new GUI::CMenu("Params Map");
    AddItem(*map, "Map All Params", [this] { MapAllParams(); });
    AddItem(
        *map, m_learning ? "Learn Mode (On)" : "Learn Mode (Off)", [this] { SetParamsLearning(!m_learning); },
        true, m_learning);
    AddItem(*map, "Reset All Assignments", [this] { ToggleParamAssignment(-1); });
    map->AddSeparator();
    GUI::IMenu* group = nullptr;
    bool groupAssigned = false;
    int groupIndex = -1;
    bool anyAssigned = false;
    const int listed = std::min(count, kMaxMenuParams);
    // Pages are used only when the parameters do not fit on one; a size of 0 makes
    // AddPagedMenuItem put the items straight into the submenu.
    const int pageSize = count > kPageSize ? kPageSize : 0;
    for (int p = 0; p < listed; ++p) {
        const DataModel::Objects::ICaptureParam* param = params->GetAt(p);
        std::string text = param && param->GetInfo().GetName() ? param->GetInfo().GetName() : "";
        const int c = assignedTo[size_t(p)];
        if (c >= 0) {
            Runtime::ICaptureParamObject* control =
                size_t(c) < m_mappingParams.size() ? m_mappingParams[size_t(c)] : nullptr;
            // The table can hold more entries than the skin has controls; such an entry is shown
            // by its number.
            text += control ? std::string(" (") + control->GetInfo().GetName() + ")"
                            : " (Assign # " + std::to_string(c) + ")";
        }
        GUI::IMenu* before = group;
        const int index =
            AddPagedMenuItem(*map, new CMenuAction(text.c_str(), [this, p] { ToggleParamAssignment(p); }),
                             true, group, pageSize);
        // A new page has just been started, so the assignments of the previous one are now fully
        // known and its entry can be checked. The new page is the last item of the submenu at this
        // moment, which gives its index. With paging off, group stays null and this is never
        // entered.
        if (group != before) {
            if (before && groupAssigned)
                map->SetItemChecked(groupIndex, true);
            groupIndex = map->GetItemCount() - 1;
            groupAssigned = false;
        }
        // The index returned above belongs to the page if there is one and to the submenu
        // otherwise, so the mark must go to the same menu.
        if (c >= 0) {
            (group ? group : static_cast<GUI::IMenu*>(map))->SetItemChecked(index, true);
            groupAssigned = anyAssigned = true;
        }
    }
    // The last page has no successor to trigger the check in the loop.
    if (group && groupAssigned)
        map->SetItemChecked(groupIndex, true);
    if (count > kMaxMenuParams)
        map->AddTextItem("More Params Available... Use learn!", nullptr);
    const int index = menu.AddSubMenu(map, true);
    menu.SetItemEnabled(index, count > 0);
    menu.SetItemChecked(index, anyAssigned);
}

// --- Commands ---

std::string CLoadAudioPluginAction::BundleOf(const std::string& path)
{
    // <name>.vst3/Contents/<architecture>/<module>: the bundle is what the loaders take.
    const std::filesystem::path module(path);
    // For /p/Synth.vst3/Contents/x86_64-linux/Synth.so this is /p/Synth.vst3. A plain /p/Synth.so
    // does not match the layout and is returned unchanged.
    const std::filesystem::path bundle = module.parent_path().parent_path().parent_path();
    if (module.parent_path().parent_path().filename() == "Contents" && bundle.extension() == ".vst3")
        return bundle.string();
    return path;
}

// Loads the chosen file into the slot; true only when the slot's value was replaced. The loader is
// picked by file extension and run under RunHosting. Until the new value exists and is known to
// differ from the present one, the slot's mapping, name and colours are left alone, so a failed
// load costs the user nothing.
bool CLoadAudioPluginAction::LoadPluginFile(const char* chosen)
{
    if (!m_pluginProperty || !chosen || !*chosen)
        return false;
    const std::string path = BundleOf(chosen);
    // A failed load from the menu says so: the user picked a file and would otherwise see nothing.
    const auto report = [&](const char* reason) {
        // Without a skin widget the failure stays silent. The result is false in either case, so
        // callers can return it directly.
        if (!m_skinWidget)
            return false;
        const std::string caption = "Error Loading " + std::filesystem::path(path).filename().string();
        const std::string text = "Could not load the following plug-in:\n" + path + "\n\n" + reason;
        ShowMessage(text.c_str(), caption.c_str(), Win32::MB_ICONINFORMATION);
        return false;
    };
    const char* noLoader = "This slot cannot load this kind of file: the skin declares no loader for it.";
    const std::string extension = std::filesystem::path(path).extension().string();
    // The extension comes with its dot, so a length below 2 means that there is none or that the
    // name ends in a dot.
    if (extension.size() < 2)
        return report(noLoader);
    // The dot is dropped and the rest put in lower case: "Synth.SO" looks for "so_file_loader".
    // The cast to unsigned char is needed because tolower is undefined for negative values.
    std::string name = extension.substr(1);
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const Runtime::INamedObjectsFactory* metadata = m_pluginProperty->GetInfo().GetMetadata();
    DataModel::TMetadataItem<DataModel::Objects::IDynamicPropertyValueLoader> specific(
        metadata, (name + "_file_loader").c_str());
    DataModel::TMetadataItem<DataModel::Objects::IDynamicPropertyValueLoader> any(
        specific.Get() ? nullptr : metadata, "ANY_file_loader");
    // A loader declared for this very extension takes precedence over the general one.
    DataModel::Objects::IDynamicPropertyValueLoader* loader = specific.Get() ? specific.Get() : any.Get();
    if (!loader)
        return report(noLoader);
    // The user picked the module in the dialog: the loaders load it, and states may name it from now on.
    AddUserPickedModule(path.c_str());
    // Declared outside the work below, because RunHosting may come back without having run it. The
    // value is then still null and the load ends as a failure.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> value;
    const DSP::AudioInitInfo info = GetHostAudioInitInfo();
    RunHosting([&] {
        value.reset(loader->Load(path.c_str()));
        // A loader makes the value without the host's context: unprepared, a hosted VST 3 plug-in
        // never receives the edits made before the next save, which then keeps its old values.
        if (value && !value->IsEqual(m_pluginProperty->GetValue()))
            ApplyHostContext(*value, &m_pluginProperty->GetInfo(), m_global, &info);
    });
    // A loader that fails has told the user why already.
    if (!value || value->IsEqual(m_pluginProperty->GetValue()))
        return false;
    // From here on the slot changes. Mapping, custom name and colours belonged to the previous
    // plug-in and are reset before the new value goes in; -1 stands for all parameters.
    ToggleParamMapping(-1);
    if (m_bypassParam && !IsAliveZero())
        SetParam(m_bypassParam, 0.0);
    SetString(m_customNameString, "");
    // The list may hold null entries, and the default can be asked only of a real one.
    for (Runtime::ICaptureParamObject* color : m_color)
        SetParam(color, color ? color->GetInfo().GetDefault() : 0.0);
    ReplaceValue(value.release(), true);
    ShowEditorAfterLoad();
    return true;
}

void CLoadAudioPluginAction::LoadPluginFromFile(const char* folder, const char* pattern, const char* kind)
{
    if (!m_pluginProperty)
        return;
    // An empty path is turned away by the first check in LoadPluginFile.
    LoadPluginFile(
        ChooseFileToOpen(std::string("Open ") + kind + " (64-bit)", folder, kind, pattern).c_str());
}

void CLoadAudioPluginAction::LoadVSTPlugin()
{
    // Kept in a local because the call below uses its character pointer. With no folder known,
    // null is passed and not an empty string.
    const std::string folder = FirstVSTFolder();
    LoadPluginFromFile(folder.empty() ? nullptr : folder.c_str(), "*.so", "VST");
}

void CLoadAudioPluginAction::LoadVST3Plugin()
{
    const std::string folder = DefaultVST3Folder();
    LoadPluginFromFile(folder.empty() ? nullptr : folder.c_str(), kVST3Pattern, "VST3");
}

void CLoadAudioPluginAction::ToggleBypass()
{
    // The processor's bypass event reaches the skin inside SetBypass, and a trigger there may let
    // the plug-in go while it is still in the call.
    const CHeldPlugin held(GetHostedValue() ? m_holder : nullptr);
    Plugin::IAudioPlugin* plugin = held.Get();
    if (!plugin)
        return;
    Plugin::IAudioProcessor* processor = plugin->GetAudioProcessor();
    // Read before the switch, because the parameter below is set from the old state: a plug-in
    // that was bypassed gives 0, one that was not gives 1.
    const bool bypassed = processor->IsBypassed();
    processor->SetBypass(!bypassed);
    // If the slot has meanwhile got another plug-in, the parameter must not be given this one's
    // state.
    if (m_bypassParam && held.IsStill(m_holder))
        m_bypassParam->SetValue(bypassed ? 0.0 : 1.0);
}

// Empties the slot, clearing what belonged to the plug-in first. The property gets an empty value
// object and not null, because ReplaceValue ignores null; no load handler is attached to it.
void CLoadAudioPluginAction::RemovePlugin()
{
    if (!m_pluginProperty)
        return;
    ToggleParamMapping(-1);
    SetString(m_customNameString, "");
    for (Runtime::ICaptureParamObject* color : m_color)
        SetParam(color, color ? color->GetInfo().GetDefault() : 0.0);
    ReplaceValue(new DataModel::Objects::CEmptyDynamicPropertyValue, false);
}

// Maps the plug-in's parameters one after another on a copy of the table, and hands the copy over
// in a single mapping edit. The edit begun here is ended on success and on failure alike.
void CLoadAudioPluginAction::MapAllParams()
{
    if (!m_mappingProperty)
        return;
    BeginMappingEdit();
    CParamsMappingTable copy;
    if (const CParamsMappingTable* table = GetMappingTable())
        copy.CopyFrom(*table);
    // The slot's old assignments are cleared first: the loop below toggles, and a parameter that
    // was still mapped would be switched off.
    ToggleParamMappingInTable(copy, -1);
    bool ok = true;
    // A slot's listeners run at each step and may let the plug-in go: it is held meanwhile, and
    // the walk stops once the slot holds another.
    const CHeldPlugin held(m_holder);
    Containers::IVector<DataModel::Objects::ICaptureParam>* params = GetHostedParams();
    if (m_constPluginProperty && m_config.pluginMappingIndex != -1 && GetHostedValue() && params)
        for (int i = 0; ok && held.IsStill(m_holder) && i < params->GetCount(); ++i)
            ok = ToggleParamMappingInTable(copy, i);
    // The walk ended at the first parameter that found no control. What was assigned before it
    // remains in the copy and is still applied below. The skin's message string, if there is one,
    // takes the notice in place of a box.
    if (!ok) {
        if (m_messageString)
            SetString(m_messageString, "Not enough controls for all parameters.");
        else if (m_skinWidget)
            ShowMessage("All parameters could not be mapped: not enough controls available.",
                        "Not Enough Controls for All Parameters", Win32::MB_ICONWARNING);
    }
    EndMappingEdit(&copy);
}

void CLoadAudioPluginAction::ToggleParamAssignment(int paramIndex)
{
    if (!m_mappingProperty)
        return;
    if (!ToggleParamMapping(paramIndex) && m_skinWidget)
        ShowMessage("Could not map parameter: all controls are already assigned.", "Parameter Mapping Failed",
                    Win32::MB_ICONERROR);
}

void CLoadAudioPluginAction::ShowMessage(const char* text, const char* caption, unsigned icon)
{
    // A box of the skin's slot as every box of a skin's action (see ShowActionError).
    AppEngine::GUIActions::CSkinModalScope modal(caption ? caption : "Error");
    // If the modal scope does not open, the message is dropped. Otherwise the scope lasts until
    // the box has been closed.
    if (!modal.IsOpen())
        return;
    // A handler set here takes the place of the system box; it receives the text and caption but
    // not the icon.
    if (m_messageBox) {
        m_messageBox(text, caption);
        return;
    }
    Win32::MessageBoxA(m_skinWidget ? GUI::GetTopLevelWindow(*m_skinWidget) : nullptr, text, caption,
                       Win32::MB_OK | icon);
}

// Runs work as plug-in work, through the runner when one is set and directly otherwise, and tells
// whether it ran. The lambdas capture locals by reference, so a runner must finish the work, or
// give it up, before it returns; it must not keep it for later.
bool CLoadAudioPluginAction::RunHosting(const std::function<void()>& work)
{
    const auto own = [&] {
        const Core::CPluginWork hosting;
        work();
    };
    if (!m_runner) {
        own();
        return true;
    }
    bool ran = false;
    m_runner(
        "load_plugin_action",
        [&] {
            ran = true;
            own();
        },
        System::IsInUserGesture());
    return ran;
}

// Takes ownership of copy on every path, including the early return. The object is deleted when
// this function ends, so the pointer given to EndPropertyEdit is good only during that call. The
// load handler is attached before the edit starts, so it is in place by the time the property gets
// the value.
void CLoadAudioPluginAction::ReplaceValue(DataModel::Objects::IDynamicPropertyValue* copy, bool attachHandler)
{
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> owned(copy);
    if (!owned || !m_pluginProperty)
        return;
    if (attachHandler)
        m_loadHandler.Attach(owned.get());
    BeginPropertyEdit(&CLoadAudioPluginAction::m_pluginProperty);
    EndPropertyEdit(&CLoadAudioPluginAction::m_pluginProperty, owned.get());
}

// Changes one setting and keeps the other: a ratio of 0 or less, or a negative quality, means the
// present one. With ratio 2 and quality 1 in place, (4, -1) gives 4 and 1. The change is made on a
// clone, which then replaces the value as a whole.
void CLoadAudioPluginAction::SetOversampling(double ratio, int quality)
{
    const IAudioPluginPropertyValue* value =
        m_pluginProperty ? AsHosted(&m_pluginProperty->GetValue()) : nullptr;
    if (!value)
        return;
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> clone(value->Clone());
    IAudioPluginPropertyValue* hosted = AsHosted(clone.get());
    if (!hosted)
        return;
    hosted->SetOversampling(ratio > 0 ? ratio : hosted->GetOversamplingRatio(),
                            quality >= 0 ? quality : hosted->GetOversamplingQuality());
    ReplaceValue(clone.release(), true);
}

// Builds a second value of the same type by writing the present one to memory and reading it into
// a fresh object. Null when there is no writable property, the state cannot be written or the type
// cannot be created.
std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> CLoadAudioPluginAction::RecreateValue() const
{
    if (!m_pluginProperty)
        return nullptr;
    const DataModel::Objects::IDynamicPropertyValue& value = m_pluginProperty->GetValue();
    Serialization::CMemDataObject state;
    if (!value.SerializeTo(state))
        return nullptr;
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> copy(
        static_cast<DataModel::Objects::IDynamicPropertyValue*>(Runtime::CreateObject(
            value.GetTypeId(),
            Runtime::TInterfaceTraits<DataModel::Objects::IDynamicPropertyValue>::kInterfaceId)));
    if (!copy)
        return nullptr;
    const DSP::AudioInitInfo info = GetHostAudioInitInfo();
    // The context goes in before the state, so the object already has the host's audio settings
    // when it reads.
    ApplyHostContext(*copy, &m_pluginProperty->GetInfo(), m_global, &info);
    copy->DeSerializeFrom(state);
    return copy;
}

void CLoadAudioPluginAction::SetOversamplingRatio(double ratio)
{
    SetOversampling(ratio, -1);
}

void CLoadAudioPluginAction::SetOversamplingQuality(int quality)
{
    SetOversampling(0, quality);
}

void CLoadAudioPluginAction::ToggleSuspendOnSilence()
{
    if (!m_pluginProperty)
        return;
    BeginPropertyEdit(&CLoadAudioPluginAction::m_pluginProperty);
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> clone;
    // The property is tested again because beginning the edit may have cleared it.
    if (const auto* options = m_pluginProperty ? static_cast<const Plugin::IAudioProcessingOptions*>(
                                                     m_pluginProperty->GetValue().GetInterface(
                                                         Plugin::IAudioProcessingOptions::kInterfaceId))
                                               : nullptr) {
        const bool infinite = options->GetInfiniteTail();
        clone.reset(m_pluginProperty->GetValue().Clone());
        auto* copy = clone ? static_cast<Plugin::IAudioProcessingOptions*>(
                                 clone->GetInterface(Plugin::IAudioProcessingOptions::kInterfaceId))
                           : nullptr;
        // A clone without the options interface has nothing to change and is discarded, so no
        // unmodified copy is passed on.
        if (copy)
            copy->SetInfiniteTail(!infinite);
        else
            clone.reset();
    }
    // Reached with or without a clone, so that the edit begun above is closed in both cases.
    EndPropertyEdit(&CLoadAudioPluginAction::m_pluginProperty, clone.get());
}

// Lets the user edit the channel routing in a modal window and applies it as a new value. The
// window works on a local copy of the map, so cancelling leaves nothing to take back. Everything
// read before the window opens must be checked or fetched again after it closes.
void CLoadAudioPluginAction::EditAudioIO()
{
    const IAudioPluginPropertyValue* value =
        m_pluginProperty ? AsHosted(&m_pluginProperty->GetValue()) : nullptr;
    Plugin::IAudioPlugin* plugin = GetPlugin();
    PluginHolder* const held = m_holder;
    if (!value || !plugin || !held)
        return;
    // The window's loop may let the plug-in go (a host state replaces the value) or delete the
    // action: the plug-in is held for the window, which shows its processor, and the new map goes
    // only to the value that holds the same plug-in afterwards.
    held->AddRef();
    const std::unique_ptr<PluginHolder, void (*)(PluginHolder*)> release(
        held, [](PluginHolder* h) { h->Release(); });
    // Tells after the window whether the action still exists, without keeping it alive.
    const std::weak_ptr<CLoadAudioPluginAction*> life = m_self;
    DSP::CProcessorIOMap map = value->GetIOMap();
    const auto channels = [](Runtime::IConstCaptureParamObject* param) {
        // Adding a half before the cut to int rounds to the nearest count: 1.9999 gives 2. A
        // missing parameter, NaN, or a value of 4096 or more gives 0.
        const double v = param ? param->GetValue() + 0.5 : 0.0;
        return v >= 0 && v < 4096 ? int(v) : 0;
    };
    // The window gets the larger of both counts for both sides: 2 inputs and 6 outputs give 6 and
    // 6.
    const int n = std::max(channels(m_connectedInputs), channels(m_connectedOutputs));
    CAudioPluginIOWindow window(&map, plugin->GetAudioProcessor(), n, n);
    const char* custom = m_customNameString ? m_customNameString->GetValue() : nullptr;
    const std::string title =
        std::string(custom && *custom ? custom : value->GetPluginName().GetString()) + " Audio I/O";
    window.SetTitle(title.c_str());
    const bool accepted = m_ioWindowRunner ? m_ioWindowRunner(window) : window.ShowModal(m_skinWidget);
    // The order of the tests matters: m_holder is a member and may be read only once life has
    // shown that the action still exists.
    if (!accepted || life.expired() || m_holder != held)
        return;
    // Fetched anew, because the value seen before the window may have been replaced and deleted.
    // An unchanged map makes no edit.
    value = m_pluginProperty ? AsHosted(&m_pluginProperty->GetValue()) : nullptr;
    if (!value || value->GetPlugin() != held || map.IsEqual(value->GetIOMap()))
        return;
    // Made anew, not cloned: a clone shares its instance with the replaced value, which undo
    // would then restore over an instance routed by the new map. Only the running plug-in itself,
    // which cannot be made again, is cloned.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> copy = RecreateValue();
    const IAudioPluginPropertyValue* made = AsHosted(copy.get());
    // The new value counts only if its plug-in instance really came up; otherwise the clone takes
    // its place.
    if (!made || !made->GetPlugin() || !made->GetPlugin()->Get())
        copy.reset(value->Clone());
    IAudioPluginPropertyValue* hosted = AsHosted(copy.get());
    if (!hosted)
        return;
    hosted->SetIOMap(map);
    ReplaceValue(copy.release(), true);
}

} // namespace Orlo::Audio::PluginHost
