/*
 * Carries drags between a native widget and OLE in both directions. Outgoing, a press picks a
 * source, a move past the threshold builds the data object and the drop source, and DoDragDrop
 * then runs until the drag ends; the source is asked for a format on its first request, and the
 * bytes land in the container for later ones. Incoming, the drop target turns each OLE call into
 * one step of the framework's target lists, with the foreign data object wrapped as a clipboard.
 * Sources and helper are held by plain pointers, so RemoveDragSource and Unregister have to clear
 * those pointers before the objects behind them go.
 */
#include "gui/ole_drag_drop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "graphics/bitmap.h"
#include "graphics/dc_bridge.h"
#include "gui/window_layer.h"

namespace Orlo::GUI {

using namespace Win32;

namespace {

constexpr int kNameSize = 256;

// The aspect and index set here are part of the key that SameEntry compares, so data stored
// through the clipboard view is found again by a request built here.
FORMATETC HGlobalFormat(CLIPFORMAT format)
{
    return {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// The mask keeps copy (1), move (2) and link (4) and drops the other effect bits, such as the
// scroll flag in the top bit.
DWORD OperationToEffect(int operation)
{
    return DWORD(operation) & 7;
}

// Handles of a medium copied for another holder; interfaces are shared.
bool DuplicateMedium(const STGMEDIUM& from, CLIPFORMAT format, STGMEDIUM& to)
{
    // The whole structure is copied first, which brings over the type and the interface pointers;
    // the cases below then replace the handle or count the new holder.
    to = from;
    switch (from.tymed) {
    case TYMED_HGLOBAL:
    case TYMED_FILE:
    case TYMED_GDI:
    case TYMED_MFPICT:
    case TYMED_ENHMF:
        to.hGlobal = OleDuplicateData(from.hGlobal, format, 0);
        // A null handle in the original copies as null and counts as success; only a real handle
        // that could not be duplicated fails.
        if (!to.hGlobal && from.hGlobal)
            return false;
        break;
    case TYMED_ISTREAM:
        if (to.pstm)
            to.pstm->AddRef();
        break;
    case TYMED_ISTORAGE:
        if (to.pstg)
            to.pstg->AddRef();
        break;
    default: break;
    }
    if (to.pUnkForRelease)
        to.pUnkForRelease->AddRef();
    return true;
}

// The medium type is left out of the key. GetData can so tell a format held in another medium from
// one not held, and SetData replaces an entry even when its medium type changes.
bool SameEntry(const FORMATETC& a, const FORMATETC& b)
{
    return a.cfFormat == b.cfFormat && a.dwAspect == b.dwAspect && a.lindex == b.lindex;
}

// A block of global memory taken over from a medium.
class CWin32OwnedGlobalDataBuffer final : public Core::IConstBuffer
{
public:
    // Takes over both parts of the medium, so the caller must not call ReleaseStgMedium on it
    // afterwards. release may be null.
    CWin32OwnedGlobalDataBuffer(HGLOBAL memory, IUnknown* release) : m_memory(memory), m_release(release) {}
    ~CWin32OwnedGlobalDataBuffer() override
    {
        if (m_locked)
            GlobalUnlock(m_memory);
        // By the rule for storage media, a medium with a release object is freed by that object;
        // GlobalFree is right only without one.
        if (m_release)
            m_release->Release();
        else
            GlobalFree(m_memory);
    }
    CWin32OwnedGlobalDataBuffer(const CWin32OwnedGlobalDataBuffer&) = delete;
    CWin32OwnedGlobalDataBuffer& operator=(const CWin32OwnedGlobalDataBuffer&) = delete;

    const void* GetBuffer() const override
    {
        // Locked on the first call and kept locked until destruction, so the pointer handed out
        // stays valid as long as the buffer lives and later calls return the same one.
        if (!m_locked)
            m_locked = GlobalLock(m_memory);
        return m_locked;
    }
    // GlobalSize may report more than was asked for at allocation, so the size can exceed the
    // number of bytes the writer stored.
    size_t GetSize() const override { return GlobalSize(m_memory); }

private:
    HGLOBAL m_memory;
    IUnknown* m_release;
    mutable void* m_locked = nullptr;
};

// The names of a data object's formats.
class Win32DataObjectFormatsIter final : public Containers::IConstValueIterator<const char*>
{
public:
    explicit Win32DataObjectFormatsIter(IDataObject* data) : m_data(data)
    {
        if (m_data)
            m_data->AddRef();
    }
    ~Win32DataObjectFormatsIter() override
    {
        Reset();
        if (m_data)
            m_data->Release();
    }
    Win32DataObjectFormatsIter(const Win32DataObjectFormatsIter&) = delete;
    Win32DataObjectFormatsIter& operator=(const Win32DataObjectFormatsIter&) = delete;

    // The missing enumerator is the end mark. It is also missing before First, so a fresh iterator
    // reads as done until First or Next opens it.
    bool IsDone() const override { return m_enumerator == nullptr; }
    void Reset() override
    {
        if (m_enumerator)
            m_enumerator->Release();
        m_enumerator = nullptr;
        m_name[0] = 0;
    }
    void First() override
    {
        // Open may hand back an enumerator that is already part way through, hence the rewind
        // before the first entry is fetched.
        if (!Open())
            return;
        m_enumerator->Reset();
        Next();
    }
    void Next() override
    {
        // Open makes an enumerator when none is held: Next without First gives the first format,
        // and Next after the end starts over.
        if (!Open())
            return;
        FORMATETC format{};
        ULONG fetched = 0;
        // The end of the list and a failed call are treated alike: the enumerator goes, IsDone
        // turns true and the name becomes empty.
        if (m_enumerator->Next(1, &format, &fetched) != S_OK || fetched != 1) {
            Reset();
            return;
        }
        System::GetClipboardFormatName(format.cfFormat, m_name, kNameSize);
    }
    const char* GetValue() const override { return m_name; }

private:
    bool Open()
    {
        if (!m_enumerator && m_data && m_data->EnumFormatEtc(DATADIR_GET, &m_enumerator) != S_OK)
            m_enumerator = nullptr;
        return m_enumerator != nullptr;
    }

    IDataObject* m_data;
    IEnumFORMATETC* m_enumerator = nullptr;
    char m_name[kNameSize] = {};
};

} // namespace

// Only a single exact effect matches. Copy with move is 1 | 2 = 3, which has no case and gives
// kDragDropNone.
int EffectToOperation(DWORD effect)
{
    switch (effect) {
    case DROPEFFECT_COPY: return kDragDropCopy;
    case DROPEFFECT_MOVE: return kDragDropMove;
    case DROPEFFECT_LINK: return kDragDropLink;
    default: return kDragDropNone;
    }
}

// ---- container

CGenericDataObjectContainer::~CGenericDataObjectContainer()
{
    for (auto& entry : m_entries) {
        CoTaskMemFree(entry.format.ptd);
        ReleaseStgMedium(&entry.medium);
    }
}

HRESULT CGenericDataObjectContainer::GetData(const FORMATETC* format, STGMEDIUM* medium)
{
    if (!format)
        return E_INVALIDARG;
    if (!medium)
        return E_POINTER;
    // Cleared before the search, so that a request that finds nothing does not leave an old handle
    // in the caller's structure.
    medium->hGlobal = nullptr;
    for (auto& entry : m_entries) {
        if (!SameEntry(entry.format, *format))
            continue;
        // The search can stop at the first match, because SetData keeps at most one entry for a
        // format, aspect and index.
        if (!(entry.format.tymed & format->tymed))
            return DV_E_TYMED;
        return DuplicateMedium(entry.medium, entry.format.cfFormat, *medium) ? S_OK : E_OUTOFMEMORY;
    }
    return DV_E_FORMATETC;
}

HRESULT CGenericDataObjectContainer::QueryGetData(const FORMATETC* format) const
{
    if (!format)
        return E_INVALIDARG;
    if (!(format->dwAspect & DVASPECT_CONTENT))
        return DV_E_DVASPECT;
    // The error code comes from the last entry looked at: DV_E_CLIPFORMAT if its medium type
    // fitted, otherwise DV_E_TYMED, which is also the answer of an empty container. The data
    // object below only compares the result with S_OK.
    HRESULT verdict = DV_E_TYMED;
    for (auto& entry : m_entries) {
        const bool tymedMatches = (entry.format.tymed & format->tymed) != 0;
        if (tymedMatches && entry.format.cfFormat == format->cfFormat)
            return S_OK;
        verdict = tymedMatches ? DV_E_CLIPFORMAT : DV_E_TYMED;
    }
    return verdict;
}

HRESULT CGenericDataObjectContainer::SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release)
{
    if (!format || !medium)
        return E_INVALIDARG;
    // The medium to store is complete before an entry is touched, so a failed copy leaves the
    // container as it was. On failure the caller still owns its medium, with or without release.
    STGMEDIUM stored{};
    if (release)
        stored = *medium;
    else if (!DuplicateMedium(*medium, format->cfFormat, stored))
        return E_OUTOFMEMORY;
    for (auto& entry : m_entries) {
        if (!SameEntry(entry.format, *format))
            continue;
        CoTaskMemFree(entry.format.ptd);
        ReleaseStgMedium(&entry.medium);
        // Replaced in place, so the other entries keep their positions; enumerators address
        // entries by index.
        entry.format = *format;
        entry.medium = stored;
        return S_OK;
    }
    m_entries.push_back({*format, stored});
    return S_OK;
}

// ---- data object clipboard

Win32DataObjectClipboard::Win32DataObjectClipboard(IDataObject* data) : m_data(data)
{
    if (m_data)
        m_data->AddRef();
}

Win32DataObjectClipboard::~Win32DataObjectClipboard()
{
    if (m_data)
        m_data->Release();
}

// Copies the bytes into a new global block and hands it to the data object. When that is our own
// dragged object, the block ends in its container, which is how a source's SaveDataForType
// delivers data.
bool Win32DataObjectClipboard::SetData(const void* data, int count, const char* formatName)
{
    const CLIPFORMAT format = CLIPFORMAT(System::GetClipboardFormatId(formatName));
    if (!m_data || format == 0 || !data || count < 1)
        return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size_t(count));
    void* bytes = GlobalLock(memory);
    // A failed allocation gives a null handle, and locking that gives null too, so this one test
    // covers both failures.
    if (!bytes) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(bytes, data, size_t(count));
    GlobalUnlock(memory);
    FORMATETC request = HGlobalFormat(format);
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = memory;
    // TRUE passes the block to the data object, but only if the call succeeds; after S_OK it must
    // not be touched here.
    if (m_data->SetData(&request, &medium, TRUE) == S_OK)
        return true;
    GlobalFree(memory); // refused: the block is still ours
    return false;
}

bool Win32DataObjectClipboard::IsFormatAvailable(const char* formatName)
{
    FORMATETC request = HGlobalFormat(CLIPFORMAT(System::GetClipboardFormatId(formatName)));
    return m_data && request.cfFormat != 0 && m_data->QueryGetData(&request) == S_OK;
}

// The buffer is created with new and not kept here, so the caller has to destroy it. Null means an
// unknown name, no data object, a refused request or a medium other than global memory.
Core::IConstBuffer* Win32DataObjectClipboard::GetData(const char* formatName)
{
    FORMATETC request = HGlobalFormat(CLIPFORMAT(System::GetClipboardFormatId(formatName)));
    if (!m_data || request.cfFormat == 0)
        return nullptr;
    STGMEDIUM medium{};
    if (m_data->GetData(&request, &medium) != S_OK)
        return nullptr;
    // The buffer class can hold only global memory, so another kind of medium is given back at
    // once.
    if (medium.tymed != TYMED_HGLOBAL) {
        ReleaseStgMedium(&medium);
        return nullptr;
    }
    // No ReleaseStgMedium here: the handle and its release object both pass to the buffer, which
    // frees them in its destructor.
    return new CWin32OwnedGlobalDataBuffer(medium.hGlobal, medium.pUnkForRelease);
}

Containers::IConstValueIterator<const char*>* Win32DataObjectClipboard::CreateFormatsIterator()
{
    // The iterator takes its own reference to the data object, so it may outlive this clipboard.
    return new Win32DataObjectFormatsIter(m_data);
}

// ---- mouse event of a drop

bool CDragDropMouseEvent::IsModifierDown(int kind) const
{
    // A kind without a case, 2 among them, reads as not pressed.
    switch (kind) {
    case 0: return (m_keyState & MK_ALT) != 0;
    case 1: return (m_keyState & MK_SHIFT) != 0;
    case 3: return (m_keyState & MK_CONTROL) != 0;
    default: return false;
    }
}

bool CDragDropMouseEvent::IsButtonDown(int button) const
{
    switch (button) {
    case 0: return (m_keyState & MK_LBUTTON) != 0;
    case 1: return (m_keyState & MK_RBUTTON) != 0;
    case 2: return (m_keyState & MK_MBUTTON) != 0;
    case 3: return (m_keyState & (MK_XBUTTON1 | MK_XBUTTON2)) != 0;
    default: return false;
    }
}

// ---- the dragged data object and its format enumerator

class CWin32DragDropHelper::Win32DragDataObject final : public TComObject<IDataObject, IID_IDataObject>
{
public:
    // The source is not owned. ForgetSource has to run before the source is destroyed, since OLE
    // or a drop target may hold this object longer than the drag lasts.
    explicit Win32DragDataObject(IDragDropSource& source) : m_source(&source) {}

    // The source went, or the drag is over: only the formats already written stay.
    void ForgetSource() { m_source = nullptr; }

    // IDataObject. Formats are written by the source on their first request, then kept.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format)
            return DV_E_FORMATETC;
        // Asks the container first. On a miss the source writes through a clipboard view of this
        // same object, so its bytes arrive by way of SetData in the container, and the second look
        // there returns a copy. A later request for the format no longer reaches the source.
        if (m_container.GetData(format, medium) == S_OK)
            return S_OK;
        // The clipboard view writes global memory only, so there is no use asking the source for
        // another medium.
        if (!(format->tymed & TYMED_HGLOBAL))
            return DV_E_TYMED;
        char name[kNameSize];
        System::GetClipboardFormatName(format->cfFormat, name, kNameSize);
        Win32DataObjectClipboard view(this);
        if (!m_source || !m_source->SaveDataForType(view, name))
            return DV_E_CLIPFORMAT;
        // A source that reports success without having stored the requested format still ends in
        // an error here, because the answer comes from the container alone.
        return m_container.GetData(format, medium);
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return STG_E_MEDIUMFULL; }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        // Answers without making the source write anything: a format not stored yet is only
        // checked by name with SupportsType. Once the source is forgotten, the container alone
        // decides.
        if (m_container.QueryGetData(format) == S_OK)
            return S_OK;
        if (!format)
            return DV_E_FORMATETC;
        if (!(format->tymed & TYMED_HGLOBAL))
            return DV_E_TYMED;
        char name[kNameSize];
        System::GetClipboardFormatName(format->cfFormat, name, kNameSize);
        return m_source && m_source->SupportsType(name) ? S_OK : DV_E_CLIPFORMAT;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override
    {
        if (!in || !out)
            return E_INVALIDARG;
        *out = *in;
        // The format does not depend on a target device; the return code tells the caller that the
        // output is equivalent to the input.
        out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override
    {
        return m_container.SetData(format, medium, release);
    }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** enumerator) override;
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    class CEnumFormatEtc;
    ~Win32DragDataObject() override = default;

    IDragDropSource* m_source;
    CGenericDataObjectContainer m_container;
};

// The container's formats, then one HGLOBAL format per type the source offers.
class CWin32DragDropHelper::Win32DragDataObject::CEnumFormatEtc final
    : public TComObject<IEnumFORMATETC, IID_IEnumFORMATETC>
{
public:
    // Holds a reference to the data object whose container it reads.
    CEnumFormatEtc(Win32DragDataObject& data, CGenericDataObjectContainer& container)
        : m_data(data), m_types(data.m_source ? data.m_source->CreateTypesIterator() : nullptr),
          m_container(container)
    {
        // Keeps the container and the m_source field readable for as long as the enumerator lives.
        // It does not keep the source itself alive, which is why Step checks m_source each time.
        m_data.AddRef();
    }

    // IEnumFORMATETC
    HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) override
    {
        ULONG written = 0;
        if (m_types && formats)
            for (ULONG i = 0; i < count; ++i)
                if (Step(&formats[written]))
                    ++written;
        if (fetched)
            *fetched = written;
        return written > 0 ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        if (!m_types)
            return S_OK;
        for (ULONG i = 0; i < count; ++i)
            Step(nullptr);
        return S_OK;
    }
    HRESULT Reset() override
    {
        // -1 stands before the first entry, as Step advances before it reads. The types iterator
        // needs no rewind here: Step calls First on it when it reaches the end of the container.
        m_index = -1;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** copy) override
    {
        if (!copy)
            return S_OK;
        // The types iterator cannot be copied by position, so the clone gets a new one and walks
        // to the same place. With m_index 2, Skip(3) takes the clone from -1 to 2.
        auto* clone = new CEnumFormatEtc(m_data, m_container);
        clone->Skip(ULONG(m_index + 1));
        *copy = clone;
        return S_OK;
    }

private:
    ~CEnumFormatEtc() override { m_data.Release(); }

    // One position further; the entry there, when there is one, goes to out.
    bool Step(FORMATETC* out)
    {
        // With two stored entries and three types from the source, positions 0 and 1 come from the
        // container, 2 calls First, 3 and 4 call Next, and 5 finds the iterator done. Callers must
        // have checked that m_types is not null.
        ++m_index;
        if (m_index < m_container.GetCount()) {
            if (out)
                *out = m_container.GetFormat(m_index);
            return true;
        }
        // The iterator belongs to the source, so it must not be touched once the source has been
        // forgotten.
        if (!m_data.m_source)
            return false;
        if (m_index == m_container.GetCount())
            m_types->First();
        else
            m_types->Next();
        if (m_types->IsDone())
            return false;
        const CLIPFORMAT format = CLIPFORMAT(System::GetClipboardFormatId(m_types->GetValue()));
        if (format == 0)
            return false;
        if (out)
            *out = HGlobalFormat(format);
        return true;
    }

    Win32DragDataObject& m_data;
    std::unique_ptr<TypesIterator> m_types; // the source's: not read once the source is forgotten
    int m_index = -1;
    CGenericDataObjectContainer& m_container;
};

HRESULT CWin32DragDropHelper::Win32DragDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC** enumerator)
{
    // The direction is ignored: the same list is given for reading and for writing. The caller
    // owns the one reference the new enumerator starts with.
    if (!enumerator)
        return E_INVALIDARG;
    *enumerator = new CEnumFormatEtc(*this, m_container);
    return S_OK;
}

// ---- drop source

class CWin32DragDropHelper::CWin32DropSource final : public TComObject<IDropSource, IID_IDropSource>
{
public:
    explicit CWin32DropSource(CWin32DragDropHelper& helper) : m_helper(helper) {}

    // IDropSource
    HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override
    {
        if (escapePressed == TRUE)
            return DRAGDROP_S_CANCEL;
        // Only the left button counts, because OnMouseDown picks a source only for that button;
        // letting it go means drop.
        return (keyState & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override
    {
        // Read from the helper on each call and not stored here, because RemoveDragSource may
        // clear it while the drag runs. OLE then shows its default cursors.
        IDragDropSource* source = m_helper.m_dragging;
        return source && source->GiveFeedback(EffectToOperation(effect)) ? S_OK : DRAGDROP_S_USEDEFAULTCURSORS;
    }

private:
    ~CWin32DropSource() override = default;

    CWin32DragDropHelper& m_helper;
};

// ---- drop target

class CWin32DragDropHelper::CWin32DropTarget final : public TComObject<IDropTarget, IID_IDropTarget>
{
public:
    // The shell's drop feedback image follows the drag when its helper can be made.
    explicit CWin32DropTarget(CWin32DragDropHelper& helper) : m_helper(&helper)
    {
        if (CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                             reinterpret_cast<void**>(&m_targetHelper)) != S_OK)
            m_targetHelper = nullptr;
    }

    // The helper goes before a drag that still holds this object may end.
    void ForgetHelper()
    {
        // The current target is told to leave while the link to the helper still stands. After
        // that Step answers DROPEFFECT_NONE, so a drag that still holds this object is refused and
        // does not reach a helper that is gone.
        if (m_currentTarget)
            CDragDropLists::LeaveTarget(m_currentTarget);
        m_helper = nullptr;
    }

    // IDropTarget
    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override
    {
        if (!effect)
            return E_INVALIDARG;
        // Held before the step, which builds its clipboard from m_currentData. DragOver receives
        // no data object and relies on the one kept here.
        Hold(data);
        *effect = Step(keyState, point, *effect, CDragDropLists::EnterTarget);
        POINT screen{point.x, point.y};
        // Called after the step, so that the shell draws its feedback for the effect the framework
        // target chose and not for the one offered.
        if (m_targetHelper)
            m_targetHelper->DragEnter(m_helper ? m_helper->m_window : nullptr, data, &screen, *effect);
        return S_OK;
    }
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override
    {
        if (!effect)
            return E_INVALIDARG;
        *effect = Step(keyState, point, *effect, CDragDropLists::OverTarget);
        POINT screen{point.x, point.y};
        if (m_targetHelper)
            m_targetHelper->DragOver(&screen, *effect);
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        Hold(nullptr);
        CDragDropLists::LeaveTarget(m_currentTarget);
        if (m_targetHelper)
            m_targetHelper->DragLeave();
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override
    {
        if (!effect)
            return E_INVALIDARG;
        // Two steps follow, and the result of the first is the allowed set of the second: if copy
        // and move (3) are offered and DropOnTarget answers copy (1), FinishDrop is called with 1.
        Hold(data);
        *effect = Step(keyState, point, *effect, CDragDropLists::DropOnTarget);
        *effect = Step(keyState, point, *effect, CDragDropLists::FinishDrop);
        POINT screen{point.x, point.y};
        if (m_targetHelper)
            m_targetHelper->Drop(data, &screen, *effect);
        // Let go only after both steps and the shell's drawing, so the object is not kept past the
        // drop.
        Hold(nullptr);
        return S_OK;
    }

private:
    using StepFunction = int (*)(IDragDropTarget*&, IDragDropTarget*, System::IClipboard&, const IMouseEvent&, int);

    ~CWin32DropTarget() override
    {
        if (m_targetHelper)
            m_targetHelper->Release();
        Hold(nullptr);
    }

    void Hold(IDataObject* data)
    {
        // The new reference is taken before the old one is released: Drop usually passes the
        // object held since DragEnter, whose count must not touch zero in between.
        if (data)
            data->AddRef();
        if (m_currentData)
            m_currentData->Release();
        m_currentData = data;
    }

    // Runs one step of the framework targets at the point; the OLE effect of its result.
    DWORD Step(DWORD keyState, POINTL point, DWORD allowed, StepFunction step)
    {
        if (!m_helper || !m_helper->m_window)
            return DROPEFFECT_NONE;
        POINT client{point.x, point.y};
        // OLE gives screen coordinates in pixels. They are made relative to the window first and
        // only then converted to framework units, in which the targets are looked up.
        ScreenToClient(m_helper->m_window, &client);
        const Core::C2DPoint position = ToFrameworkUnits(m_helper->m_window, Core::C2DPoint(client.x, client.y));
        IDragDropTarget* target = m_helper->FindTargetAt(position);
        // The clipboard and the event live on the stack for this one step, so a target must not
        // keep pointers to them.
        Win32DataObjectClipboard clipboard(m_currentData);
        CDragDropMouseEvent event(keyState, position);
        // The step sees only the three operation bits of the offer. Its answer is narrowed to one
        // operation: 2 comes back as move, while 3 becomes none.
        return OperationToEffect(EffectToOperation(
            DWORD(step(m_currentTarget, target, clipboard, event, int(allowed & 7)))));
    }

    CWin32DragDropHelper* m_helper;
    IDropTargetHelper* m_targetHelper = nullptr;
    IDataObject* m_currentData = nullptr;
    IDragDropTarget* m_currentTarget = nullptr;
};

// ---- drag images

// The image helper, in its second form when there is one; null when none can be made (the drag
// then runs without an image).
IDragSourceHelper* CWin32DragDropHelper::CreateImageHelper()
{
    IDragSourceHelper* helper = nullptr;
    if (CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDragSourceHelper,
                         reinterpret_cast<void**>(&helper)) != S_OK)
        return nullptr;
    IDragSourceHelper2* second = nullptr;
    // A successful query adds a reference of its own, so the first interface is released before
    // the pointer is replaced. The caller gets exactly one reference to release.
    if (helper->QueryInterface(IID_IDragSourceHelper2, reinterpret_cast<void**>(&second)) == S_OK) {
        second->SetFlags(DSH_ALLOWDROPDESCRIPTIONTEXT);
        helper->Release();
        helper = second;
    }
    return helper;
}

// The source's drag graphics drawn at the window's scale, the pointer where it grabbed them; the
// window's own image when the source has none.
void CWin32DragDropHelper::InitializeDragImage(IDragSourceHelper& helper, IDragDropSource& source,
                                               const IMouseEvent& event, IDataObject& data)
{
    Graphics::I2DGraphics* image = source.GetDragImage();
    if (!image) {
        const Core::C2DPoint device = ToDevicePoint(m_window, event.GetPosition());
        POINT point{device.x, device.y};
        helper.InitializeFromWindow(m_window, &point, &data);
        return;
    }
    // Size, grab point and drawing scale are all taken from this one window, so that they agree in
    // device pixels.
    HWND window = event.GetNativeEvent() ? event.GetNativeEvent()->GetWindowHandle() : m_window;
    const Core::C2DSize size = ToDeviceSize(window, image->GetSize());
    Core::C2DPoint origin;
    source.GetDragImageOrigin(origin);
    const Core::C2DPoint position = event.GetPosition();
    // In device pixels, like the image (the grab point would drift from the pointer above 96 DPI).
    const Core::C2DPoint offset =
        ToDevicePoint(window, Core::C2DPoint(position.x - origin.x, position.y - origin.y));
    // Beside the pointer the screen shows at most its own size of the image: the part of that size
    // around the grab point. A skin's widget may be 16384 pixels a side, and a bitmap of all of
    // it took a gigabyte and seconds to draw at the start of each drag.
    const Core::C2DSize shown(std::clamp(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1, std::max(size.width, 1)),
                              std::clamp(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1, std::max(size.height, 1)));
    // For an image 5000 wide on a virtual screen 1920 wide, grabbed at 4800: shown is 1920, 4800 -
    // 960 = 3840 is clamped to 5000 - 1920 = 3080, and the pointer sits at 4800 - 3080 = 1720 in
    // the bitmap. An image that fits has corner 0 and keeps its offset.
    const Core::C2DPoint corner(
        std::clamp(offset.x - shown.width / 2, 0, std::max(size.width - shown.width, 0)),
        std::clamp(offset.y - shown.height / 2, 0, std::max(size.height - shown.height, 0)));
    HBITMAP bitmap = Graphics::CreateDIBSectionBitmap(shown, 32);
    if (!bitmap)
        return;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    // The surface exists only inside this block, so it is gone before the bitmap is taken out of
    // the DC and the DC is deleted.
    if (std::unique_ptr<Graphics::IAdaptedDrawSurface> surface{Graphics::CreateDrawSurfaceForDC(dc)}) {
        const double scale = GetWindowScaleFactor(window);
        // corner is already in device pixels while the image draws in framework units, so the
        // shift must not be scaled; the order of these two calls matters.
        surface->GetTransform().Translate(-corner.x, -corner.y);
        surface->GetTransform().Scale(scale, scale);
        image->Draw(*surface);
        surface->Flush();
    }
    // The bitmap has to leave the DC before it is handed on or deleted, since GDI does not delete
    // a bitmap that is still selected.
    SelectObject(dc, previous);
    DeleteDC(dc);
    SHDRAGIMAGE description{};
    description.sizeDragImage = {shown.width, shown.height};
    description.ptOffset = {offset.x - corner.x, offset.y - corner.y};
    description.hbmpDragImage = bitmap;
    description.crColorKey = GetSysColor(COLOR_WINDOW);
    if (helper.InitializeFromBitmap(&description, &data) != S_OK)
        DeleteObject(bitmap); // not taken over
}

// ---- the helper

CWin32DragDropHelper::~CWin32DragDropHelper()
{
    // Has to run while m_window is still set, as the registration is revoked by window handle.
    Unregister();
    m_window = nullptr;
}

void CWin32DragDropHelper::Unregister()
{
    // This test also keeps OLE's initialization count balanced: OleUninitialize below pairs with
    // the OleInitialize made when the drop target was created.
    if (!m_dropTarget)
        return;
    if (m_window)
        RevokeDragDrop(m_window);
    // Revoking gives up OLE's reference, but a running drag may hold another, so the object is cut
    // off from this helper before our own reference goes. OLE is shut down last, after the calls
    // that need it.
    m_dropTarget->ForgetHelper();
    m_dropTarget->Release();
    m_dropTarget = nullptr;
    OleUninitialize();
}

void CWin32DragDropHelper::SetWindow(HWND window)
{
    if (window == m_window)
        return;
    // Revokes on the old window, so it must come before m_window changes. Targets added while
    // there was no window are registered by the test below.
    Unregister();
    m_window = window;
    if (m_window && GetTargetCount() > 0)
        RegisterDropTarget();
}

HRESULT CWin32DragDropHelper::RegisterDropTarget()
{
    if (m_dropTarget || !m_window)
        return S_OK;
    // RegisterDragDrop works only on a thread where OLE is initialized. The matching call is in
    // Unregister.
    OleInitialize(nullptr);
    m_dropTarget = new CWin32DropTarget(*this);
    return RegisterDragDrop(m_window, m_dropTarget);
}

bool CWin32DragDropHelper::AddDropTarget(IDragDropTarget* target)
{
    // Without a window only the list grows; SetWindow registers later, when it finds the list not
    // empty.
    AppendTarget(target);
    RegisterDropTarget();
    return true;
}

bool CWin32DragDropHelper::RemoveDropTarget(IDragDropTarget* target)
{
    if (!EraseTarget(target))
        return false;
    if (GetTargetCount() == 0 && m_window)
        Unregister();
    return true;
}

bool CWin32DragDropHelper::RemoveDragSource(IDragDropSource* source)
{
    if (!EraseSource(source))
        return false;
    // Otherwise the next mouse move would call BeginDrag on a source that is gone.
    if (source == m_pendingSource)
        m_pendingSource = nullptr;
    // Clearing m_dragging stops cursor feedback and the final EndDrag; ForgetSource stops requests
    // for formats not written yet. The OLE loop itself goes on with the formats already stored.
    if (source == m_dragging) {
        m_dragging = nullptr;
        if (m_dragData)
            m_dragData->ForgetSource();
    }
    return true;
}

bool CWin32DragDropHelper::OnMouseDown(const IMouseEvent& event)
{
    const Core::C2DPoint position = event.GetPosition();
    // A press without the left button, or away from the sources, also clears a source left from an
    // earlier press.
    m_pendingSource = GetSourceCount() > 0 && event.IsButtonDown(0) ? FindSourceAt(position) : nullptr;
    m_downPosition = position;
    return m_pendingSource != nullptr;
}

bool CWin32DragDropHelper::OnMouseMove(const IMouseEvent& event)
{
    if (!m_pendingSource || !event.IsButtonDown(0))
        return false;
    const Core::C2DPoint position = event.GetPosition();
    // The system metric is the full width of a box centred on the press, so half of it applies to
    // each side. With a metric of 4, a move of 2 does nothing and a move of 3 starts the drag; one
    // axis is enough.
    const int halfWidth = GetSystemMetricForDpi(SM_CXDRAG) / 2;
    const int halfHeight = GetSystemMetricForDpi(SM_CYDRAG) / 2;
    if (std::abs(position.x - m_downPosition.x) <= halfWidth && std::abs(position.y - m_downPosition.y) <= halfHeight)
        return false;
    IDragDropSource* source = m_pendingSource;
    // The source gets the press position, not the current one. When it answers 0 it stays pending,
    // so the next move asks it again.
    const int allowed = source->BeginDrag(m_downPosition, event);
    if (allowed == 0)
        return false;
    auto* data = new Win32DragDataObject(*source);
    auto* dropSource = new CWin32DropSource(*this);
    // Initialization is counted, so this pair stands apart from the one held by a registered drop
    // target, and a widget that has only sources can drag too.
    OleInitialize(nullptr);
    IDragSourceHelper* imageHelper = CreateImageHelper();
    // Must precede DoDragDrop: the shell helper stores the image in the data object through
    // SetData, so the container also holds formats the source never wrote.
    if (imageHelper)
        InitializeDragImage(*imageHelper, *source, event, *data);
    DWORD effect = DROPEFFECT_NONE;
    // The loop runs timers and posted requests: RemoveDragSource may take the source meanwhile.
    m_dragging = source;
    m_dragData = data;
    // Does not return until the drag has ended. Meanwhile this widget's own drop target may be
    // called, as well as the source through the data object.
    const HRESULT result = DoDragDrop(data, dropSource, DWORD(allowed) & 7, &effect);
    m_dragData = nullptr;
    // A drop target may keep the data object after the drop; from here on it gets only what was
    // written during the drag.
    data->ForgetSource();
    if (imageHelper)
        imageHelper->Release();
    // m_dragging is tested and not the local source, which may have been removed and destroyed
    // inside the loop. A drop answered with DROPEFFECT_MOVE reports kDragDropMove; a cancelled
    // drag reports none.
    if (m_dragging && result == DRAGDROP_S_DROP)
        m_dragging->EndDrag(EffectToOperation(effect));
    else if (m_dragging && result == DRAGDROP_S_CANCEL)
        m_dragging->EndDrag(kDragDropNone);
    m_dragging = nullptr;
    OleUninitialize();
    // The OLE loop consumes the button release that ends the drag, so OnMouseUp cannot be relied
    // on to clear this.
    m_pendingSource = nullptr;
    dropSource->Release();
    data->Release();
    return true;
}

} // namespace Orlo::GUI
