#pragma once

#include <functional>
#include <string>

#include "appengine/actions/object_clipboard_actions.h"
#include "appengine/actions/object_file_actions.h"
#include "core/collections.h"
#include "core/command.h"
#include "core/object_dictionary.h"
#include "core/value_holders.h"
#include "gui/drag_drop.h"
#include "system/paths.h"

namespace Orlo::GUI {
class IWidget;
class IWidgetBase;
} // namespace Orlo::GUI

// Dragging model objects out of a skin's widgets and dropping objects and files onto them. Each
// drag and each drop is one edit gesture of the skin: the capture objects below are open while
// it runs. GUI thread only.
namespace Orlo::AppEngine {

class CSkinUIElementsHandler;

// A count read through a function: the state a drag or drop exposes as a read-only parameter.
class CCountFunction final : public Containers::IConstCount
{
public:
    explicit CCountFunction(std::function<int()> get) : m_get(std::move(get)) {}
    int GetCount() const override { return m_get(); }

private:
    std::function<int()> m_get;
};

// A widget's drag source: the providers of the objects it carries, the after-move resets, and
// the capture open from the start of a drag to its end.
class CModelDragSourceCapture final : public GUI::CDragDropSourceBase,
                                      public Core::CCapture,
                                      public virtual Core::IDisconnect
{
public:
    explicit CModelDragSourceCapture(GUI::IWidgetBase* widget) : m_widget(widget) {}
    ~CModelDragSourceCapture() override;

    GUI::IWidgetBase* GetWidget() const { return m_widget; }
    // Set by a drop target of the same widget while this drag runs: no reset after the move.
    void MarkDroppedOnItself() { m_droppedOnItself = true; }
    bool IsDroppedOnItself() const { return m_droppedOnItself; }
    // The drag running in this thread, if it comes from a skin widget.
    static CModelDragSourceCapture* GetActiveDrag();

    Containers::IConstCount& GetDraggingCount() { return m_draggingCount; }
    Containers::IConstCount& GetOperationCount() { return m_operationCount; }

    // IDragDropSource
    int BeginDrag(const Core::C2DPoint& downPosition, const GUI::IMouseEvent& event) override;
    void EndDrag(int operation) override;

    // IDisconnect: the widget forgets this source.
    void Disconnect() override;

private:
    GUI::IWidgetBase* m_widget;
    bool m_droppedOnItself = false;
    CCountFunction m_draggingCount{[this] { return IsDragging() ? 1 : 0; }};
    CCountFunction m_operationCount{[this] { return GetOperation(); }};
};

// A widget's drop target over the receivers of its objects and files.
class CModelDropTargetCapture final : public Core::CCapture,
                                      public GUI::CDragDropTargetBase,
                                      public virtual Core::IDisconnect
{
public:
    explicit CModelDropTargetCapture(GUI::IWidgetBase* widget) : m_widget(widget) {}

    Containers::IConstCount& GetDroppingCount() { return m_droppingCount; }
    Containers::IConstCount& GetOperationCount() { return m_operationCount; }

    // IDragDropTarget
    int OnDragEnter(System::IClipboard& clipboard, const GUI::IMouseEvent& event, int allowed) override;
    void OnDragLeave() override;
    int OnDrop(System::IClipboard& clipboard, const GUI::IMouseEvent& event, int allowed) override;
    int UpdateOperation(System::IClipboard& clipboard, const GUI::IMouseEvent& event, int allowed) override;

    // IDisconnect: the widget forgets this target.
    void Disconnect() override;

private:
    GUI::IWidgetBase* m_widget;
    CCountFunction m_droppingCount{[this] { return IsHovering() ? 1 : 0; }};
    CCountFunction m_operationCount{[this] { return GetOperation(); }};
};

// Receives a dropped file into one object: the first file of the drop, accepted by its
// extension ("*.wav,*.aif"; none or "*.*" takes any), loaded by its full path; the path string
// gets the path relative to the first root folder holding the file, the name string its name
// without extension.
class CObjectFileDataReceiver final : public GUI::IClipboardDataReceiver, public virtual Core::IDisconnect
{
public:
    CObjectFileDataReceiver(const std::string& applicativeType, const std::string& context)
        : m_loader(applicativeType, context)
    {
    }

    void SetTargetObject(Runtime::IDynamicObject* object) { m_loader.SetTargetObject(object); }
    void SetAlive(Runtime::ICaptureParamObject* alive) { m_loader.SetAlive(alive); }
    void SetFileTypes(const std::string& types) { m_fileTypes = types; }
    void SetRootFolders(const std::string& list) { m_roots.AddFolders(list.c_str(), ','); }
    void SetPathString(Runtime::ICaptureStringObject* string) { m_pathString = string; }
    void SetNameString(Runtime::ICaptureStringObject* string) { m_nameString = string; }

    // Whether the pattern list accepts the file: the extension from the last '.' on, compared
    // byte for byte with each "*" + extension item.
    static bool AcceptsFile(const std::string& fileTypes, const std::string& path);

    // IClipboardDataReceiver
    GUI::TypesIterator* CreateTypesIterator() override;
    bool CanLoadData(System::IClipboard& clipboard) override;
    bool LoadData(System::IClipboard& clipboard) override;

    void Disconnect() override;

private:
    GUIActions::CObjectFileLoader m_loader;
    std::string m_fileTypes;
    System::CRootPathList m_roots;
    Runtime::ICaptureStringObject* m_pathString = nullptr;
    Runtime::ICaptureStringObject* m_nameString = nullptr;
};

// The link commands that connect a widget's drag source and drop target to the objects named by
// its attributes. Each object is followed out of the model and back (a collection item's, which a
// lower count deletes): what held it lets go meanwhile.
class CDragSourcesConnect final : public virtual Core::TIReturnCommand<bool>
{
public:
    CDragSourcesConnect(CModelDragSourceCapture& source, CSkinUIElementsHandler& handler,
                        GUI::IWidgetBase& widget)
        : m_source(source), m_handler(handler), m_widget(widget)
    {
    }
    std::string ids, types, context;
    bool resetOnMove = true;

    bool Execute() override;

private:
    CModelDragSourceCapture& m_source;
    CSkinUIElementsHandler& m_handler;
    GUI::IWidgetBase& m_widget;
};

class CDropTargetsConnect final : public virtual Core::TIReturnCommand<bool>
{
public:
    CDropTargetsConnect(CModelDropTargetCapture& target, CSkinUIElementsHandler& handler,
                        GUI::IWidgetBase& widget)
        : m_target(target), m_handler(handler), m_widget(widget)
    {
    }
    std::string ids, fileTypes, types, context, fileNameIds, filePathIds, rootPaths;

    bool Execute() override;

private:
    CModelDropTargetCapture& m_target;
    CSkinUIElementsHandler& m_handler;
    GUI::IWidgetBase& m_widget;
};

// A native widget drawn with its child windows, as the drag image of its drag source.
class CRecursiveWidgetGraphics final : public Graphics::I2DGraphics
{
public:
    explicit CRecursiveWidgetGraphics(GUI::IWidget& widget) : m_widget(widget) {}

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    Core::C2DSize GetSize() const override;
    Core::IEventProvider* GetSizeChangedEvent() override;
    void SetSize(const Core::C2DSize& size) override;
    Core::TIArgEventProvider<const Core::C2DRectangle&>& GetRedrawEvent() override { return m_redraw; }
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }
    void ClipOutOpaqueArea(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
    }
    void SetScale(double) override {}

private:
    GUI::IWidget& m_widget;
    Core::TArgEventProvider<const Core::C2DRectangle&> m_redraw;
};

// The allowed operations of "drag_operations": the words "copy", "move" and "link" in any case,
// ';'-separated; copy and move without the attribute.
int ReadDragOperations(const Containers::IConstNamedAttributes& attributes);

// The drag-and-drop part of a widget element's set-up: a drag source for "drag_source_ids" with
// dragImage (may be null), a drop target for "drop_target_ids", their link commands and
// exposures. True when nothing failed.
bool SetupDragDrop(CSkinUIElementsHandler& handler, GUI::IWidgetBase& widget,
                   const Containers::IConstNamedAttributes& attributes, Graphics::I2DGraphics* dragImage);

} // namespace Orlo::AppEngine
