#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/clipboard.h"
#include "win32/window.h"

// OLE drag and drop, shaped as Win32: COM-style interfaces with counted references, data objects
// carrying FORMATETC / STGMEDIUM pairs, drop targets registered on windows and the modal drag
// loop. A drag runs between the windows of the calling thread (drop targets of other threads'
// windows are not reached); drops from other programs arrive through the display backend (XDND
// on X11) and reach the registered targets as drags whose data object reads the other program's
// data. Everything runs on the thread that owns the windows.
namespace Orlo::Win32 {

using HRESULT = int32_t;
using ULONG = uint32_t;
using CLIPFORMAT = WORD;

constexpr HRESULT MakeResult(uint32_t value)
{
    return HRESULT(value);
}

constexpr HRESULT S_OK = 0, S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001), E_NOINTERFACE = MakeResult(0x80004002),
                  E_POINTER = MakeResult(0x80004003), E_FAIL = MakeResult(0x80004005),
                  E_OUTOFMEMORY = MakeResult(0x8007000E), E_INVALIDARG = MakeResult(0x80070057);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = MakeResult(0x80040003), DV_E_FORMATETC = MakeResult(0x80040064),
                  DV_E_TYMED = MakeResult(0x80040069), DV_E_CLIPFORMAT = MakeResult(0x8004006A),
                  DV_E_DVASPECT = MakeResult(0x8004006B), STG_E_MEDIUMFULL = MakeResult(0x80030070),
                  DATA_S_SAMEFORMATETC = MakeResult(0x00040130);
constexpr HRESULT DRAGDROP_S_DROP = MakeResult(0x00040100), DRAGDROP_S_CANCEL = MakeResult(0x00040101),
                  DRAGDROP_S_USEDEFAULTCURSORS = MakeResult(0x00040102),
                  DRAGDROP_E_NOTREGISTERED = MakeResult(0x80040100),
                  DRAGDROP_E_ALREADYREGISTERED = MakeResult(0x80040101),
                  DRAGDROP_E_INVALIDHWND = MakeResult(0x80040102), CO_E_NOTINITIALIZED = MakeResult(0x800401F0);

constexpr bool SUCCEEDED(HRESULT result)
{
    return result >= 0;
}

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    bool operator==(const GUID&) const = default;
};
using IID = GUID;
using REFIID = const IID&;

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumFORMATETC{0x00000103, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDropSource{0x00000121, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDropTarget{0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Objects delete themselves when their last reference goes.
class IUnknown
{
public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class IStream : public IUnknown
{
protected:
    ~IStream() = default;
};

class IStorage : public IUnknown
{
protected:
    ~IStorage() = default;
};

// Formats and media (the clipboard formats CF_TEXT, CF_UNICODETEXT and CF_HDROP: win32/clipboard.h).
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_NULL = 0, TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4, TYMED_ISTORAGE = 8,
                TYMED_GDI = 16, TYMED_MFPICT = 32, TYMED_ENHMF = 64;
constexpr DWORD DATADIR_GET = 1, DATADIR_SET = 2;

struct DVTARGETDEVICE;

struct FORMATETC
{
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
static_assert(sizeof(FORMATETC) == 32);

struct STGMEDIUM
{
    DWORD tymed;
    union {
        HBITMAP hBitmap;
        HANDLE hMetaFilePict;
        HANDLE hEnhMetaFile;
        HGLOBAL hGlobal;
        char16_t* lpszFileName;
        IStream* pstm;
        IStorage* pstg;
    };
    IUnknown* pUnkForRelease;
};
static_assert(sizeof(STGMEDIUM) == 24);

class IEnumFORMATETC : public IUnknown
{
public:
    virtual HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** copy) = 0;

protected:
    ~IEnumFORMATETC() = default;
};

class IAdviseSink;
class IEnumSTATDATA;

class IDataObject : public IUnknown
{
public:
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) = 0;

protected:
    ~IDataObject() = default;
};

// Drop effects and the key state bits of drags (MK_LBUTTON, MK_SHIFT, MK_CONTROL of window.h).
constexpr DWORD DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;
constexpr DWORD MK_ALT = 0x20;

struct POINTL
{
    LONG x;
    LONG y;
};

class IDropSource : public IUnknown
{
public:
    // S_OK goes on, DRAGDROP_S_DROP drops, DRAGDROP_S_CANCEL cancels.
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;

protected:
    ~IDropSource() = default;
};

// Points are screen device pixels; effect carries the allowed effects in and the chosen one out.
class IDropTarget : public IUnknown
{
public:
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;

protected:
    ~IDropTarget() = default;
};

// One COM interface with a plain reference count starting at 1; the object deletes itself at 0.
template <class Interface, const IID& kInterfaceId> class TComObject : public Interface
{
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == kInterfaceId) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    TComObject() = default;
    virtual ~TComObject() = default;

private:
    ULONG m_references = 1;
};

// Drag images: the source side hands the image of a drag over with its data object; the drag loop
// shows it beside the pointer in a translucent window that input passes through. The target
// side's helper has nothing to add (the loop draws the image over every window).
struct SHDRAGIMAGE
{
    SIZE sizeDragImage;
    POINT ptOffset; // the pointer's position inside the image
    HBITMAP hbmpDragImage;
    COLORREF crColorKey;
};

inline constexpr GUID CLSID_DragDropHelper{0x4657278A, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
inline constexpr IID IID_IDropTargetHelper{0x4657278B, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
inline constexpr IID IID_IDragSourceHelper{0xDE5BF786, 0x477A, 0x11D2, {0x83, 0x9D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
inline constexpr IID IID_IDragSourceHelper2{0x83E07D0D, 0x0C5F, 0x4163, {0xBF, 0x1A, 0x60, 0xB2, 0x74, 0x05, 0x1E, 0x40}};
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD DSH_ALLOWDROPDESCRIPTIONTEXT = 0x1;
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154), CLASS_E_NOAGGREGATION = MakeResult(0x80040110);

class IDragSourceHelper : public IUnknown
{
public:
    // Takes the bitmap over on success.
    virtual HRESULT InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data) = 0;
    // An image asked of the window; this layer has none to offer (E_FAIL, the drag goes on).
    virtual HRESULT InitializeFromWindow(HWND window, POINT* point, IDataObject* data) = 0;

protected:
    ~IDragSourceHelper() = default;
};

class IDragSourceHelper2 : public IDragSourceHelper
{
public:
    virtual HRESULT SetFlags(DWORD flags) = 0;

protected:
    ~IDragSourceHelper2() = default;
};

class IDropTargetHelper : public IUnknown
{
public:
    virtual HRESULT DragEnter(HWND target, IDataObject* data, POINT* point, DWORD effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT DragOver(POINT* point, DWORD effect) = 0;
    virtual HRESULT Drop(IDataObject* data, POINT* point, DWORD effect) = 0;
    virtual HRESULT Show(BOOL show) = 0;

protected:
    ~IDropTargetHelper() = default;
};

// Only the drag-and-drop helper class is known.
HRESULT CoCreateInstance(const GUID& classId, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Counted per thread: S_OK for the first call, S_FALSE for nested ones.
HRESULT OleInitialize(void* reserved);
void OleUninitialize();
// The window (of the calling thread) becomes a drop target; the registration holds a reference.
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
HRESULT RevokeDragDrop(HWND window);
// The modal drag loop: runs until the source drops or cancels (Escape, lost capture), dispatching
// the thread's other messages meanwhile. The pointer and keys drive the drag and reach no window.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowedEffects, DWORD* effect);

// Frees a medium's content (or releases pUnkForRelease when set).
void ReleaseStgMedium(STGMEDIUM* medium);
// A copy of an HGLOBAL block (the only handle kind this layer makes); null for anything else.
HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT format, UINT flags);
void* CoTaskMemAlloc(size_t bytes);
void* CoTaskMemRealloc(void* block, size_t bytes);
void CoTaskMemFree(void* block);

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

// A drop from another program, for the off-screen backend: the data object is dragged into the
// window under the screen point, moved along the points, then dropped (or left when drop is false).
// Returns the effect the target chose at the end (0 when it was left or refused).
DWORD InjectExternalDrop(IDataObject* data, DWORD allowedEffects, const POINT* points, size_t count, bool drop);
// The window showing the image of the drag running on the calling thread; null without one.
HWND GetDragImageWindow();

} // namespace Orlo::Win32::Testing
