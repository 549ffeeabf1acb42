#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/collections.h"
#include "core/event_provider.h"
#include "core/value_holders.h"
#include "graphics/draw_surface.h"
#include "gui/gui_events.h"
#include "system/clipboard.h"

// Drag sources and drop targets attached to widgets, the lists a widget keeps of them, and the
// reusable bases built from data providers and receivers. Points are in the coordinates of the
// widget holding the source or target. GUI thread only.
namespace Orlo::GUI {

// Operations combine as bits.
enum DragDropOperation : int
{
    kDragDropNone = 0,
    kDragDropCopy = 1,
    kDragDropMove = 2,
    kDragDropLink = 4,
};

using TypesIterator = Containers::IConstValueIterator<const char*>;

// Every type name of a new iterator, which it then deletes; nothing for null.
template <class F> void ForEachType(TypesIterator* created, F function)
{
    std::unique_ptr<TypesIterator> types(created);
    if (!types)
        return;
    for (types->First(); !types->IsDone(); types->Next())
        if (const char* name = types->GetValue())
            function(name);
}

class IClipboardDataProvider
{
public:
    virtual TypesIterator* CreateTypesIterator() = 0; // the caller owns it; null when none
    virtual bool SaveDataForType(System::IClipboard& clipboard, const char* typeName) = 0;
    virtual ~IClipboardDataProvider() = default;
};

class IClipboardDataReceiver
{
public:
    virtual TypesIterator* CreateTypesIterator() = 0;
    virtual bool CanLoadData(System::IClipboard& clipboard) = 0;
    virtual bool LoadData(System::IClipboard& clipboard) = 0;
    virtual ~IClipboardDataReceiver() = default;
};

class IDragDropSource : public virtual IClipboardDataProvider
{
public:
    virtual bool AcceptsDragAt(const Core::C2DPoint& point) = 0;
    virtual Graphics::I2DGraphics* GetDragImage() = 0;
    virtual void GetDragImageOrigin(Core::C2DPoint& origin) = 0;
    virtual bool SupportsType(const char* typeName) = 0;
    // The allowed operations; 0 refuses the drag.
    virtual int BeginDrag(const Core::C2DPoint& downPosition, const IMouseEvent& event) = 0;
    virtual bool GiveFeedback(int operation) = 0; // true when the source set the cursor itself
    virtual void EndDrag(int operation) = 0;
};

class IDragDropTarget
{
public:
    virtual bool AcceptsDropAt(const Core::C2DPoint& point) = 0;
    virtual TypesIterator* CreateTypesIterator() = 0;
    virtual int OnDragEnter(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) = 0;
    virtual int OnDragOver(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) = 0;
    virtual void OnDragLeave() = 0;
    virtual int OnDrop(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) = 0;
    virtual int UpdateOperation(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) = 0;
    virtual ~IDragDropTarget() = default;
};

// The sources and targets of one widget (not owned), and the steps that move a drop in progress
// between its targets through a current-target slot.
class CDragDropLists
{
public:
    bool AppendSource(IDragDropSource* source);
    bool AppendTarget(IDragDropTarget* target);
    bool EraseSource(IDragDropSource* source); // the first entry only
    bool EraseTarget(IDragDropTarget* target);
    // The last appended that accepts the point; null entries are skipped.
    IDragDropSource* FindSourceAt(const Core::C2DPoint& point) const;
    IDragDropTarget* FindTargetAt(const Core::C2DPoint& point) const;
    size_t GetSourceCount() const { return m_sources.size(); }
    size_t GetTargetCount() const { return m_targets.size(); }
    const std::list<IDragDropTarget*>& GetTargets() const { return m_targets; }

    static int EnterTarget(IDragDropTarget*& slot, IDragDropTarget* target, System::IClipboard& clipboard,
                           const IMouseEvent& event, int allowed);
    static int OverTarget(IDragDropTarget*& slot, IDragDropTarget* target, System::IClipboard& clipboard,
                          const IMouseEvent& event, int allowed);
    static void LeaveTarget(IDragDropTarget*& slot);
    // A non-zero result keeps the target in the slot.
    static int DropOnTarget(IDragDropTarget*& slot, IDragDropTarget* target, System::IClipboard& clipboard,
                            const IMouseEvent& event, int allowed);
    static int FinishDrop(IDragDropTarget*& slot, IDragDropTarget* target, System::IClipboard& clipboard,
                          const IMouseEvent& event, int allowed);

private:
    std::list<IDragDropSource*> m_sources;
    std::list<IDragDropTarget*> m_targets;
};

// Control with copy, then Alt with link, then move, copy, link, in that order of preference.
int ChooseOperation(const IMouseEvent& event, int operations);

// A drag source over data providers, one per offered type (the first added keeps a type).
class CDragDropSourceBase : public Core::CEnable, public virtual IDragDropSource
{
public:
    CDragDropSourceBase() = default;
    CDragDropSourceBase(const CDragDropSourceBase&) = delete;
    CDragDropSourceBase& operator=(const CDragDropSourceBase&) = delete;

    // IDragDropSource
    bool AcceptsDragAt(const Core::C2DPoint& point) override;
    Graphics::I2DGraphics* GetDragImage() override { return m_dragImage; }
    void GetDragImageOrigin(Core::C2DPoint& origin) override { origin = {}; }
    bool SupportsType(const char* typeName) override;
    int BeginDrag(const Core::C2DPoint& downPosition, const IMouseEvent& event) override;
    bool GiveFeedback(int operation) override;
    void EndDrag(int operation) override; // a completed move runs the move commands

    // IClipboardDataProvider
    TypesIterator* CreateTypesIterator() override;
    bool SaveDataForType(System::IClipboard& clipboard, const char* typeName) override;

    // True when the provider brought at least one new type. The provider must outlive the base.
    bool AddDataProvider(IClipboardDataProvider& provider);
    void AddMoveCommand(Core::ICommand* command); // borrowed
    void SetAllowedOperations(int operations) { m_allowed = operations; }
    void SetDragImage(Graphics::I2DGraphics* image) { m_dragImage = image; }
    int GetOperation() const { return m_operation; }
    bool IsDragging() const { return m_dragging; }
    Core::IEventProvider& GetOperationChangedEvent() { return m_operationChanged; }
    Core::IEventProvider& GetDraggingChangedEvent() { return m_draggingChanged; }

private:
    void SetOperation(int operation);
    void SetDragging(bool dragging);

    std::map<std::string, IClipboardDataProvider*> m_providers;
    std::list<Core::ICommand*> m_moveCommands;
    int m_operation = 0;
    bool m_dragging = false;
    Core::CEventProvider m_draggingChanged;
    Core::CEventProvider m_operationChanged;
    Graphics::I2DGraphics* m_dragImage = nullptr;
    int m_allowed = kDragDropCopy | kDragDropMove;
};

// A drop target over data receivers, each with the operations it accepts.
class CDragDropTargetBase : public Core::CEnable, public virtual IDragDropTarget
{
public:
    CDragDropTargetBase() = default;
    CDragDropTargetBase(const CDragDropTargetBase&) = delete;
    CDragDropTargetBase& operator=(const CDragDropTargetBase&) = delete;

    // IDragDropTarget
    bool AcceptsDropAt(const Core::C2DPoint& point) override;
    TypesIterator* CreateTypesIterator() override;
    int OnDragEnter(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) override;
    int OnDragOver(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) override;
    void OnDragLeave() override;
    int OnDrop(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) override; // loads nothing
    // Loads the data into every receiver that can; the operation performed, 0 when none loaded.
    int UpdateOperation(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) override;

    bool AddDataReceiver(IClipboardDataReceiver& receiver, int operations); // the receiver must outlive the base
    int GetOperation() const { return m_operation; }
    bool IsHovering() const { return m_hovering; }
    Core::IEventProvider& GetOperationChangedEvent() { return m_operationChanged; }
    Core::IEventProvider& GetHoveringChangedEvent() { return m_hoveringChanged; }
    Core::IEventProvider& GetDroppedEvent() { return m_dropped; }

private:
    int Evaluate(System::IClipboard& clipboard, const IMouseEvent& event, int allowed);
    void SetOperation(int operation);
    void SetHovering(bool hovering);

    std::list<std::pair<IClipboardDataReceiver*, int>> m_receivers;
    std::set<std::string> m_types;
    int m_operation = 0;
    bool m_hovering = false;
    Core::CEventProvider m_hoveringChanged;
    Core::CEventProvider m_operationChanged;
    Core::CEventProvider m_dropped;
};

} // namespace Orlo::GUI
