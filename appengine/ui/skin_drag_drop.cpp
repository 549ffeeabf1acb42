/*
 * Connects a skin widget's drag-and-drop attributes to model objects. SetupDragDrop creates the
 * source and target captures, copies the attribute texts into link commands and queues these; when
 * executed, the commands look up the named objects, attach providers, receivers and reset
 * commands, and register the source or target with the widget. During a drag the captures bracket
 * the work of their base classes, so that its edits fall into one gesture. Source and target share
 * one pointer to the running drag, through which a target recognises a drag from its own widget.
 * Objects are held through relinks, so the pointers in providers and receivers can become null.
 */
#include "appengine/ui/skin_drag_drop.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_lookup.h"
#include "appengine/model/model_object_factories.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/ui/skin_ui_handler.h"
#include "core/data_stream.h"
#include "core/text_utilities.h"
#include "datamodel/object_info.h"
#include "datamodel/object_metadata.h"
#include "gui/clipboard_formats.h"
#include "gui/gui_objects.h"
#include "gui/light_widget.h"
#include "system/clipboard.h"

namespace Orlo::AppEngine {

using Attributes = Containers::IConstNamedAttributes;

namespace {

// Set by BeginDrag once a drag is accepted, cleared by EndDrag or by the source's destructor. It
// does not own the source.
CModelDragSourceCapture* g_activeDrag = nullptr; // GUI thread only

// The pieces of a ';' list by position, empty ones kept; nothing for an empty text.
std::vector<std::string> SplitItems(const std::string& text, char separator = ';')
{
    std::vector<std::string> items;
    // Without this test the loop would return one empty item for an empty text, and callers that
    // check for an empty list would see an entry.
    if (text.empty())
        return items;
    size_t start = 0;
    // Runs once more after the last separator, so "a;;b" gives "a", "", "b" and "a;" gives "a",
    // "". The empty pieces matter because parallel lists are matched by index.
    while (true) {
        const size_t end = text.find(separator, start);
        items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return items;
}

// Lets a parallel list be shorter than the id list: a missing position reads as empty. The result
// refers into items or to the static string, so it must not outlive items.
const std::string& ItemAt(const std::vector<std::string>& items, size_t index)
{
    static const std::string empty;
    return index < items.size() ? items[index] : empty;
}

std::string Text(const Attributes& attributes, const char* name)
{
    // A missing attribute comes back as null, from which a std::string must not be built; missing
    // and empty are the same to callers of this function.
    const char* value = attributes.GetValue(name);
    return value ? value : "";
}

void LogError(CSkinUIElementsHandler& handler, const std::string& text)
{
    LogModelMessage(handler.GetModelFactory(), 0, text.c_str());
}

ISkinModel& ModelOf(CSkinUIElementsHandler& handler)
{
    // Precondition: the factory has an owner model, as the pointer is dereferenced untested.
    return *handler.GetModelFactory().GetOwnerModel();
}

// After a completed move: the dragged object back to its default, as one gesture, with the model
// switched off meanwhile so that nothing reacts to the intermediate state. Not after a drop onto
// the source widget itself, which has just loaded the object's own data.
// The object is followed out of the model and back (SetObject); none, nothing is reset.
class CCleanupCb final : public virtual Core::ICommand
{
public:
    CCleanupCb(ISkinModel& model, CModelDragSourceCapture& source) : m_model(model), m_source(source) {}
    void SetObject(Runtime::IDynamicObject* object) { m_object = object; }
    void Execute() override
    {
        if (m_source.IsDroppedOnItself() || !m_object)
            return;
        Runtime::IDynamicObject& object = *m_object;
        // The capture interface is optional; an object without it is reset all the same, just
        // without a gesture of its own.
        auto* capture = Runtime::GetInterface<Core::ICapture>(object);
        if (capture)
            capture->BeginCapture();
        // Remembers the state so that a model that was already switched off stays off after the
        // reset.
        const bool wasEnabled = m_model.IsEnabled();
        m_model.SetEnabled(false);
        DataModel::ResetToDefaults(object);
        if (wasEnabled)
            m_model.SetEnabled(true);
        // Closed after the model is switched on again, so the gesture spans the whole reset,
        // including whatever the switching on sets off.
        if (capture)
            capture->EndCapture();
    }

private:
    Runtime::IDynamicObject* m_object = nullptr;
    ISkinModel& m_model;
    CModelDragSourceCapture& m_source;
};

// Follows id now and later through setter of target (null lets go).
template <class C, class I>
void FollowDragDropObject(CSkinUIElementsHandler& handler, const std::string& id, C& target,
                          void (C::*setter)(I*))
{
    // Ownership of the relink goes to the factory, while target is only referred to. The setter
    // must accept null, which it gets when the object leaves the model.
    handler.GetModelFactory().LinkNow(id.c_str(), std::make_unique<TPointerRelink<C, I>>(target, setter));
}

// Publishes a count as a read-only parameter named id + suffix, such as "pad.dragging" for the id
// "pad", with a minimum and default of 0. Having no id, or a name that is not wanted, counts as
// success, since there is nothing to expose; only a failed AddConstParam gives false.
bool ExposeCount(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* suffix,
                 Containers::IConstCount& count, Core::IEventProvider& changed, int type, double max)
{
    const char* id = attributes.GetValue("id");
    if (!id || !*id)
        return true;
    const std::string name = std::string(id) + suffix;
    if (!IsWanted(handler.GetModelFactory(), name.c_str()))
        return true;
    DataModel::Objects::CParamInfo description;
    description.SetName(name.c_str());
    description.SetType(type);
    description.SetMin(0);
    description.SetMax(max);
    description.SetDefault(0);
    return ModelOf(handler).AddConstParam(name.c_str(), CreateCountWrapper(&count, &description, &changed),
                                          nullptr, 1);
}

} // namespace

// CModelDragSourceCapture --------------------------------------------------------------------------

CModelDragSourceCapture::~CModelDragSourceCapture()
{
    // A source destroyed in mid-drag would otherwise leave a dangling pointer for the next
    // UpdateOperation of a drop target. The comparison keeps another source's running drag
    // registered.
    if (g_activeDrag == this)
        g_activeDrag = nullptr;
}

CModelDragSourceCapture* CModelDragSourceCapture::GetActiveDrag()
{
    return g_activeDrag;
}

int CModelDragSourceCapture::BeginDrag(const Core::C2DPoint& downPosition, const GUI::IMouseEvent& event)
{
    // Opened before the base class starts the drag, so that what it does there already belongs to
    // the gesture. Each path out must balance it: the refusal below does so at once, an accepted
    // drag in EndDrag.
    BeginCapture();
    // The mark belongs to one drag; a leftover from an earlier one would suppress the reset after
    // this one.
    m_droppedOnItself = false;
    const int allowed = CDragDropSourceBase::BeginDrag(downPosition, event);
    if (allowed == 0) {
        // No drag starts: nothing stays dragging or captured.
        CDragDropSourceBase::EndDrag(0);
        EndCapture();
        return 0;
    }
    // Registered only after the base class has allowed an operation, so a refused drag is not seen
    // by drop targets.
    g_activeDrag = this;
    return allowed;
}

void CModelDragSourceCapture::EndDrag(int operation)
{
    // The base class goes first, while the mark, the active pointer and the capture are still in
    // place: a reset command run from there reads IsDroppedOnItself, and its edits fall inside the
    // gesture.
    CDragDropSourceBase::EndDrag(operation);
    if (g_activeDrag == this)
        g_activeDrag = nullptr;
    m_droppedOnItself = false;
    EndCapture();
}

void CModelDragSourceCapture::Disconnect()
{
    // Clearing the pointer afterwards makes a second call harmless and stops GetWidget from
    // returning a widget this source has left.
    if (m_widget)
        m_widget->RemoveDragSource(this);
    m_widget = nullptr;
}

// CModelDropTargetCapture --------------------------------------------------------------------------

int CModelDropTargetCapture::OnDragEnter(System::IClipboard& clipboard, const GUI::IMouseEvent& event,
                                         int allowed)
{
    // Stays open while the drag hovers; OnDragLeave closes it.
    BeginCapture();
    return CDragDropTargetBase::OnDragEnter(clipboard, event, allowed);
}

void CModelDropTargetCapture::OnDragLeave()
{
    CDragDropTargetBase::OnDragLeave();
    EndCapture();
}

int CModelDropTargetCapture::OnDrop(System::IClipboard& clipboard, const GUI::IMouseEvent& event, int allowed)
{
    // Opened before the base class handles the drop, so that the loading of data lies within a
    // gesture. When the result is 0 the capture taken here is given back at once.
    BeginCapture();
    const int operation = CDragDropTargetBase::OnDrop(clipboard, event, allowed);
    if (operation == 0)
        EndCapture();
    return operation;
}

int CModelDropTargetCapture::UpdateOperation(System::IClipboard& clipboard, const GUI::IMouseEvent& event,
                                             int allowed)
{
    // Opened and closed within this call, so it nests inside the hover capture and leaves the
    // depth unchanged.
    BeginCapture();
    CModelDragSourceCapture* drag = CModelDragSourceCapture::GetActiveDrag();
    // The test of m_widget matters after Disconnect: a source and a target that have both let go
    // of their widgets would otherwise compare equal as null.
    if (drag && m_widget && drag->GetWidget() == m_widget)
        drag->MarkDroppedOnItself();
    const int operation = CDragDropTargetBase::UpdateOperation(clipboard, event, allowed);
    EndCapture();
    return operation;
}

void CModelDropTargetCapture::Disconnect()
{
    if (m_widget)
        m_widget->RemoveDropTarget(this);
    m_widget = nullptr;
}

// CObjectFileDataReceiver ----------------------------------------------------------------------------

bool CObjectFileDataReceiver::AcceptsFile(const std::string& fileTypes, const std::string& path)
{
    // Only a list that is exactly "*.*" takes everything; as one item of a longer list it is
    // compared literally like the others.
    if (fileTypes.empty() || fileTypes == "*.*")
        return true;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.rfind('.');
    // The dot must belong to the file name, not to a folder: in "/a.b/kick" the last dot is at 2
    // and the last slash at 4, so the file has no extension and is refused.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    // "/s/kick.wav" becomes "*.wav", which "*.wav,*.aif" contains. Items are not trimmed, so a
    // space after the comma would become part of the pattern.
    const std::string pattern = "*" + path.substr(dot);
    const std::vector<std::string> items = SplitItems(fileTypes, ',');
    return std::find(items.begin(), items.end(), pattern) != items.end();
}

GUI::TypesIterator* CObjectFileDataReceiver::CreateTypesIterator()
{
    return System::CreateClipboardFormatsIterator({GUI::GetHDropFormatName()});
}

namespace {

// Reads the path and takes over the character array the call hands out, which is freed on return,
// also when the call reports failure. present separates having no path from having an empty one.
std::string DroppedPath(System::IClipboard& clipboard, bool& present)
{
    char* path = nullptr;
    present = GUI::GetFilePathFromDataObject(clipboard, path) && path;
    std::unique_ptr<char[]> owned(path);
    return present ? std::string(path) : std::string();
}

} // namespace

bool CObjectFileDataReceiver::CanLoadData(System::IClipboard& clipboard)
{
    if (!GUI::DataObjectHasFilePath(clipboard))
        return false;
    // Without a filter the presence of a path is enough, so it need not be fetched.
    if (m_fileTypes.empty() || m_fileTypes == "*.*")
        return true;
    bool present = false;
    const std::string path = DroppedPath(clipboard, present);
    return present && AcceptsFile(m_fileTypes, path);
}

// The object is loaded first and the strings are set only after that succeeds, so a failed load
// leaves the shown path and name as they were. The file types are not checked again here; that is
// the part of CanLoadData.
bool CObjectFileDataReceiver::LoadData(System::IClipboard& clipboard)
{
    bool present = false;
    const std::string path = DroppedPath(clipboard, present);
    if (!present || path.empty())
        return false;
    // Always by the full path: a relative one would be resolved against the working directory.
    if (!m_loader.Load(path.c_str()))
        return false;
    if (m_pathString) {
        Core::CCharString relative(path.c_str());
        // A negative index means that no root folder holds the file. The full path is then
        // assigned afresh, so the result does not depend on what the search left in the string.
        if (m_roots.FindContainingFolder(relative) < 0)
            relative = path.c_str();
        m_pathString->SetValue(relative.GetString());
    }
    if (m_nameString) {
        const size_t slash = path.find_last_of('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // Only the last extension goes: "/s/kick.v2.wav" gives "kick.v2". A name whose only dot
        // comes first, such as ".wav", gives an empty string.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
        m_nameString->SetValue(name.c_str());
    }
    return true;
}

void CObjectFileDataReceiver::Disconnect()
{
    // Lets go of the loader's objects and of both strings; LoadData treats a null string as one
    // not wanted.
    m_loader.Disconnect();
    m_pathString = nullptr;
    m_nameString = nullptr;
}

// Link commands ------------------------------------------------------------------------------------------

bool CDragSourcesConnect::Execute()
{
    // Ids and types are paired by position. With the ids "a;;b" and the types "x;y;z" the empty id
    // is skipped but keeps its place, so b gets z.
    const std::vector<std::string> idList = SplitItems(ids);
    const std::vector<std::string> typeList = SplitItems(types);
    bool result = true;
    if (idList.empty()) {
        LogError(m_handler, "drag_source_ids string is empty");
        result = false;
    }
    ISkinModel& model = ModelOf(m_handler);
    for (size_t i = 0; i < idList.size(); ++i) {
        const std::string& id = idList[i];
        if (id.empty())
            continue;
        bool serializable = false;
        // The lookup only checks that the object exists and can be serialized; the pointer is not
        // kept, as the relink below supplies it. A failing id makes the result false, but the
        // remaining ids are still connected.
        if (!WithObjectById<Runtime::IDynamicObject>(
                m_handler.GetModelFactory().GetObjects(), id.c_str(), true,
                [&](Runtime::IDynamicObject& object) {
                    serializable = Runtime::GetInterface<Serialization::IValueSerialize>(object) != nullptr;
                })) {
            result = false;
            continue;
        }
        if (!serializable) {
            LogError(m_handler, id + ": cannot use as drag source, object is not serializable.");
            result = false;
            continue;
        }
        auto* provider = new GUIActions::CObjectDataProvider(ItemAt(typeList, i), context);
        model.AddDisconnectable(provider, 1);
        FollowDragDropObject(m_handler, id, *provider, &GUIActions::CObjectDataProvider::SetObject);
        // The call stands left of && so that it is made even when an earlier id has failed; the
        // other way round, one bad id would leave later objects unattached.
        result = m_source.AddDataProvider(*provider) && result;
        if (resetOnMove) {
            // One reset command for each object; all share this source, whose mark tells them to
            // leave the object alone.
            auto* cleanup = new CCleanupCb(model, m_source);
            model.AdoptCommand(cleanup);
            FollowDragDropObject(m_handler, id, *cleanup, &CCleanupCb::SetObject);
            m_source.AddMoveCommand(cleanup);
        }
    }
    // The source is added to the widget even if some ids failed, so the objects that did connect
    // can be dragged.
    return m_widget.AddDragSource(&m_source) && result;
}

bool CDropTargetsConnect::Execute()
{
    const std::vector<std::string> idList = SplitItems(ids);
    const std::vector<std::string> typeList = SplitItems(types);
    // Two separators are at work: ';' parts the objects, ',' the patterns of one object.
    // "*.wav,*.aif;*.mid" gives the first object two patterns and the second one. Root paths are
    // nested the same way.
    const std::vector<std::string> fileTypeList = SplitItems(fileTypes);
    const std::vector<std::string> nameList = SplitItems(fileNameIds);
    const std::vector<std::string> pathList = SplitItems(filePathIds);
    const std::vector<std::string> rootList = SplitItems(rootPaths);
    ISkinModel& model = ModelOf(m_handler);
    const IAppObjectsDictionary& objects = m_handler.GetModelFactory().GetObjects();
    bool result = true;
    // An empty id list is no error here, unlike in the drag source's command: the loop is skipped
    // and the target is still added to the widget.
    for (size_t i = 0; i < idList.size(); ++i) {
        const std::string& id = idList[i];
        if (id.empty())
            continue;
        bool deserializable = false;
        if (!WithObjectById<Runtime::IDynamicObject>(
                objects, id.c_str(), true, [&](Runtime::IDynamicObject& object) {
                    deserializable =
                        Runtime::GetInterface<Serialization::IValueDeSerialize>(object) != nullptr;
                })) {
            result = false;
            continue;
        }
        if (!deserializable) {
            LogError(m_handler, id + ": cannot use as drop target, object is not deserializable.");
            result = false;
            continue;
        }
        const std::string& type = ItemAt(typeList, i);
        const bool filePathTarget = type == "system::filepath";
        // The type and the file types decide which receivers the object gets. An ordinary type
        // alone gives an object receiver, with file types it gives both an object and a file
        // receiver, and "system::filepath" gives a file receiver only, even without file types,
        // which then takes any file.
        if (!filePathTarget) {
            auto* receiver = new GUIActions::CObjectDataReceiver(type, context);
            model.AddDisconnectable(receiver, 1);
            FollowDragDropObject(m_handler, id, *receiver, &GUIActions::CObjectDataReceiver::SetObject);
            // Both kinds of receiver also follow the object with the id "alive", besides their own
            // target.
            FollowDragDropObject(m_handler, "alive", *receiver, &GUIActions::CObjectDataReceiver::SetAlive);
            result = m_target.AddDataReceiver(*receiver, GUI::kDragDropCopy | GUI::kDragDropMove) && result;
        }
        const std::string& fileType = ItemAt(fileTypeList, i);
        if (!fileType.empty() || filePathTarget) {
            auto* receiver = new CObjectFileDataReceiver(type, context);
            model.AddDisconnectable(receiver, 1);
            FollowDragDropObject(m_handler, id, *receiver, &CObjectFileDataReceiver::SetTargetObject);
            FollowDragDropObject(m_handler, "alive", *receiver, &CObjectFileDataReceiver::SetAlive);
            receiver->SetFileTypes(fileType);
            // A missing string is reported; the receiver loads without it.
            auto linkString = [&](const std::string& stringId,
                                  void (CObjectFileDataReceiver::*setter)(Runtime::ICaptureStringObject*)) {
                // An empty entry means that this object wants no such string; without the return
                // it would be looked up and reported as missing.
                if (stringId.empty())
                    return;
                WithObjectById<Runtime::ICaptureStringObject>(objects, stringId.c_str(), true, [](auto&) {});
                FollowDragDropObject(m_handler, stringId, *receiver, setter);
            };
            linkString(ItemAt(nameList, i), &CObjectFileDataReceiver::SetNameString);
            linkString(ItemAt(pathList, i), &CObjectFileDataReceiver::SetPathString);
            receiver->SetRootFolders(ItemAt(rootList, i));
            // A file is offered as a copy only, whereas the object receiver above also takes
            // moves.
            result = m_target.AddDataReceiver(*receiver, GUI::kDragDropCopy) && result;
        }
    }
    return m_widget.AddDropTarget(&m_target) && result;
}

// Set-up -------------------------------------------------------------------------------------------------

int ReadDragOperations(const Attributes& attributes)
{
    const char* text = attributes.GetValue("drag_operations");
    // A missing attribute and an empty one differ: missing gives copy and move, while an empty
    // text splits into no words and gives 0.
    if (!text)
        return GUI::kDragDropCopy | GUI::kDragDropMove;
    int operations = 0;
    // Taken by value because the word is lowered in place. "Copy;LINK" gives copy and link;
    // unknown words are ignored, and since words are not trimmed, " move" is one of them.
    for (std::string word : SplitItems(text)) {
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (word == "copy")
            operations |= GUI::kDragDropCopy;
        else if (word == "move")
            operations |= GUI::kDragDropMove;
        else if (word == "link")
            operations |= GUI::kDragDropLink;
    }
    return operations;
}

void CRecursiveWidgetGraphics::Draw(Graphics::IDrawSurface& surface)
{
    // Drawing, hit test and opacity go to the widget's recursive drawer, while the size methods
    // below use the widget itself.
    m_widget.GetRecursiveDrawer().Draw(surface);
}

bool CRecursiveWidgetGraphics::HitTest(const Core::C2DPoint& point)
{
    return m_widget.GetRecursiveDrawer().HitTest(point);
}

bool CRecursiveWidgetGraphics::SetOpacity(double opacity)
{
    return m_widget.GetRecursiveDrawer().SetOpacity(opacity);
}

Core::C2DSize CRecursiveWidgetGraphics::GetSize() const
{
    return m_widget.GetSize();
}

Core::IEventProvider* CRecursiveWidgetGraphics::GetSizeChangedEvent()
{
    return m_widget.GetSizeChangedEvent();
}

void CRecursiveWidgetGraphics::SetSize(const Core::C2DSize& size)
{
    // Resizes the real widget, not just the image shown during a drag.
    m_widget.SetSize(size);
}

// Only sets things up and queues the links. The result covers the exposures; how the queued
// commands fare is not part of it.
bool SetupDragDrop(CSkinUIElementsHandler& handler, GUI::IWidgetBase& widget, const Attributes& attributes,
                   Graphics::I2DGraphics* dragImage)
{
    CSkinModelFactory& factory = handler.GetModelFactory();
    ISkinModel& model = ModelOf(handler);
    const char* id = attributes.GetValue("id");
    const bool hasId = id && *id;
    bool result = true;
    // An empty list makes no drag source (the widget is still mouse-sensitive, as for any list).
    const char* dragIds = attributes.GetValue("drag_source_ids");
    if (dragIds && *dragIds) {
        auto* source = new CModelDragSourceCapture(&widget);
        model.AddDisconnectable(source, 1);
        source->SetAllowedOperations(ReadDragOperations(attributes));
        source->SetDragImage(dragImage);
        // Makes the widget take the mouse unless the attribute turns that off explicitly; a
        // missing attribute does not count as false.
        if (!IsFalse(attributes, "mouse_sensitive"))
            widget.SetMouseSensitive(true);
        handler.GetHost().WatchCapture(source);
        auto* connect = new CDragSourcesConnect(*source, handler, widget);
        // The texts are copied into the command, so it does not rely on the attributes still
        // existing when it is executed.
        connect->ids = Text(attributes, "drag_source_ids");
        connect->types = Text(attributes, "drag_applicative_types");
        connect->context = Text(attributes, "drag_context");
        connect->resetOnMove = !IsFalse(attributes, "reset_drag_source_on_move");
        factory.QueueLink(connect);
        // The exposed names are built from the widget's id, so without one the source works but
        // publishes nothing.
        if (hasId) {
            result = factory.ExposeEnabled(*source, attributes, "drag_") && result;
            result = ExposeCount(handler, attributes, ".dragging", source->GetDraggingCount(),
                                 source->GetDraggingChangedEvent(), 0, 1) &&
                     result;
            result = ExposeCount(handler, attributes, ".drag_operation", source->GetOperationCount(),
                                 source->GetOperationChangedEvent(), 1, 4) &&
                     result;
        }
    }
    // Only the presence of the attribute counts here: an empty list still makes a drop target,
    // though one without receivers.
    if (attributes.GetValue("drop_target_ids")) {
        auto* target = new CModelDropTargetCapture(&widget);
        model.AddDisconnectable(target, 1);
        handler.GetHost().WatchCapture(target);
        auto* connect = new CDropTargetsConnect(*target, handler, widget);
        connect->ids = Text(attributes, "drop_target_ids");
        connect->fileTypes = Text(attributes, "drop_file_types");
        connect->types = Text(attributes, "drop_applicative_types");
        connect->context = Text(attributes, "drop_context");
        connect->fileNameIds = Text(attributes, "dropped_file_name_string_ids");
        connect->filePathIds = Text(attributes, "dropped_file_path_string_ids");
        connect->rootPaths = Text(attributes, "dropped_file_root_paths");
        factory.QueueLink(connect);
        if (hasId) {
            result = factory.ExposeEnabled(*target, attributes, "drop_") && result;
            result = ExposeCount(handler, attributes, ".dropping", target->GetDroppingCount(),
                                 target->GetHoveringChangedEvent(), 0, 1) &&
                     result;
            result = ExposeCount(handler, attributes, ".drop_operation", target->GetOperationCount(),
                                 target->GetOperationChangedEvent(), 1, 4) &&
                     result;
            const std::string dropped = std::string(id) + ".dropped";
            // An event rather than a count, so it does not go through ExposeCount and needs its
            // own check that the name is wanted.
            if (IsWanted(factory, dropped.c_str()))
                result =
                    model.AddEventProvider(dropped.c_str(), &target->GetDroppedEvent(), nullptr, 0) && result;
        }
    }
    return result;
}

} // namespace Orlo::AppEngine
