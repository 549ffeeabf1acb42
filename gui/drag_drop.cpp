/*
 * Moves a drag between sources and targets and supplies ready-made bases for both. The lists find
 * the object under a point and pass events through a slot holding the current target, so that
 * enter, over, leave and drop reach the right one in order. The source base saves data through its
 * providers; the target base picks an operation from what its receivers can load and loads only in
 * the final step. Both bases announce state changes through events, and only when a value really
 * changes.
 */
#include "gui/drag_drop.h"

#include <algorithm>
#include <memory>

namespace Orlo::GUI {

namespace {

// Removes one occurrence, so an item appended twice stays listed once.
template <class T> bool EraseFirst(std::list<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// Leaves the slot's target when it is another one and makes the slot hold the new target.
void SwitchTarget(IDragDropTarget*& slot, IDragDropTarget* target)
{
    if (slot && slot != target)
        slot->OnDragLeave();
    slot = target;
}

} // namespace

bool CDragDropLists::AppendSource(IDragDropSource* source)
{
    m_sources.push_back(source);
    return true;
}

bool CDragDropLists::AppendTarget(IDragDropTarget* target)
{
    m_targets.push_back(target);
    return true;
}

bool CDragDropLists::EraseSource(IDragDropSource* source)
{
    return EraseFirst(m_sources, source);
}

bool CDragDropLists::EraseTarget(IDragDropTarget* target)
{
    return EraseFirst(m_targets, target);
}

IDragDropSource* CDragDropLists::FindSourceAt(const Core::C2DPoint& point) const
{
    // Searches from the back, so a later entry wins where several accept the same point.
    for (auto it = m_sources.rbegin(); it != m_sources.rend(); ++it)
        if (*it && (*it)->AcceptsDragAt(point))
            return *it;
    return nullptr;
}

IDragDropTarget* CDragDropLists::FindTargetAt(const Core::C2DPoint& point) const
{
    for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it)
        if (*it && (*it)->AcceptsDropAt(point))
            return *it;
    return nullptr;
}

// The old target hears its leave before the new one hears its enter. A null target just empties
// the slot and gives 0.
int CDragDropLists::EnterTarget(IDragDropTarget*& slot, IDragDropTarget* target, System::IClipboard& clipboard,
                                const IMouseEvent& event, int allowed)
{
    SwitchTarget(slot, target);
    return slot ? slot->OnDragEnter(clipboard, event, allowed) : 0;
}

int CDragDropLists::OverTarget(IDragDropTarget*& slot, IDragDropTarget* target, System::IClipboard& clipboard,
                               const IMouseEvent& event, int allowed)
{
    // The same target gets a move event; a different one is entered instead, and its enter result
    // serves as the answer for this move.
    if (target == slot)
        return slot ? slot->OnDragOver(clipboard, event, allowed) : 0;
    return EnterTarget(slot, target, clipboard, event, allowed);
}

void CDragDropLists::LeaveTarget(IDragDropTarget*& slot)
{
    if (slot)
        slot->OnDragLeave();
    slot = nullptr;
}

int CDragDropLists::DropOnTarget(IDragDropTarget*& slot, IDragDropTarget* target, System::IClipboard& clipboard,
                                 const IMouseEvent& event, int allowed)
{
    // The drop may land on a target that no move event has reached yet, so it is entered first and
    // sees the usual order of calls.
    if (target != slot)
        EnterTarget(slot, target, clipboard, event, allowed);
    int result = slot ? slot->OnDrop(clipboard, event, allowed) : 0;
    // A refused drop is over, while an accepted one keeps its target for FinishDrop.
    if (result == 0)
        slot = nullptr;
    return result;
}

int CDragDropLists::FinishDrop(IDragDropTarget*& slot, IDragDropTarget* target, System::IClipboard& clipboard,
                               const IMouseEvent& event, int allowed)
{
    if (target != slot)
        EnterTarget(slot, target, clipboard, event, allowed);
    int result = slot ? slot->UpdateOperation(clipboard, event, allowed) : 0;
    // Emptied whatever the result, because the drop ends here.
    slot = nullptr;
    return result;
}

int ChooseOperation(const IMouseEvent& event, int operations)
{
    // A modifier counts only if its operation is on offer: with Control held and only move (2)
    // allowed, the result is still move. With copy and link (5) and no modifier, move does not
    // match and copy is chosen.
    if (event.IsModifierDown(3) && (operations & kDragDropCopy))
        return kDragDropCopy;
    if (event.IsModifierDown(0) && (operations & kDragDropLink))
        return kDragDropLink;
    for (int choice : {kDragDropMove, kDragDropCopy, kDragDropLink})
        if (operations & choice)
            return choice;
    return kDragDropNone;
}

// --- Source base ---

bool CDragDropSourceBase::AcceptsDragAt(const Core::C2DPoint&)
{
    return IsEnabled();
}

bool CDragDropSourceBase::SupportsType(const char* typeName)
{
    if (!typeName)
        return false;
    auto it = m_providers.find(typeName);
    return it != m_providers.end() && it->second;
}

int CDragDropSourceBase::BeginDrag(const Core::C2DPoint&, const IMouseEvent&)
{
    // Reset before dragging is announced, so those listeners do not see the operation of an
    // earlier drag.
    SetOperation(0);
    SetDragging(true);
    return m_allowed;
}

bool CDragDropSourceBase::GiveFeedback(int operation)
{
    SetOperation(operation);
    return false;
}

void CDragDropSourceBase::EndDrag(int operation)
{
    SetOperation(operation);
    if (operation == kDragDropMove && (m_allowed & kDragDropMove)) {
        // Runs over a copy of the list, so a command may add further commands without disturbing
        // the loop.
        for (Core::ICommand* command : std::list(m_moveCommands))
            if (command)
                command->Execute();
    }
    // Dragging ends before the operation is reset, so listeners to the dragging change can still
    // read how the drag ended.
    SetDragging(false);
    SetOperation(0);
}

TypesIterator* CDragDropSourceBase::CreateTypesIterator()
{
    // The names point into the map's keys, which stay in place when more providers are added.
    return Containers::NewRangeValueIterator<const char*>(m_providers.begin(), m_providers.end(),
                                                          [](const auto& entry) { return entry.first.c_str(); });
}

bool CDragDropSourceBase::SaveDataForType(System::IClipboard& clipboard, const char* typeName)
{
    if (!typeName)
        return false;
    auto it = m_providers.find(typeName);
    return it != m_providers.end() && it->second && it->second->SaveDataForType(clipboard, typeName);
}

bool CDragDropSourceBase::AddDataProvider(IClipboardDataProvider& provider)
{
    bool added = false;
    ForEachType(provider.CreateTypesIterator(),
                [&](const char* name) { added = m_providers.try_emplace(name, &provider).second || added; });
    return added;
}

void CDragDropSourceBase::AddMoveCommand(Core::ICommand* command)
{
    m_moveCommands.push_back(command);
}

void CDragDropSourceBase::SetOperation(int operation)
{
    if (operation == m_operation)
        return;
    // Stored before the event, so listeners read the new value.
    m_operation = operation;
    m_operationChanged.Notify();
}

void CDragDropSourceBase::SetDragging(bool dragging)
{
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    m_draggingChanged.Notify();
}

// --- Target base ---

bool CDragDropTargetBase::AcceptsDropAt(const Core::C2DPoint&)
{
    return IsEnabled();
}

TypesIterator* CDragDropTargetBase::CreateTypesIterator()
{
    return Containers::NewRangeValueIterator<const char*>(m_types.begin(), m_types.end(),
                                                          [](const std::string& name) { return name.c_str(); });
}

// Joins the operations of the receivers that can load the data and limits them to what the source
// allows. Receivers accepting copy (1) and move or link (6) give 7; with 3 allowed, 3 remains,
// which means move when no modifier is held.
int CDragDropTargetBase::Evaluate(System::IClipboard& clipboard, const IMouseEvent& event, int allowed)
{
    int operations = 0;
    for (auto& [receiver, accepted] : m_receivers)
        if (receiver && receiver->CanLoadData(clipboard))
            operations |= accepted;
    int op = ChooseOperation(event, operations & allowed);
    SetOperation(op);
    // Only switches hovering on. An operation that falls back to 0 leaves it set until the drag
    // leaves or the drop is finished.
    if (!m_hovering && m_operation != 0)
        SetHovering(true);
    return op;
}

int CDragDropTargetBase::OnDragEnter(System::IClipboard& clipboard, const IMouseEvent& event, int allowed)
{
    return Evaluate(clipboard, event, allowed);
}

int CDragDropTargetBase::OnDragOver(System::IClipboard& clipboard, const IMouseEvent& event, int allowed)
{
    return Evaluate(clipboard, event, allowed);
}

int CDragDropTargetBase::OnDrop(System::IClipboard& clipboard, const IMouseEvent& event, int allowed)
{
    // Only checks again whether the drop is acceptable; the data is loaded later, in
    // UpdateOperation.
    return Evaluate(clipboard, event, allowed);
}

void CDragDropTargetBase::OnDragLeave()
{
    SetOperation(0);
    SetHovering(false);
}

int CDragDropTargetBase::UpdateOperation(System::IClipboard& clipboard, const IMouseEvent& event, int allowed)
{
    int op = ChooseOperation(event, allowed);
    SetOperation(op);
    // Sent before loading, with the chosen operation already set for listeners to read.
    m_dropped.Notify();
    bool loaded = false;
    // Does not stop at the first success, so several receivers can take the same data; one that
    // loads is enough for the drop to count.
    for (auto& [receiver, accepted] : m_receivers)
        if (receiver && receiver->CanLoadData(clipboard) && receiver->LoadData(clipboard))
            loaded = true;
    if (!loaded) {
        op = 0;
        SetOperation(0);
    }
    // Hovering ends first, so its listeners still see the operation of a successful drop. The
    // result is kept in a local because the member is then reset to 0.
    SetHovering(false);
    SetOperation(0);
    return op;
}

bool CDragDropTargetBase::AddDataReceiver(IClipboardDataReceiver& receiver, int operations)
{
    m_receivers.emplace_back(&receiver, operations);
    // The set copies each name and keeps it once, even when several receivers share a type.
    ForEachType(receiver.CreateTypesIterator(), [&](const char* name) { m_types.insert(name); });
    return true;
}

void CDragDropTargetBase::SetOperation(int operation)
{
    if (operation == m_operation)
        return;
    m_operation = operation;
    m_operationChanged.Notify();
}

void CDragDropTargetBase::SetHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_hoveringChanged.Notify();
}

} // namespace Orlo::GUI
