#include "audio/pluginhost/actions/plugin_slot_commands.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "appengine/actions/color_dialog_action.h"
#include "appengine/actions/object_file_actions.h"
#include "appengine/model/model_action.h"
#include "appengine/model/model_view_lookups.h"
#include "audio/pluginhost/actions/held_plugin.h"
#include "audio/pluginhost/plugin_property_value.h"
#include "audio/pluginhost/plugin_relocation.h"
#include "core/named_attributes.h"
#include "core/ownership.h"
#include "core/type_info.h"
#include "core/xml_data_object.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/string_capture.h"
#include "gui/file_dialogs.h"
#include "system/clipboard.h"
#include "system/object_clipboard.h"
#include "system/paths.h"
#include "win32/message_box.h"

namespace Orlo::Audio::PluginHost {

namespace {

constexpr const char* kValueDataType = Runtime::TInterfaceTraits<IAudioPluginPropertyValue>::kInterfaceId;
constexpr const char* kLoadSavePrefix = "load_save_";
constexpr int kRenameBoxWidth = 120;

// The clipboard of pastes: other programs may have put anything there, so no block larger than
// an XML read takes is read.
class CBoundedClipboard
{
public:
    CBoundedClipboard()
        : m_bounded(System::GetSystemClipboard(), Serialization::CXmlDataObject::GetMaxLoadSize()),
          m_objects(m_bounded)
    {
    }
    System::IClipboard& Get() { return m_bounded; }
    Serialization::CObjectClipboard& Objects() { return m_objects; }

private:
    System::CSizeLimitedClipboard m_bounded;
    Serialization::CObjectClipboard m_objects;
};

std::string PluginNameFormat()
{
    return Serialization::MakeObjectFormatName(kPluginNameDataType, kPluginNameItem).GetString();
}

// A parameter's value as a count, truncated; fallback when missing, not finite or beyond int32.
int32_t HostCount(const Runtime::IConstCaptureParamObject* param, int32_t fallback)
{
    if (!param)
        return fallback;
    const double value = std::trunc(param->GetValue());
    return std::isfinite(value) && value >= INT32_MIN && value <= INT32_MAX ? int32_t(value) : fallback;
}

// The directory menus and the lock over their map.
struct SDirectoryMenus
{
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<CSharedDirectoryMenus::SEntry>> entries;
};

SDirectoryMenus& DirectoryMenus()
{
    static SDirectoryMenus menus;
    return menus;
}

// Names the skin whose limits they are: its gate, and its share and budget, which the entry holds
// so that another skin's cannot take their addresses while the entry lives.
std::string SkinKey(const AppEngine::SDirectoryMenuLimits& limits)
{
    const auto number = [](const void* pointer) {
        return std::to_string(reinterpret_cast<uintptr_t>(pointer));
    };
    return "-skin=[" + number(limits.gate) + "," + number(limits.memoryShare.get()) + "," +
           number(limits.walkBudget.get()) + "]";
}

// Takes the slot's listener and path string off a directory menu and lets go of it; another
// action of the skin may show the same menu, and what is its own stays.
void ReleaseDirectoryMenu(CLoadAudioPluginAction::CSlotObjects& slot,
                          std::shared_ptr<CSharedDirectoryMenus::SEntry>& entry)
{
    if (!entry)
        return;
    entry->menu.GetItemSelectedEvent().Disconnect(&slot.loadSelected);
    if (entry->builder.GetFilePathString() == &slot.loadPath)
        entry->builder.SetFilePathString(nullptr);
    entry.reset();
}

// Hears the colours of the colour dialog for the action, which writes them to its parameters.
class CSlotColorCallback final : public GUI::Dialogs::IColorDialogCallback
{
public:
    explicit CSlotColorCallback(std::function<void(const GUI::Dialogs::CRGBColor&)> write)
        : m_write(std::move(write))
    {
    }
    void OnColor(const GUI::Dialogs::CRGBColor& color) override { m_write(color); }

private:
    std::function<void(const GUI::Dialogs::CRGBColor&)> m_write;
};

} // namespace

// --- Shared directory menus ---

std::shared_ptr<CSharedDirectoryMenus::SEntry>
CSharedDirectoryMenus::Acquire(const std::string& key, const Containers::IConstNamedAttributes& configuration,
                               const AppEngine::SDirectoryMenuLimits& limits)
{
    SDirectoryMenus& menus = DirectoryMenus();
    std::lock_guard<std::mutex> guard(menus.mutex);
    std::string skinKey = key + SkinKey(limits);
    std::weak_ptr<SEntry>& slot = menus.entries[skinKey];
    if (std::shared_ptr<SEntry> entry = slot.lock())
        return entry;
    // The last holder takes the entry out of the map, unless another was made there meanwhile.
    std::shared_ptr<SEntry> entry(new SEntry(std::move(skinKey), limits), [](SEntry* gone) {
        {
            SDirectoryMenus& all = DirectoryMenus();
            std::lock_guard<std::mutex> lock(all.mutex);
            const auto found = all.entries.find(gone->key);
            if (found != all.entries.end() && found->second.expired())
                all.entries.erase(found);
        }
        delete gone;
    });
    entry->builder.ReadAttributes(configuration);
    entry->builder.SetTickSelection(false);
    slot = entry;
    return entry;
}

size_t CSharedDirectoryMenus::GetCount()
{
    SDirectoryMenus& menus = DirectoryMenus();
    std::lock_guard<std::mutex> guard(menus.mutex);
    size_t count = 0;
    for (const auto& [key, entry] : menus.entries)
        count += entry.expired() ? 0 : 1;
    return count;
}

// --- The load and save configuration ---

void CLoadAudioPluginAction::CreateLoadSave(const Containers::IConstNamedAttributes& attributes,
                                            void* factoryContext)
{
    if (!attributes.GetValue("load_save_object_id") || m_slot->menu)
        return;
    Containers::CNamedAttributes configuration;
    const std::unique_ptr<Containers::IConstValueIterator<const char*>> names(
        attributes.CreateNamesIterator());
    const std::unique_ptr<Containers::IConstValueIterator<const char*>> values(
        attributes.CreateValuesIterator());
    const size_t prefix = std::strlen(kLoadSavePrefix);
    if (names && values)
        for (names->First(), values->First(); !names->IsDone() && !values->IsDone();
             names->Next(), values->Next())
            if (const char* name = names->GetValue();
                name && std::strncmp(name, kLoadSavePrefix, prefix) == 0)
                configuration.SetValue(name + prefix, values->GetValue());
    AppEngine::GUIActions::CLaunchObjectSaveDialogActionFactory saveFactory;
    saveFactory.SetContext(factoryContext);
    m_slot->saveDialog.reset(saveFactory.CreateAction(configuration));
    AppEngine::GUIActions::CLoadObjectActionFactory loadFactory(m_runner);
    loadFactory.SetContext(factoryContext);
    m_slot->loadObject.reset(loadFactory.CreateAction(configuration));
    // The menu is taken at each connection, with the limits of the skin connected to.
    m_slot->menuKey = AppEngine::CDirectoryMenuBuilder::MakeCacheKey(configuration);
    m_slot->menuConfiguration = std::make_unique<Containers::CNamedAttributes>();
    for (const char* name : {"directories", "file_types", "root_path"})
        if (const char* value = configuration.GetValue(name))
            m_slot->menuConfiguration->SetValue(name, value);
}

void CLoadAudioPluginAction::ReleaseLoadSave()
{
    ReleaseDirectoryMenu(*m_slot, m_slot->menu);
    ReleaseDirectoryMenu(*m_slot, m_slot->shownMenu);
    m_slot->saveDialog.reset();
    m_slot->loadObject.reset();
}

bool CLoadAudioPluginAction::ConnectSlotObjects(AppEngine::IAppModelConnect& model)
{
    bool connected = true;
    for (AppEngine::ICustomAction* nested : {m_slot->saveDialog.get(), m_slot->loadObject.get()})
        if (nested) {
            nested->ExchangeContext(GetContext());
            connected = nested->Connect(model) && connected;
        }
    // The skin's file menus' limits, as its own FILE_SELECT_MENU has them.
    if (m_slot->menuConfiguration)
        m_slot->menu = CSharedDirectoryMenus::Acquire(m_slot->menuKey, *m_slot->menuConfiguration,
                                                      AppEngine::SDirectoryMenuLimits::Of(model));
    // The capture reports nothing: its objects are this action's, whose lookups report already.
    m_slot->impulseCapture.SetIds(m_config.pluginPropertyId.c_str(), m_config.sampleRateId.c_str(),
                                  m_config.maxBlockSizeId.c_str());
    connected = m_slot->impulseCapture.Connect(model) && connected;
    if (!m_config.copyPasteExtraObjectId.empty())
        if (Runtime::IDynamicObject* extra =
                AppEngine::GetAnyObject(model, m_config.copyPasteExtraObjectId.c_str(), nullptr)) {
            m_slot->provider =
                std::make_unique<AppEngine::GUIActions::CObjectDataProvider>("AudioPluginExtraData", "");
            m_slot->receiver =
                std::make_unique<AppEngine::GUIActions::CObjectDataReceiver>("AudioPluginExtraData", "");
            m_slot->provider->SetObject(extra);
            m_slot->receiver->SetObject(extra);
        }
    return connected;
}

void CLoadAudioPluginAction::DisconnectSlotObjects()
{
    // An open colour dialog counts as cancelled: the colour comes back and its gestures end while
    // the parameters are still known.
    if (m_slot->colorOpen) {
        m_slot->colorOpen = false;
        WriteColor(m_slot->initialColor);
        for (Runtime::ICaptureParamObject* color : m_color)
            if (color)
                color->EndCapture();
        GUI::Dialogs::CColorDialog::EndOpenDialog();
    }
    // A Rename still running keeps its own reference until its loop has ended.
    if (m_slot->renameBox) {
        m_slot->renameBox->dialog.CloseNow();
        m_slot->renameBox->binding.Disconnect();
        m_slot->renameBox.reset();
    }
    for (AppEngine::ICustomAction* nested : {m_slot->saveDialog.get(), m_slot->loadObject.get()})
        if (nested)
            nested->Disconnect();
    ReleaseDirectoryMenu(*m_slot, m_slot->menu);
    m_slot->impulseCapture.Disconnect();
    m_slot->provider.reset();
    m_slot->receiver.reset();
}

// --- Menu items ---

void CLoadAudioPluginAction::AddSlotMenuItems(GUI::IMenu& menu, int stage, bool loaded, bool writable)
{
    const auto add = [&menu](const char* name, void (CLoadAudioPluginAction::*command)(),
                             CLoadAudioPluginAction* action, bool enabled = true) {
        auto* item = new DataModel::Objects::CAction(
            new Core::TCommand<CLoadAudioPluginAction>(action, command), true);
        item->GetEditableInfo().SetName(name);
        const int index = menu.AddItem(item, true, nullptr);
        if (!enabled)
            menu.SetItemEnabled(index, false);
        return index;
    };
    const DataModel::Objects::IDynamicPropertyValue* value =
        m_constPluginProperty ? &m_constPluginProperty->GetValue() : nullptr;
    const bool assigned = GetHostedValue() != nullptr;
    CSlotObjects& slot = *m_slot;
    switch (stage) {
    case kSlotItemsRelocate:
        if (assigned && writable && !loaded) {
            if (value->GetInterface(kVST2ValueClassId))
                add("Relocate...", &CLoadAudioPluginAction::RelocateVSTPlugin, this);
            else if (value->GetInterface(kVST3ValueClassId))
                add("Relocate...", &CLoadAudioPluginAction::RelocateVST3Plugin, this);
        }
        break;
    case kSlotItemsCopy:
        if (loaded && writable)
            add("Cut", &CLoadAudioPluginAction::CutPlugin, this);
        if (loaded && m_config.copyPasteEnabled)
            add("Copy", &CLoadAudioPluginAction::CopyPlugin, this);
        if (loaded && slot.saveDialog) {
            auto* item = new DataModel::Objects::CAction(slot.saveDialog.get(), false);
            item->GetEditableInfo().SetName("Save As...");
            menu.AddItem(item, true, nullptr);
        }
        break;
    case kSlotItemsFiles:
        if (writable && slot.menu) {
            ReleaseDirectoryMenu(slot, slot.shownMenu);
            slot.shownMenu = slot.menu;
            CSharedDirectoryMenus::SEntry& entry = *slot.shownMenu;
            entry.builder.SetFilePathString(&slot.loadPath);
            entry.builder.Refresh();
            const int index = menu.AddSubMenu(&entry.menu, false);
            menu.SetItemEnabled(index, entry.builder.GetItemCount() > 0);
            entry.menu.GetItemSelectedEvent().Connect(&slot.loadSelected);
        }
        break;
    case kSlotItemsPaste:
        if (writable && m_config.copyPasteEnabled) {
            const bool canPaste = CanPastePlugin(false);
            add("Paste", &CLoadAudioPluginAction::PastePlugin, this, canPaste);
            if (m_mappingProperty)
                add("Paste with Map", &CLoadAudioPluginAction::PastePluginWithMap, this,
                    canPaste && CanPastePlugin(true));
        }
        break;
    case kSlotItemsName:
        if (loaded && m_nameString && m_customNameString)
            add("Rename...", &CLoadAudioPluginAction::RenamePlugin, this);
        if (loaded && m_color[0] && m_color[1] && m_color[2])
            add("Select Color...", &CLoadAudioPluginAction::SelectPluginColor, this);
        break;
    case kSlotItemsAfterPopup:
        ReleaseDirectoryMenu(slot, slot.shownMenu);
        break;
    default:
        break;
    }
}

// --- Clipboard ---

DSP::AudioInitInfo CLoadAudioPluginAction::GetHostAudioInitInfo() const
{
    DSP::AudioInitInfo info;
    if (m_sampleRate && std::isfinite(m_sampleRate->GetValue()))
        info.sampleRate = m_sampleRate->GetValue();
    info.maxBlockSize = HostCount(m_maxBlockSize, 0);
    info.connectedInputsCount = HostCount(m_connectedInputs, -1);
    info.connectedOutputsCount = HostCount(m_connectedOutputs, -1);
    info.inputBussesCount = HostCount(m_inputBusses, 0);
    info.outputBussesCount = HostCount(m_outputBusses, 0);
    return info;
}

bool CLoadAudioPluginAction::CopyToClipboard()
{
    const IAudioPluginPropertyValue* value = GetHostedValue();
    if (!value)
        return false;
    // Rendered aside first: the user's clipboard changes only once the plug-in was written.
    System::CClipboard rendered;
    Serialization::CObjectClipboard objects(rendered);
    if (!objects.CopyTyped(*value, kValueDataType, nullptr))
        return false;
    if (const char* name = m_customNameString ? m_customNameString->GetValue() : nullptr) {
        const std::vector<char> data = MakePluginNameData(name);
        rendered.SetData(data.data(), int(data.size()), PluginNameFormat().c_str());
    }
    if (const CParamsMappingTable* table = GetMappingTable(); table && m_config.pluginMappingIndex != -1) {
        const CPluginParamsMapList list(*table, m_config.pluginMappingIndex);
        if (!list.items.empty() && !objects.Copy(list, nullptr, CPluginParamsMapList::kItemName))
            return false;
    }
    if (m_slot->provider)
        m_slot->provider->SaveDataForType(rendered, nullptr);

    System::IClipboard& clipboard = System::GetSystemClipboard();
    const std::unique_ptr<Containers::IConstValueIterator<const char*>> formats(
        rendered.CreateFormatsIterator());
    if (!formats || !clipboard.Empty())
        return false;
    bool ok = true;
    for (formats->First(); !formats->IsDone(); formats->Next()) {
        const std::unique_ptr<Core::IConstBuffer> data(rendered.GetData(formats->GetValue()));
        ok = data && clipboard.SetData(data->GetBuffer(), int(data->GetSize()), formats->GetValue()) && ok;
    }
    return ok;
}

void CLoadAudioPluginAction::CopyPlugin()
{
    CopyToClipboard();
}

CCapturePluginAsImpulseAction& CLoadAudioPluginAction::GetImpulseCapture()
{
    return m_slot->impulseCapture;
}

void CLoadAudioPluginAction::CutPlugin()
{
    // Only what reached the clipboard is taken out of the slot.
    if (m_pluginProperty && CopyToClipboard())
        RemovePlugin();
}

bool CLoadAudioPluginAction::CanPastePlugin(bool withMap)
{
    CBoundedClipboard clipboard;
    return clipboard.Objects().CanCreateObject(kValueDataType, nullptr) &&
           (!withMap || clipboard.Objects().HasData(nullptr, CPluginParamsMapList::kItemName));
}

bool CLoadAudioPluginAction::PasteValue()
{
    if (!m_pluginProperty)
        return false;
    CBoundedClipboard clipboard;
    auto* created =
        static_cast<IAudioPluginPropertyValue*>(clipboard.Objects().CreateObject(kValueDataType, nullptr));
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> value(created);
    if (!value)
        return false;
    const DSP::AudioInitInfo info = GetHostAudioInitInfo();
    ApplyHostContext(*value, &m_pluginProperty->GetInfo(), m_global, &info);
    // The value checks what it reads (module paths included) as it would from a saved state.
    if (!clipboard.Objects().Paste(*value, kValueDataType, nullptr))
        return false;
    ToggleParamMapping(-1);
    if (m_customNameString) {
        const std::unique_ptr<Core::IConstBuffer> name(clipboard.Get().GetData(PluginNameFormat().c_str()));
        SetString(m_customNameString,
                  name ? ReadPluginNameData(name->GetBuffer(), name->GetSize()).c_str() : "");
    }
    // The listeners of the mapping, the name and the extra data may disconnect the action.
    if (!m_pluginProperty)
        return false;
    if (m_slot->receiver)
        m_slot->receiver->LoadData(System::GetSystemClipboard());
    if (!m_pluginProperty)
        return false;
    // Set outside a capture: a paste is no edit gesture of the property.
    m_loadHandler.Attach(value.get());
    m_pluginProperty->SetValue(*value);
    ShowEditorAfterLoad();
    return true;
}

void CLoadAudioPluginAction::PastePlugin()
{
    PasteValue();
}

void CLoadAudioPluginAction::PastePluginWithMap()
{
    // The paste may report a plug-in that did not load in a box whose loop outlives the action.
    const std::weak_ptr<CLoadAudioPluginAction*> life = m_self;
    if (!PasteValue() || life.expired() || !m_mappingProperty || m_config.pluginMappingIndex == -1)
        return;
    CBoundedClipboard clipboard;
    CPluginParamsMapList list;
    if (!clipboard.Objects().Paste(list, nullptr, CPluginParamsMapList::kItemName))
        return;
    // Indexes of parameters this plug-in does not have map nothing (a negative one would clear
    // the slot's whole mapping). Each step's listeners may let the plug-in go: the walk maps only
    // the pasted plug-in's parameters.
    const CHeldPlugin held(m_holder);
    Containers::IVector<DataModel::Objects::ICaptureParam>* params = GetHostedParams();
    const int count = params ? params->GetCount() : INT32_MAX;
    BeginMappingEdit();
    CParamsMappingTable copy;
    if (const CParamsMappingTable* table = GetMappingTable())
        copy.CopyFrom(*table);
    bool any = false, failed = false;
    for (const int32_t index : list.items) {
        if (held.GetHolder() && !held.IsStill(m_holder))
            break;
        if (index < 0 || index >= count)
            continue;
        if (!ToggleParamMappingInTable(copy, index)) {
            failed = true;
            break;
        }
        any = true;
    }
    EndMappingEdit(any ? &copy : nullptr);
    if (failed && m_skinWidget)
        ShowMessage("Could not map all parameters: all controls are already assigned.",
                    "Incomplete Parameter Mapping", Win32::MB_ICONERROR);
}

// --- Relocation ---

std::string CLoadAudioPluginAction::ChooseFileToOpen(const std::string& title, const char* folder,
                                                     const char* description, const char* pattern)
{
    if (m_fileChooser)
        return m_fileChooser(title.c_str(), folder, description, pattern);
    GUI::Dialogs::CFileOpenDialog dialog;
    dialog.SetTitle(title.c_str());
    dialog.SetFileMustExist(true);
    dialog.SetInitialDirectory(folder);
    dialog.AddFileType(description, pattern);
    // A VST 3 plug-in is its bundle, a folder: it is picked as one item, as hosts do.
    if (pattern && std::string_view(pattern) == kVST3Pattern)
        dialog.SetBundleExtension(".vst3");
    char* chosen = nullptr;
    std::string path;
    if (dialog.Run(m_skinWidget, chosen) && chosen)
        path = chosen;
    delete[] chosen;
    return path;
}

namespace {

// The first existing folder of the list. The VST hosts' own lists (vst2/vst_plugin_folders.h,
// vst3/plugin_folders.h) lie beyond this folder's reach: linking them would put the hosts in
// every program that has this menu.
std::string FirstExistingFolder(const std::vector<std::string>& candidates)
{
    for (const std::string& folder : candidates)
        if (!folder.empty() && System::IsFolder(folder.c_str()))
            return folder;
    return {};
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string();
}

} // namespace

std::string CLoadAudioPluginAction::FirstVSTFolder() const
{
    if (m_vstPathString) {
        if (const char* folders = m_vstPathString->GetValue())
            for (const std::string& item : SplitList(folders))
                if (!item.empty())
                    return item;
        return {};
    }
    // The default VST 2 folders: those of VST_PATH (':'-separated), then the usual ones.
    std::vector<std::string> candidates;
    if (const char* vstPath = std::getenv("VST_PATH")) {
        const std::string text(vstPath);
        for (size_t start = 0; start <= text.size();) {
            const size_t end = text.find(':', start);
            candidates.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    const std::string home = HomeFolder();
    for (const char* kind : {"vst", "lxvst"}) {
        if (!home.empty())
            candidates.push_back(home + "/." + kind);
        candidates.push_back(std::string("/usr/lib/") + kind);
        candidates.push_back(std::string("/usr/local/lib/") + kind);
    }
    return FirstExistingFolder(candidates);
}

std::string CLoadAudioPluginAction::DefaultVST3Folder()
{
    const std::string home = HomeFolder();
    return FirstExistingFolder({home.empty() ? std::string() : home + "/.vst3", "/usr/lib/vst3",
                                "/usr/local/lib/vst3"});
}

void CLoadAudioPluginAction::RelocatePlugin(const char* classId, const char* folder, const char* pattern,
                                            const char* kind)
{
    if (!m_pluginProperty || !m_pluginProperty->GetValue().GetInterface(classId))
        return;
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> copy(m_pluginProperty->GetValue().Clone());
    auto* relocation =
        copy
            ? static_cast<IPluginModuleRelocation*>(copy->GetInterface(IPluginModuleRelocation::kInterfaceId))
            : nullptr;
    const auto* hosted =
        copy ? static_cast<const IAudioPluginPropertyValue*>(copy->GetInterface(kValueDataType)) : nullptr;
    if (!relocation || !hosted)
        return;
    const std::string name = std::string(hosted->GetPluginName().GetString()) + " (64-bit)";
    const std::string description = std::string(kind) + " Plug-In (64-bit)";
    const std::string error =
        "Could not reload \"" + name + "\" from this file.\n\nPlease select a compatible plug-in.";
    // The dialogs run loops: the action may go meanwhile (its skin unloaded).
    const std::weak_ptr<CLoadAudioPluginAction*> life = m_self;
    for (;;) {
        const std::string path = ChooseFileToOpen("Locate " + name, folder, description.c_str(), pattern);
        if (life.expired() || path.empty())
            return;
        if (relocation->RelocateModule(BundleOf(path).c_str())) {
            ReplaceValue(copy.release(), true);
            return;
        }
        ShowMessage(error.c_str(), "Error Relocating the Plug-In", Win32::MB_ICONERROR);
        if (life.expired())
            return;
    }
}

void CLoadAudioPluginAction::RelocateVSTPlugin()
{
    const std::string folder = FirstVSTFolder();
    RelocatePlugin(kVST2ValueClassId, folder.empty() ? nullptr : folder.c_str(), "*.so", "VST");
}

void CLoadAudioPluginAction::RelocateVST3Plugin()
{
    const std::string folder = DefaultVST3Folder();
    RelocatePlugin(kVST3ValueClassId, folder.empty() ? nullptr : folder.c_str(), kVST3Pattern, "VST3");
}

// --- Name and colour ---

void CLoadAudioPluginAction::AbandonRenameBox()
{
    // A stopped scope's box goes as if cancelled: what is still typed is not written.
    if (const std::shared_ptr<CSlotObjects::SRenameBox> box = std::move(m_slot->renameBox))
        box->dialog.Abandon();
}

void CLoadAudioPluginAction::RenamePlugin()
{
    if (!m_customNameString || !m_skinWidget || !m_hosting.IsScopeRunning())
        return;
    if (m_slot->renameBox) {
        m_slot->renameBox->dialog.CloseNow();
        m_slot->renameBox.reset();
    }
    const auto box = std::make_shared<CSlotObjects::SRenameBox>(m_customNameString);
    m_slot->renameBox = box;
    box->dialog.SetWidth(kRenameBoxWidth);
    DataModel::GUIWidgets::OpenFineEditDialog(box->dialog, m_skinWidget->GetParentWindow(), m_popupPosition);
    // The box closes itself on Enter or when it loses the focus; its owner stays enabled.
    if (box->dialog.IsCreated())
        box->dialog.RunModal(false);
}

void CLoadAudioPluginAction::WriteColor(const GUI::Dialogs::CRGBColor& color)
{
    const uint8_t bytes[3] = {color.red, color.green, color.blue};
    const std::weak_ptr<CLoadAudioPluginAction*> life = m_self;
    for (int i = 0; i < 3 && !life.expired(); ++i)
        if (m_color[i])
            m_color[i]->SetValue(double(float(bytes[i]) * (1.0f / 255.0f)));
}

void CLoadAudioPluginAction::SelectPluginColor()
{
    if (!m_color[0] || !m_color[1] || !m_color[2] || m_slot->colorOpen)
        return;
    using AppEngine::GUIActions::ToColorByte;
    const GUI::Dialogs::CRGBColor initial{ToColorByte(m_color[0]->GetValue()),
                                          ToColorByte(m_color[1]->GetValue()),
                                          ToColorByte(m_color[2]->GetValue())};
    const std::weak_ptr<CLoadAudioPluginAction*> life = m_self;
    // Open before the gestures begin: a listener of one may disconnect the action, which then
    // restores the colour and ends them.
    m_slot->colorOpen = true;
    m_slot->initialColor = initial;
    for (Runtime::ICaptureParamObject* const& color : m_color) {
        if (life.expired() || !m_slot->colorOpen)
            return;
        color->BeginCapture();
    }
    if (life.expired() || !m_slot->colorOpen)
        return;
    CSlotColorCallback callback([this, life](const GUI::Dialogs::CRGBColor& color) {
        if (!life.expired())
            WriteColor(color);
    });
    GUI::Dialogs::CColorDialog dialog;
    dialog.SetInitialColor(&initial);
    const bool chosen = dialog.Show(m_skinWidget ? m_skinWidget->GetParentWindow() : nullptr, &callback);
    // A Disconnect under the dialog has restored the colour and ended the gestures already.
    if (life.expired() || !m_slot->colorOpen)
        return;
    if (!chosen)
        WriteColor(initial);
    m_slot->colorOpen = false;
    for (Runtime::ICaptureParamObject* color : m_color)
        if (color)
            color->EndCapture();
}

// --- Files of the load and save configuration ---

void CLoadAudioPluginAction::LoadSelectedFile()
{
    auto* load = dynamic_cast<AppEngine::GUIActions::CLoadObjectAction*>(m_slot->loadObject.get());
    const char* path = m_slot->loadPath.GetValue();
    if (!m_slot->menu || !load || !path || !*path)
        return;
    load->SetFilePath(path);
    load->Load(true); // chosen in the plug-in menu
    ToggleParamMapping(-1);
    if (m_bypassParam && !IsAliveZero())
        SetParam(m_bypassParam, 0.0);
    ShowEditorAfterLoad();
}

} // namespace Orlo::Audio::PluginHost
