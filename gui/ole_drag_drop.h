#pragma once

#include <vector>

#include "gui/drag_drop.h"
#include "win32/drag_drop.h"

// The OLE side of drag and drop: the helper every native widget carries, which starts drags from
// its sources and registers a drop target on its window while it has framework drop targets, the
// data objects that cross OLE, and the clipboard view through which sources write and targets
// read dragged data. GUI thread only; reference counts are plain.
namespace Orlo::GUI {

// Framework operations and OLE effects share their bits; a combination reads as none.
int EffectToOperation(Win32::DWORD effect);

// Format and medium pairs; the container owns every medium in it.
class CGenericDataObjectContainer
{
public:
    CGenericDataObjectContainer() = default;
    ~CGenericDataObjectContainer();
    CGenericDataObjectContainer(const CGenericDataObjectContainer&) = delete;
    CGenericDataObjectContainer& operator=(const CGenericDataObjectContainer&) = delete;

    // A copy of the stored medium of the format (same format, aspect and index).
    Win32::HRESULT GetData(const Win32::FORMATETC* format, Win32::STGMEDIUM* medium);
    Win32::HRESULT QueryGetData(const Win32::FORMATETC* format) const;
    // With release the container takes the caller's medium over; otherwise it keeps a copy.
    Win32::HRESULT SetData(const Win32::FORMATETC* format, Win32::STGMEDIUM* medium, Win32::BOOL release);
    int GetCount() const { return int(m_entries.size()); }
    const Win32::FORMATETC& GetFormat(int index) const { return m_entries[size_t(index)].format; }

private:
    struct CEntry
    {
        Win32::FORMATETC format;
        Win32::STGMEDIUM medium;
    };
    std::vector<CEntry> m_entries;
};

// A data object seen as a clipboard: formats by name (the two standard names and registered
// names), blocks of bytes in global memory.
class Win32DataObjectClipboard final : public System::IClipboard
{
public:
    explicit Win32DataObjectClipboard(Win32::IDataObject* data); // takes a reference; may be null
    ~Win32DataObjectClipboard() override;
    Win32DataObjectClipboard(const Win32DataObjectClipboard&) = delete;
    Win32DataObjectClipboard& operator=(const Win32DataObjectClipboard&) = delete;

    // IClipboard
    bool Empty() override { return false; } // a data object cannot be emptied
    bool SetData(const void* data, int count, const char* formatName) override;
    bool IsFormatAvailable(const char* formatName) override;
    uint32_t GetSequenceNumber() override { return uint32_t(-1); }
    Core::IConstBuffer* GetData(const char* formatName) override;
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override;
    bool IsOwnContent() override { return false; } // a drag may come from another program

private:
    Win32::IDataObject* m_data;
};

namespace Private {
// A native event of nothing: every value 0, results ignored.
class CDummyEvent final : public IEvent, public INativeEvent
{
public:
    INativeEvent* GetNativeEvent() const override { return const_cast<CDummyEvent*>(this); }
    uint32_t GetMessage() override { return 0; }
    WPARAM GetWParam() override { return 0; }
    LPARAM GetLParam() override { return 0; }
    HWND GetWindowHandle() override { return nullptr; }
    LRESULT GetResult() override { return 0; }
    void SetResult(LRESULT) override {}
};
} // namespace Private

// The mouse event of a drag over a drop target: OLE key state bits and a client position.
class CDragDropMouseEvent final : public IMouseEvent
{
public:
    CDragDropMouseEvent(Win32::DWORD keyState, const Core::C2DPoint& position)
        : m_keyState(keyState), m_position(position)
    {
    }
    INativeEvent* GetNativeEvent() const override { return m_dummy.GetNativeEvent(); }
    Core::C2DPoint GetPosition() const override { return m_position; }
    bool IsModifierDown(int kind) const override;
    bool IsButtonDown(int button) const override;
    bool IsAnyButtonDown() const override { return (m_keyState & 0x73) != 0; }

private:
    Win32::DWORD m_keyState;
    Core::C2DPoint m_position;
    Private::CDummyEvent m_dummy;
};

// The drag-and-drop helper of a native widget: its sources and targets (not owned), the drop
// target registered on its window, and the drag started from a pressed source.
class CWin32DragDropHelper : public CDragDropLists
{
public:
    class CWin32DropTarget;
    class CWin32DropSource;
    class Win32DragDataObject;

    CWin32DragDropHelper() = default;
    ~CWin32DragDropHelper();
    CWin32DragDropHelper(const CWin32DragDropHelper&) = delete;
    CWin32DragDropHelper& operator=(const CWin32DragDropHelper&) = delete;

    // The widget's window after WM_CREATE, null at WM_DESTROY.
    void SetWindow(HWND window);
    HWND GetWindow() const { return m_window; }
    // Registers the drop target on the window unless done already (S_OK then, or without a window).
    Win32::HRESULT RegisterDropTarget();
    bool IsDropTargetRegistered() const { return m_dropTarget != nullptr; }
    bool AddDropTarget(IDragDropTarget* target);
    bool RemoveDropTarget(IDragDropTarget* target); // the last one revokes the registration
    // A source that goes while its drag runs is let go: the drag ends without reaching it.
    bool RemoveDragSource(IDragDropSource* source);

    // Mouse messages of the widget: the press picks the source, a move far enough from the press
    // runs the whole drag (true then), the release forgets the source.
    bool OnMouseDown(const IMouseEvent& event);
    bool OnMouseMove(const IMouseEvent& event);
    void OnMouseUp() { m_pendingSource = nullptr; }

private:
    friend class CWin32DropSource;
    friend class CWin32DropTarget;
    void Unregister();
    static Win32::IDragSourceHelper* CreateImageHelper();
    void InitializeDragImage(Win32::IDragSourceHelper& helper, IDragDropSource& source, const IMouseEvent& event,
                             Win32::IDataObject& data);

    HWND m_window = nullptr;
    CWin32DropTarget* m_dropTarget = nullptr;
    IDragDropSource* m_pendingSource = nullptr;
    IDragDropSource* m_dragging = nullptr;    // the source of the drag that runs
    Win32DragDataObject* m_dragData = nullptr; // its data, while the drag runs
    Core::C2DPoint m_downPosition;
};

} // namespace Orlo::GUI
