/*
 * Keeps device contexts, bitmaps, regions and fonts as shared objects behind numeric handles, and
 * implements the GDI calls that work on them. A creating call builds an object and registers it in
 * one process-wide table; later calls turn the handle back into a shared pointer and answer with a
 * failure value when that finds nothing. A DC's state holds handles of its bitmap and font, an
 * origin and an optional clip; pixel calls add the origin first and then test the clip in device
 * pixels. Bitmap bytes are laid out so that cairo can view them, and region arithmetic is
 * pixman's. A bitmap also records the DC it is selected into, so selecting, restoring and deleting
 * have to keep both sides in step.
 */
#include "win32/gdi.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "core/utf_conversion.h"
#include "win32/cairo_bridge.h"
#include "win32/gdi_objects.h"
#include "win32/platform/font_backend.h"
#include "win32/window.h"

namespace Orlo::Win32::Detail {

namespace {

// Bitmaps larger than this are refused instead of failing the allocation.
constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;

// The table is one owner of every registered object; code that has looked an object up is another.
// The mutex guards the map and the counter, not the contents of the objects.
struct CHandleTable
{
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<CGdiObject>> objects;
    // Ids only count up and a freed one is not handed out again, so a stale handle finds nothing
    // instead of somebody else's new object.
    uintptr_t next = 0x10000;
};

CHandleTable& GetTable()
{
    static CHandleTable* table = new CHandleTable; // lives to the end of the process: handles may be freed by static destructors
    return *table;
}

// Rows are whole 32-bit words. In 64 bits: a width near INT_MAX has rows past int's range.
int64_t StrideFor(int width, int bitsPerPixel)
{
    // Adding 31 before the division rounds up to a full word: 33 pixels of 1 bit give (33 + 31) /
    // 32 = 2 words, 8 bytes; 3 pixels of 24 bits give 103 / 32 = 3 words, 12 bytes.
    return ((int64_t(width) * bitsPerPixel + 31) / 32) * 4;
}

} // namespace

// The handle is a number, not an address: it must go through Find and can't be dereferenced.
HGDIOBJ Register(std::shared_ptr<CGdiObject> object)
{
    auto& table = GetTable();
    std::lock_guard lock(table.mutex);
    const uintptr_t id = table.next;
    table.next += 4;
    table.objects.emplace(id, std::move(object));
    return reinterpret_cast<HGDIOBJ>(id);
}

// The result shares ownership, so the object stays alive for the caller even if another thread
// unregisters the handle right after the lock is released.
std::shared_ptr<CGdiObject> Find(HGDIOBJ handle)
{
    if (!handle)
        return nullptr;
    auto& table = GetTable();
    std::lock_guard lock(table.mutex);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == table.objects.end() ? nullptr : found->second;
}

std::shared_ptr<CGdiObject> Unregister(HGDIOBJ handle)
{
    if (!handle)
        return nullptr;
    auto& table = GetTable();
    std::lock_guard lock(table.mutex);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.objects.end())
        return nullptr;
    // Moved out before the erase so that the object's last reference is dropped by the caller,
    // after the lock is gone. A destructor that freed another handle under the lock would wait for
    // this non-recursive mutex forever.
    auto object = std::move(found->second);
    table.objects.erase(found);
    return object;
}

std::shared_ptr<CBitmapObject> FindBitmap(HGDIOBJ handle)
{
    return FindAs<CBitmapObject>(handle, EObjectKind::Bitmap);
}

std::shared_ptr<CDeviceContext> FindDC(HDC dc)
{
    return FindAs<CDeviceContext>(dc, EObjectKind::DC);
}

std::shared_ptr<CRegionObject> FindRegion(HRGN region)
{
    return FindAs<CRegionObject>(region, EObjectKind::Region);
}

std::shared_ptr<CFontObject> FindFont(HFONT font)
{
    return FindAs<CFontObject>(font, EObjectKind::Font);
}

// Bitmaps ---------------------------------------------------------------------------------------

CBitmapObject::CBitmapObject(int width, int height, int bitsPerPixel, bool deviceDependent)
    : CGdiObject(EObjectKind::Bitmap), m_width(width), m_height(height), m_bitsPerPixel(bitsPerPixel),
      m_stride(int(StrideFor(width, bitsPerPixel))), m_deviceDependent(deviceDependent),
      m_buffer(std::make_shared<CPixelBuffer>())
{
    // The stride was narrowed to int in the initializer list, so the size must have been bounded
    // before construction, as MakeBitmap does.
    const uint64_t bytes = uint64_t(m_stride) * uint64_t(height);
    if (std::shared_ptr<Core::CMemoryShare> share = Core::GetThreadMemoryShare()) {
        const std::string what =
            "a bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        m_buffer->charge.Open(std::move(share), what.c_str());
        // The memory is charged before it is allocated. A refused charge leaves the byte vector
        // empty, and MakeBitmap reads that as failure.
        if (!m_buffer->charge.Take(bytes))
            return;
    }
    // Pixels start as zero bytes. An allocation that fails throws from here, and MakeBitmap
    // catches it.
    m_buffer->bytes.assign(size_t(bytes), 0);
}

// Finds the nearest palette entry by squared distance in RGB. With black and white, RGB(128, 128,
// 128) is 49152 from black and 48387 from white, so it becomes index 1. An empty palette gives 0.
int CBitmapObject::PaletteIndex(COLORREF color) const
{
    int best = 0;
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is always
    // taken as a candidate.
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < m_palette.size(); ++i) {
        const int dr = int(GetRValue(color)) - m_palette[i].rgbRed;
        const int dg = int(GetGValue(color)) - m_palette[i].rgbGreen;
        const int db = int(GetBValue(color)) - m_palette[i].rgbBlue;
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly less: of equally near or duplicate entries the one with the lowest index wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    return best;
}

// Takes bitmap pixels, with any DC origin already added. Outside the bitmap, or at a depth the
// switch lacks, it returns false and leaves color as it was.
bool CBitmapObject::ReadPixel(int x, int y, COLORREF& color) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return false;
    const uint8_t* row = m_buffer->bytes.data() + size_t(y) * size_t(m_stride);
    // An index past the end of the palette reads as black, since a palette may have fewer entries
    // than the depth can address.
    auto fromPalette = [this](int index) {
        if (index < 0 || size_t(index) >= m_palette.size())
            return COLORREF(0);
        const RGBQUAD& q = m_palette[size_t(index)];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    };
    switch (m_bitsPerPixel) {
    case 1: // cairo's A1 order on little-endian machines: the first pixel is the lowest bit
        color = fromPalette((row[x >> 3] >> (x & 7)) & 1);
        return true;
    case 8:
        color = fromPalette(row[x]);
        return true;
    // Five bits for each channel, with the top bit ignored. They are shifted up without filling
    // the low bits, so 0x7FFF reads as RGB(248, 248, 248), not as full white.
    case 16: {
        const uint16_t w = uint16_t(row[2 * x] | (row[2 * x + 1] << 8));
        color = RGB(BYTE(((w >> 10) & 31) << 3), BYTE(((w >> 5) & 31) << 3), BYTE((w & 31) << 3));
        return true;
    }
    // Bytes lie in the order blue, green, red, which is the reverse of the arguments of RGB. The
    // 32-bit case has the same order with a fourth byte that COLORREF can't carry.
    case 24:
        color = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        return true;
    case 32:
        color = RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
        return true;
    default:
        return false;
    }
}

bool CBitmapObject::WritePixel(int x, int y, COLORREF color)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return false;
    uint8_t* row = m_buffer->bytes.data() + size_t(y) * size_t(m_stride);
    switch (m_bitsPerPixel) {
    case 1: {
        // Eight pixels share a byte, so just this pixel's bit is changed: x = 10 is bit 2 of byte
        // 1. Any palette index other than 0 sets it.
        const uint8_t bit = uint8_t(1u << (x & 7));
        if (PaletteIndex(color))
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= uint8_t(~bit);
        return true;
    }
    case 8:
        row[x] = uint8_t(PaletteIndex(color));
        return true;
    case 16: {
        // Keeps the top five bits of each channel: RGB(255, 128, 8) gives 0x7C00 | 0x0200 | 0x0001
        // = 0x7E01, stored low byte first.
        const uint16_t w = uint16_t(((GetRValue(color) & 0xF8) << 7) | ((GetGValue(color) & 0xF8) << 2) |
                                    (GetBValue(color) >> 3));
        row[2 * x] = uint8_t(w & 0xFF);
        row[2 * x + 1] = uint8_t(w >> 8);
        return true;
    }
    case 24:
        row[3 * x] = GetBValue(color);
        row[3 * x + 1] = GetGValue(color);
        row[3 * x + 2] = GetRValue(color);
        return true;
    // The fourth byte, the alpha, keeps its old value here; WriteARGB is the one that replaces it.
    case 32:
        row[4 * x] = GetBValue(color);
        row[4 * x + 1] = GetGValue(color);
        row[4 * x + 2] = GetRValue(color);
        return true;
    default:
        return false;
    }
}

// At 32 bits the pixel is copied as it is, with its alpha, and x and y must lie inside the bitmap
// because this path has no range check. Other depths go through ReadPixel and come back opaque;
// there a position outside reads as opaque black.
uint32_t CBitmapObject::ReadARGB(int x, int y) const
{
    if (m_bitsPerPixel == 32) {
        uint32_t v;
        // memcpy reads four bytes as a word without breaking the aliasing rules for a byte buffer.
        std::memcpy(&v, m_buffer->bytes.data() + size_t(y) * size_t(m_stride) + 4 * size_t(x), 4);
        return v;
    }
    COLORREF c = 0;
    ReadPixel(x, y, c);
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The counterpart of ReadARGB, with the same precondition at 32 bits. Other depths have no place
// for the alpha, so it is dropped and the colour is fitted to the depth by WritePixel.
void CBitmapObject::WriteARGB(int x, int y, uint32_t argb)
{
    if (m_bitsPerPixel == 32) {
        std::memcpy(m_buffer->bytes.data() + size_t(y) * size_t(m_stride) + 4 * size_t(x), &argb, 4);
        return;
    }
    WritePixel(x, y, RGB(BYTE(argb >> 16), BYTE(argb >> 8), BYTE(argb)));
}

// Regions ---------------------------------------------------------------------------------------

CRegion::CRegion()
{
    pixman_region32_init(&m_region);
}

// The right and bottom edges are outside the region. An empty or inverted rectangle makes an empty
// region, because its negative size would turn into a huge unsigned one.
CRegion::CRegion(int left, int top, int right, int bottom)
{
    if (right > left && bottom > top)
        pixman_region32_init_rect(&m_region, left, top, unsigned(right - left), unsigned(bottom - top));
    else
        pixman_region32_init(&m_region);
}

// pixman reuses or frees what the destination already holds, so the region must be initialized
// before it is copied into.
CRegion::CRegion(const CRegion& other)
{
    pixman_region32_init(&m_region);
    pixman_region32_copy(&m_region, const_cast<pixman_region32_t*>(&other.m_region));
}

CRegion& CRegion::operator=(const CRegion& other)
{
    if (this != &other)
        pixman_region32_copy(&m_region, const_cast<pixman_region32_t*>(&other.m_region));
    return *this;
}

CRegion::~CRegion()
{
    pixman_region32_fini(&m_region);
}

bool CRegion::IsEmpty() const
{
    return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&m_region));
}

// Translates pixman's rectangle count into the codes GDI calls return: an L shape takes two
// rectangles and is therefore COMPLEXREGION.
int CRegion::Complexity() const
{
    const int count = pixman_region32_n_rects(const_cast<pixman_region32_t*>(&m_region));
    return count == 0 ? NULLREGION : count == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void CRegion::Intersect(const CRegion& other)
{
    pixman_region32_intersect(&m_region, &m_region, const_cast<pixman_region32_t*>(&other.m_region));
}

void CRegion::Offset(int dx, int dy)
{
    pixman_region32_translate(&m_region, dx, dy);
}

bool CRegion::Contains(int x, int y) const
{
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&m_region), x, y, nullptr) != 0;
}

// The DC takes ownership of the target. No bitmap is selected here, and SelectObject refuses one
// for a DC with a target.
HDC CreateTargetDC(std::unique_ptr<IDCTarget> target)
{
    auto dc = std::make_shared<CDeviceContext>();
    dc->target = std::move(target);
    return static_cast<HDC>(Register(dc));
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

namespace {

HBITMAP GetStockBitmap()
{
    // The 1 x 1 monochrome bitmap every new memory DC starts with, as on Windows.
    static HBITMAP stock = [] {
        auto bitmap = std::make_shared<CBitmapObject>(1, 1, 1, true);
        // Index 0 is black and 1 is white, so the zeroed pixel starts black.
        bitmap->GetPalette() = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        // The mark lets many DCs hold this bitmap at once (Select skips the ownership check) and
        // keeps DeleteObject from removing it from the table.
        bitmap->stock = true;
        return static_cast<HBITMAP>(Register(bitmap));
    }();
    return stock;
}

HBITMAP RegisterBitmap(std::shared_ptr<CBitmapObject> bitmap)
{
    return static_cast<HBITMAP>(Register(std::move(bitmap)));
}

// Returns null for a bad size or depth, for a bitmap over the limit and for lack of memory. At 32
// bits, 10000 x 10000 passes (stride 40000, limit 2^30 / 10000 = 107374), while 20000 x 20000 is
// refused (80000 against 53687).
std::shared_ptr<CBitmapObject> MakeBitmap(int width, int height, int bitsPerPixel, bool deviceDependent)
{
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || bitsPerPixel > 32)
        return nullptr;
    // Divided, not multiplied: a stride near 2^33 times a height near 2^31 passes 64 bits too.
    // The bound keeps the stride inside int before the bitmap narrows it.
    if (StrideFor(width, bitsPerPixel) > kMaxBitmapBytes / height)
        return nullptr;
    try {
        auto bitmap = std::make_shared<CBitmapObject>(width, height, bitsPerPixel, deviceDependent);
        // The size is known to be positive here, so an empty buffer can only mean that the memory
        // charge was refused.
        return bitmap->GetBuffer()->bytes.empty() ? nullptr : bitmap;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The device clip of a DC: the application clip intersected with the system clip.
std::optional<CRegion> EffectiveClip(const CDeviceContext& dc)
{
    // A copy, so that intersecting it leaves the DC's own clip alone. No value means no limit at
    // all, which differs from an empty region, where nothing may be drawn.
    std::optional<CRegion> clip = dc.state.clip;
    const CRegion* system = dc.target ? dc.target->GetSystemClip() : nullptr;
    if (system) {
        if (clip)
            clip->Intersect(*system);
        else
            clip = *system;
    }
    return clip;
}

// Puts a bitmap into a DC and keeps both sides of the link: state.bitmap in the DC, selectedInto
// in the bitmap. A bitmap other than the stock one can be in one DC at a time. On failure nothing
// has changed.
bool Select(CDeviceContext& dc, HDC handle, HBITMAP bitmap)
{
    auto object = FindBitmap(bitmap);
    if (!object)
        return false;
    if (object->selectedInto && object->selectedInto != handle && !object->stock)
        return false;
    // The old bitmap is released before the new one is claimed. In the opposite order, selecting
    // the same bitmap again would end with its link cleared.
    if (auto previous = FindBitmap(dc.state.bitmap); previous && previous->selectedInto == handle)
        previous->selectedInto = nullptr;
    if (!object->stock)
        object->selectedInto = handle;
    dc.state.bitmap = bitmap;
    return true;
}

// Reports the application clip alone. Having none counts as a simple region, since the whole
// surface is then one rectangle.
int ClipResult(const CDeviceContext& dc)
{
    return dc.state.clip ? dc.state.clip->Complexity() : SIMPLEREGION;
}

} // namespace

HDC CreateCompatibleDC(HDC reference)
{
    // The reference just has to be a live DC, or null; none of its state is taken over.
    if (reference && !FindDC(reference))
        return nullptr;
    auto dc = std::make_shared<CDeviceContext>();
    // Registered before Select, which needs the handle to record in the bitmap.
    HDC handle = static_cast<HDC>(Register(dc));
    Select(*dc, handle, GetStockBitmap());
    return handle;
}

BOOL DeleteDC(HDC dc)
{
    // The handle is looked up as a DC first, so one of another kind stays in the table and the
    // cast below it is valid.
    auto object = std::static_pointer_cast<CDeviceContext>(Unregister(FindDC(dc) ? dc : nullptr));
    if (!object)
        return FALSE;
    // Frees a bitmap for use in other DCs. The comparison matters for saved states: a bitmap named
    // there may have been selected into another DC since, and that link must stay.
    auto release = [dc](HBITMAP bitmap) {
        if (auto b = FindBitmap(bitmap); b && b->selectedInto == dc)
            b->selectedInto = nullptr;
    };
    release(object->state.bitmap);
    for (const auto& state : object->saved)
        release(state.bitmap);
    // ownBitmap is the one GetDC makes for a DC without a window. No caller deletes it, so it goes
    // with the DC.
    if (object->ownBitmap)
        Unregister(object->ownBitmap);
    return TRUE;
}

HDC GetDC(HWND window)
{
    if (window)
        return CreateWindowDC(window);
    auto dc = std::make_shared<CDeviceContext>();
    HDC handle = static_cast<HDC>(Register(dc));
    // One pixel is enough to give the DC a colour depth: CreateCompatibleBitmap looks at the
    // selected bitmap and answers with 32 bits instead of monochrome.
    auto screen = MakeBitmap(1, 1, 32, true);
    dc->ownBitmap = RegisterBitmap(screen);
    Select(*dc, handle, dc->ownBitmap);
    return handle;
}

// A target may ask to keep its DC across releases; the handle then stays valid and the call still
// reports success. Other DCs are deleted, and their handles die with them.
int ReleaseDC(HWND, HDC dc)
{
    if (auto context = FindDC(dc); context && context->target && context->target->KeepOnRelease())
        return 1;
    return DeleteDC(dc) ? 1 : 0;
}

HWND WindowFromDC(HDC dc)
{
    auto object = FindDC(dc);
    return object && object->target ? object->target->GetWindow() : nullptr;
}

// Returns the handle selected before, so that the caller can put it back. Kinds other than bitmaps
// and fonts give null; a region is set through SelectClipRgn.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    auto context = FindDC(dc);
    auto target = Find(object);
    if (!context || !target)
        return nullptr;
    if (target->GetKind() == EObjectKind::Bitmap) {
        if (context->target)
            return nullptr; // window DCs draw into the window
        // Read before Select, which overwrites it.
        HBITMAP previous = context->state.bitmap;
        return Select(*context, dc, static_cast<HBITMAP>(object)) ? previous : nullptr;
    }
    if (target->GetKind() == EObjectKind::Font) {
        HFONT previous = context->state.font;
        context->state.font = static_cast<HFONT>(object);
        return previous;
    }
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    auto context = FindDC(dc);
    if (!context)
        return nullptr;
    if (type == OBJ_BITMAP)
        return context->state.bitmap;
    if (type == OBJ_FONT)
        return context->state.font;
    return nullptr;
}

// Copies the whole state and returns its level, counted from 1, for a later RestoreDC.
int SaveDC(HDC dc)
{
    auto context = FindDC(dc);
    if (!context)
        return 0;
    context->saved.push_back(context->state);
    return int(context->saved.size());
}

BOOL RestoreDC(HDC dc, int level)
{
    auto context = FindDC(dc);
    if (!context)
        return FALSE;
    const int count = int(context->saved.size());
    // Negative levels count back from the newest. With three saved states, -1 becomes 3 and -3
    // becomes 1; -4 becomes 0 and is refused.
    const int target = level < 0 ? count + level + 1 : level;
    if (level == 0 || target < 1 || target > count)
        return FALSE;
    // Copied out first, because the resize destroys this state along with the newer ones.
    // Restoring level 2 of 3 leaves one saved state.
    CDeviceContext::State state = context->saved[size_t(target - 1)];
    context->saved.resize(size_t(target - 1));
    // Select must run while context->state still names the current bitmap, as it releases that
    // one. If the saved bitmap has been deleted or is now in another DC, the current one stays and
    // the rest of the state is restored.
    if (state.bitmap != context->state.bitmap && !Select(*context, dc, state.bitmap))
        state.bitmap = context->state.bitmap;
    context->state = std::move(state);
    return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    auto context = FindDC(dc);
    if (!context)
        return FALSE;
    if (previous)
        *previous = context->state.origin;
    // The origin is added to coordinates when a call uses them. The clip is held in device pixels,
    // so it stays where it was when the origin moves.
    context->state.origin = {x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin)
{
    auto context = FindDC(dc);
    if (!context || !origin)
        return FALSE;
    *origin = context->state.origin;
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous)
{
    auto context = FindDC(dc);
    if (!context)
        return FALSE;
    if (previous)
        *previous = context->state.origin;
    context->state.origin.x += dx;
    context->state.origin.y += dy;
    return TRUE;
}

int SelectClipRgn(HDC dc, HRGN region)
{
    return ExtSelectClipRgn(dc, region, RGN_COPY);
}

// Combines a region, taken in device pixels without the DC's origin, with the application clip.
// The clip gets a copy, so the caller may change or delete the region afterwards.
int ExtSelectClipRgn(HDC dc, HRGN region, int mode)
{
    auto context = FindDC(dc);
    if (!context)
        return ERROR;
    // A null region with RGN_COPY removes the clip; other modes have nothing to combine with.
    if (!region) {
        if (mode != RGN_COPY)
            return ERROR;
        context->state.clip.reset();
        return SIMPLEREGION;
    }
    auto source = FindRegion(region);
    if (!source)
        return ERROR;
    if (mode == RGN_COPY || !context->state.clip) {
        // Without an application clip the whole surface is the clip: AND keeps the region.
        if (mode != RGN_COPY && mode != RGN_AND)
            return ERROR;
        context->state.clip = source->region;
        return ClipResult(*context);
    }
    pixman_region32_t* clip = context->state.clip->Get();
    pixman_region32_t* other = source->region.Get();
    switch (mode) {
    case RGN_AND:
        pixman_region32_intersect(clip, clip, other);
        break;
    case RGN_OR:
        pixman_region32_union(clip, clip, other);
        break;
    case RGN_DIFF:
        pixman_region32_subtract(clip, clip, other);
        break;
    // XOR is what lies in exactly one of the two: clip 0..10 and region 5..15 leave 0..5 and
    // 10..15. Both differences are taken from copies, because clip must keep its old value until
    // the union writes it.
    case RGN_XOR: {
        CRegion a = *context->state.clip;
        CRegion b = source->region;
        pixman_region32_subtract(a.Get(), a.Get(), other);
        pixman_region32_subtract(b.Get(), b.Get(), clip);
        pixman_region32_union(clip, a.Get(), b.Get());
        break;
    }
    default:
        return ERROR;
    }
    return ClipResult(*context);
}

// Returns 1 with a copy of the application clip, 0 when there is none (the region is then
// untouched) and -1 for a bad handle. The target's system clip isn't reported.
int GetClipRgn(HDC dc, HRGN region)
{
    auto context = FindDC(dc);
    auto target = FindRegion(region);
    if (!context || !target)
        return -1;
    if (!context->state.clip)
        return 0;
    target->region = *context->state.clip;
    return 1;
}

// Unlike the region calls this takes logical coordinates: with the origin at (10, 20), the
// rectangle 0, 0, 50, 50 clips to 10, 20, 60, 70. An inverted rectangle makes the clip empty.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    auto context = FindDC(dc);
    if (!context)
        return ERROR;
    const POINT o = context->state.origin;
    CRegion rect(left + o.x, top + o.y, right + o.x, bottom + o.y);
    if (context->state.clip)
        context->state.clip->Intersect(rect);
    else
        context->state.clip = rect;
    return ClipResult(*context);
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    auto context = FindDC(dc);
    if (!context)
        return CLR_INVALID;
    auto bitmap = FindBitmap(context->state.bitmap);
    x += context->state.origin.x;
    y += context->state.origin.y;
    auto clip = EffectiveClip(*context);
    COLORREF color = 0;
    // No live bitmap, a point outside the clip and a point outside the bitmap give the same
    // answer. The order matters, as ReadPixel needs the bitmap.
    if (!bitmap || (clip && !clip->Contains(x, y)) || !bitmap->ReadPixel(x, y, color))
        return CLR_INVALID;
    return color;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    auto context = FindDC(dc);
    if (!context)
        return CLR_INVALID;
    auto bitmap = FindBitmap(context->state.bitmap);
    x += context->state.origin.x;
    y += context->state.origin.y;
    auto clip = EffectiveClip(*context);
    if (!bitmap || (clip && !clip->Contains(x, y)) || !bitmap->WritePixel(x, y, color))
        return CLR_INVALID;
    // The answer is the colour as stored, which the depth may have changed: a 16-bit bitmap given
    // RGB(255, 128, 8) returns RGB(248, 128, 8).
    COLORREF stored = color;
    bitmap->ReadPixel(x, y, stored);
    return stored;
}

// Copies pixels without scaling; SRCCOPY is the one operation supported. An empty size succeeds
// and draws nothing, but is looked at after the handles and the operation.
BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop)
{
    auto to = FindDC(target);
    auto from = FindDC(source);
    if (!to || !from || rop != SRCCOPY)
        return FALSE;
    if (width <= 0 || height <= 0)
        return TRUE;
    // Each side is moved by its own DC's origin. From here on the positions are device pixels, the
    // same space as the clip.
    const int dx = x + to->state.origin.x;
    const int dy = y + to->state.origin.y;
    const int sx = sourceX + from->state.origin.x;
    const int sy = sourceY + from->state.origin.y;
    // Only the part copied is read (a widget's 24-bit buffer is converted for it alone).
    cairo_surface_t* sourceSurface = CreateCairoSourceForDC(source, RECT{sx, sy, sx + width, sy + height});
    cairo_surface_t* targetSurface = CreateCairoSurfaceForDC(target);
    BOOL result = FALSE;
    if (sourceSurface && targetSurface) {
        cairo_t* cr = cairo_create(targetSurface);
        // The clip's rectangles become one path. An empty clip adds none, and clipping to an empty
        // path shuts out all drawing, as it should.
        if (auto clip = EffectiveClip(*to)) {
            int count = 0;
            const pixman_box32_t* boxes = pixman_region32_rectangles(clip->Get(), &count);
            for (int i = 0; i < count; ++i)
                cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
            cairo_clip(cr);
        }
        // cairo_clip intersects with the clip already set and uses up the path, so this second
        // call narrows the drawing to the part of the target rectangle inside the region.
        cairo_rectangle(cr, dx, dy, width, height);
        cairo_clip(cr);
        // SOURCE replaces the target's pixels, alpha included; cairo's default operator would
        // blend them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        // The offset places the surface so that source pixel (sx, sy) lands on (dx, dy): with sx =
        // 5 and dx = 20 the surface starts at 15.
        cairo_set_source_surface(cr, sourceSurface, dx - sx, dy - sy);
        cairo_paint(cr);
        // cairo keeps the first error in the context, so one check covers the calls above. It must
        // come before the context is destroyed.
        result = cairo_status(cr) == CAIRO_STATUS_SUCCESS ? TRUE : FALSE;
        cairo_destroy(cr);
    }
    // Released separately, because one surface may exist while making the other failed.
    if (sourceSurface)
        cairo_surface_destroy(sourceSurface);
    if (targetSurface)
        cairo_surface_destroy(targetSurface);
    return result;
}

// DCs are refused and go through DeleteDC, which also frees their bitmaps. A font may be deleted
// while selected: the DC keeps a dead handle, and GetTextMetricsW then uses the default font.
BOOL DeleteObject(HGDIOBJ object)
{
    auto found = Find(object);
    if (!found || found->GetKind() == EObjectKind::DC)
        return FALSE;
    if (found->GetKind() == EObjectKind::Bitmap) {
        auto bitmap = std::static_pointer_cast<CBitmapObject>(found);
        if (bitmap->stock)
            return TRUE;
        // A link to a DC that no longer exists doesn't keep the bitmap from being deleted.
        if (bitmap->selectedInto && FindDC(bitmap->selectedInto))
            return FALSE; // Windows refuses to delete a bitmap selected into a DC
    }
    Unregister(object);
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, void* buffer)
{
    auto found = Find(object);
    if (!found)
        return 0;
    if (found->GetKind() == EObjectKind::Bitmap) {
        auto bitmap = std::static_pointer_cast<CBitmapObject>(found);
        // A null buffer asks for the size needed. A buffer that is too small gets nothing and the
        // answer is 0.
        if (!buffer)
            return int(sizeof(BITMAP));
        if (size < int(sizeof(BITMAP)))
            return 0;
        BITMAP info{};
        info.bmWidth = bitmap->GetWidth();
        info.bmHeight = bitmap->GetHeight();
        info.bmWidthBytes = bitmap->GetStride();
        info.bmPlanes = 1;
        info.bmBitsPixel = WORD(bitmap->GetBitsPerPixel());
        // Only DIB sections give out their pixels; for a device-dependent bitmap the pointer is
        // null.
        info.bmBits = bitmap->IsDeviceDependent() ? nullptr : bitmap->GetBits();
        std::memcpy(buffer, &info, sizeof info);
        return int(sizeof info);
    }
    if (found->GetKind() == EObjectKind::Font) {
        if (!buffer)
            return int(sizeof(LOGFONTA));
        if (size < int(sizeof(LOGFONTA)))
            return 0;
        const LOGFONTW& wide = std::static_pointer_cast<CFontObject>(found)->logFont;
        LOGFONTA narrow{};
        // The two LOGFONT structures have the same layout up to the face name, so that part is
        // copied as one block and just the name is converted.
        std::memcpy(&narrow, &wide, offsetof(LOGFONTA, lfFaceName));
        const std::string face = System::ToUTF8String(wide.lfFaceName);
        // At most LF_FACESIZE - 1 bytes are copied into a zeroed structure, so a longer name is
        // cut and still ends with a NUL.
        std::strncpy(narrow.lfFaceName, face.c_str(), LF_FACESIZE - 1);
        std::memcpy(buffer, &narrow, sizeof narrow);
        return int(sizeof narrow);
    }
    return 0;
}

// Only a font's description contains text, so other kinds share the narrow version.
int GetObjectW(HGDIOBJ object, int size, void* buffer)
{
    auto font = FindFont(static_cast<HFONT>(object));
    if (!font)
        return GetObjectA(object, size, buffer);
    if (!buffer)
        return int(sizeof(LOGFONTW));
    if (size < int(sizeof(LOGFONTW)))
        return 0;
    std::memcpy(buffer, &font->logFont, sizeof(LOGFONTW));
    return int(sizeof(LOGFONTW));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    // Cleared first, so that the caller finds null after any refusal below.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section)
        return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const int depth = header.biBitCount;
    // Only top-down BI_RGB sections: what the framework makes and what cairo can view.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biCompression != BI_RGB ||
        header.biHeight >= 0 || header.biWidth <= 0 || header.biHeight == INT32_MIN ||
        (depth != 1 && depth != 8 && depth != 16 && depth != 24 && depth != 32))
        return nullptr;
    // The height is negative for top-down rows and is turned positive here; INT32_MIN was refused
    // above because its negation doesn't fit an int.
    auto bitmap = MakeBitmap(header.biWidth, -header.biHeight, depth, false);
    if (!bitmap)
        return nullptr;
    if (depth <= 8) {
        // Zero colours used means a full table. At 8 bits, 0 gives 256 entries, 16 gives 16 and
        // 300 is held to 256. The caller must have that many entries after the header, as they are
        // read from there.
        const uint32_t entries = header.biClrUsed ? std::min<uint32_t>(header.biClrUsed, 1u << depth) : 1u << depth;
        bitmap->GetPalette().assign(info->bmiColors, info->bmiColors + entries);
    }
    // This points into the bitmap's own buffer, so what the caller writes there is what the
    // drawing calls see.
    if (bits)
        *bits = bitmap->GetBits();
    return RegisterBitmap(std::move(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    auto context = FindDC(dc);
    if (!context)
        return nullptr;
    // As on Windows, a memory DC still holding its monochrome stock bitmap gives monochrome.
    int depth = 32;
    // A DC with a target skips this test and gets 32 bits. For a memory DC, any selected depth
    // other than 1 gives 32 bits as well.
    if (auto selected = FindBitmap(context->state.bitmap); selected && !context->target)
        depth = selected->GetBitsPerPixel() == 1 ? 1 : 32;
    auto bitmap = MakeBitmap(width, height, depth, true);
    if (!bitmap)
        return nullptr;
    // Without a palette PaletteIndex would answer 0 for every colour, and white could not be
    // written.
    if (depth == 1)
        bitmap->GetPalette() = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    return RegisterBitmap(std::move(bitmap));
}

// Regions ---------------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    // The edges are sorted because CRegion treats inverted ones as empty: corners (10, 10) and (0,
    // 0) cover 0..10 both ways.
    auto region = std::make_shared<CRegionObject>();
    region->region = CRegion(std::min(left, right), std::min(top, bottom), std::max(left, right),
                             std::max(top, bottom));
    return static_cast<HRGN>(Register(std::move(region)));
}

// The target region must exist already and its old contents are replaced. RGN_COPY ignores the
// second region, which may then be null.
int CombineRgn(HRGN target, HRGN first, HRGN second, int mode)
{
    auto out = FindRegion(target);
    auto a = FindRegion(first);
    if (!out || !a)
        return ERROR;
    if (mode == RGN_COPY) {
        out->region = a->region;
        return out->region.Complexity();
    }
    auto b = FindRegion(second);
    if (!b)
        return ERROR;
    // Built aside, since the target may be the same region as one of the sources, and so that an
    // unknown mode leaves it unchanged.
    CRegion result;
    pixman_region32_t* ra = a->region.Get();
    pixman_region32_t* rb = b->region.Get();
    switch (mode) {
    case RGN_AND:
        pixman_region32_intersect(result.Get(), ra, rb);
        break;
    case RGN_OR:
        pixman_region32_union(result.Get(), ra, rb);
        break;
    case RGN_DIFF:
        pixman_region32_subtract(result.Get(), ra, rb);
        break;
    case RGN_XOR: {
        CRegion left;
        CRegion right;
        pixman_region32_subtract(left.Get(), ra, rb);
        pixman_region32_subtract(right.Get(), rb, ra);
        pixman_region32_union(result.Get(), left.Get(), right.Get());
        break;
    }
    default:
        return ERROR;
    }
    out->region = result;
    return out->region.Complexity();
}

// Moves this region alone: a DC's clip set from it earlier is a copy and stays in place.
int OffsetRgn(HRGN region, int dx, int dy)
{
    auto object = FindRegion(region);
    if (!object)
        return ERROR;
    object->region.Offset(dx, dy);
    return object->region.Complexity();
}

int GetRgnBox(HRGN region, RECT* box)
{
    auto object = FindRegion(region);
    if (!object || !box)
        return ERROR;
    const pixman_box32_t* extents = pixman_region32_extents(object->region.Get());
    // An empty region reports a zero rectangle, wherever its extents were left.
    if (object->region.IsEmpty())
        *box = {0, 0, 0, 0};
    else
        *box = {extents->x1, extents->y1, extents->x2, extents->y2};
    return object->region.Complexity();
}

// Meant to be called twice: with null data it returns the bytes needed, then it fills a buffer of
// that size. Two rectangles need the header plus 2 * sizeof(RECT). A smaller buffer is left
// untouched and the answer is 0.
DWORD GetRegionData(HRGN region, DWORD size, RGNDATA* data)
{
    auto object = FindRegion(region);
    if (!object)
        return 0;
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(object->region.Get(), &count);
    const DWORD needed = DWORD(sizeof(RGNDATAHEADER) + size_t(count) * sizeof(RECT));
    if (!data)
        return needed;
    if (size < needed)
        return 0;
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = DWORD(count);
    data->rdh.nRgnSize = DWORD(size_t(count) * sizeof(RECT));
    GetRgnBox(region, &data->rdh.rcBound);
    for (int i = 0; i < count; ++i) {
        const RECT r{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
        // Buffer is an array of bytes, so the rectangles are copied in rather than written through
        // a RECT pointer.
        std::memcpy(data->Buffer + size_t(i) * sizeof(RECT), &r, sizeof r);
    }
    return needed;
}

// The right and bottom edges don't belong to the region: 0, 0, 10, 10 contains (9, 9) but not (10,
// 10).
BOOL PtInRegion(HRGN region, int x, int y)
{
    auto object = FindRegion(region);
    return object && object->region.Contains(x, y) ? TRUE : FALSE;
}

// Fonts -----------------------------------------------------------------------------------------

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
        return nullptr;
    LOGFONTW copy = *font;
    // The caller's name may fill the array without a NUL. Ending it here lets later readers, such
    // as the conversion in GetObjectA, stop inside the array.
    copy.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Register(std::make_shared<CFontObject>(copy)));
}

HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    if (!font)
        return nullptr;
    LOGFONTW wide{};
    std::memcpy(&wide, font, offsetof(LOGFONTW, lfFaceName));
    // One byte longer than the field, so that a name using all LF_FACESIZE bytes is still
    // terminated for the conversion.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, font->lfFaceName, LF_FACESIZE);
    const std::u16string converted = System::ToUTF16String(face);
    // Leaves the last unit of the zeroed structure as the terminator.
    const size_t n = std::min<size_t>(converted.size(), LF_FACESIZE - 1);
    std::copy_n(converted.begin(), n, wide.lfFaceName);
    return CreateFontIndirectW(&wide);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* face)
{
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    font.lfItalic = BYTE(italic);
    font.lfUnderline = BYTE(underline);
    font.lfStrikeOut = BYTE(strikeOut);
    font.lfCharSet = BYTE(charSet);
    font.lfOutPrecision = BYTE(outPrecision);
    font.lfClipPrecision = BYTE(clipPrecision);
    font.lfQuality = BYTE(quality);
    font.lfPitchAndFamily = BYTE(pitchAndFamily);
    // A null face leaves the name empty. strncpy stops one short of the field, whose last byte is
    // already zero.
    if (face)
        std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&font);
}

int AddFontResourceExA(const char* path, DWORD flags, void* reserved)
{
    return path ? AddFontResourceExW(System::ToUTF16String(path).c_str(), flags, reserved) : 0;
}

BOOL RemoveFontResourceExA(const char* path, DWORD flags, void* reserved)
{
    return path ? RemoveFontResourceExW(System::ToUTF16String(path).c_str(), flags, reserved) : FALSE;
}

namespace {

// count bytes of text (up to the NUL when count is -1) as UTF-16; invalid UTF-8 is read as
// Windows-1252, as every text of the layer.
std::u16string WidenCounted(const char* text, int count)
{
    if (!text || count == 0 || count < -1)
        return {};
    const size_t bytes = count == -1 ? std::strlen(text) : size_t(count);
    // The conversion takes its length as an int, so a longer text is treated as empty instead of
    // being passed on with a wrapped length.
    if (bytes == 0 || bytes > size_t(std::numeric_limits<int>::max()))
        return {};
    // The first call, without a buffer, measures the result in UTF-16 units; the second fills a
    // string of exactly that size.
    const int units = System::ConvertUTF8ToUTF16(text, int(bytes), nullptr, 0);
    std::u16string wide(size_t(std::max(units, 0)), u'\0');
    if (units > 0)
        System::ConvertUTF8ToUTF16(text, int(bytes), wide.data(), units);
    return wide;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

int DrawTextA(HDC dc, const char* text, int count, RECT* rect, UINT format)
{
    if (!text)
        return 0;
    const std::u16string wide = WidenCounted(text, count);
    // The count passed on is in UTF-16 units, not bytes: a two-byte UTF-8 letter counts as one. It
    // is given explicitly, so the wide call doesn't have to search for a NUL.
    return DrawTextW(dc, wide.c_str(), int(wide.size()), rect, format);
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size)
{
    // A count of -1 means up to the NUL; anything below is an error here, while WidenCounted would
    // make it an empty text.
    if (!text || count < -1)
        return FALSE;
    const std::u16string wide = WidenCounted(text, count);
    return GetTextExtentPoint32W(dc, wide.c_str(), int(wide.size()), size);
}

// Steps over one UTF-8 character and stays put at the end of the text. The lead byte gives the
// length: C3 A9 moves by 2, but C3 41 by 1, because 41 doesn't continue the character.
char* CharNextA(const char* text)
{
    if (!text || !*text)
        return const_cast<char*>(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int length = 1;
    if ((bytes[0] & 0xE0) == 0xC0)
        length = 2;
    else if ((bytes[0] & 0xF0) == 0xE0)
        length = 3;
    else if ((bytes[0] & 0xF8) == 0xF0)
        length = 4;
    // A NUL is no continuation byte, so the walk never passes the end of the text.
    for (int i = 1; i < length; ++i)
        if (!IsContinuation(bytes[i]))
            return const_cast<char*>(text + 1);
    return const_cast<char*>(text + length);
}

namespace {

LOGFONTW DefaultGuiFont()
{
    LOGFONTW font{};
    // A negative height asks for the size of the characters themselves, without the internal
    // leading.
    font.lfHeight = -12;
    font.lfWeight = FW_NORMAL;
    const char16_t face[] = u"sans-serif";
    // The array's end lies after its NUL, so the terminator is copied too.
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    return font;
}

// Held to LONG's range before the cast: a font of a height near INT_MAX has metrics past it.
LONG Round(double value)
{
    // The cast cuts off the fraction, so half is added away from zero first: 2.5 becomes 3 and
    // -2.5 becomes -3.
    const double rounded = value < 0 ? value - 0.5 : value + 0.5;
    return LONG(std::clamp(rounded, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics)
{
    auto context = FindDC(dc);
    if (!context || !metrics)
        return FALSE;
    auto font = FindFont(context->state.font);
    // A DC without a font, or whose font has been deleted, is measured with the default one.
    const LOGFONTW description = font ? font->logFont : DefaultGuiFont();
    Platform::CFontMetrics m;
    if (!Platform::GetFontMetrics(description, m))
        return FALSE;
    *metrics = {};
    metrics->tmAscent = Round(m.ascent);
    // The sum is rounded once and the descent is what remains, so ascent and descent add up to the
    // height. For 10.4 and 3.4 that gives 14, 10 and 4; rounded separately they would be 10 and 3,
    // one short.
    metrics->tmHeight = Round(m.ascent + m.descent);
    metrics->tmDescent = metrics->tmHeight - metrics->tmAscent;
    metrics->tmInternalLeading = Round(m.internalLeading);
    metrics->tmAveCharWidth = Round(m.averageWidth);
    metrics->tmMaxCharWidth = Round(m.maxWidth);
    // A weight of 0 in a LOGFONT means no preference and is reported as normal.
    metrics->tmWeight = description.lfWeight ? description.lfWeight : FW_NORMAL;
    metrics->tmItalic = description.lfItalic;
    metrics->tmUnderlined = description.lfUnderline;
    metrics->tmStruckOut = description.lfStrikeOut;
    metrics->tmFirstChar = 32;
    metrics->tmLastChar = 0xFFFD;
    metrics->tmDefaultChar = u'?';
    metrics->tmBreakChar = 32;
    metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = 96;
    return TRUE;
}

// Answers one query, the metrics of window frames, with fixed values. Both param and the
// structure's own cbSize must match its size exactly; otherwise nothing is written.
BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT)
{
    if (action != SPI_GETNONCLIENTMETRICS || !data || param != sizeof(NONCLIENTMETRICSW))
        return FALSE;
    auto* metrics = static_cast<NONCLIENTMETRICSW*>(data);
    if (metrics->cbSize != sizeof(NONCLIENTMETRICSW))
        return FALSE;
    *metrics = {};
    // Clearing the structure wiped the size the caller had set, so it is put back.
    metrics->cbSize = sizeof(NONCLIENTMETRICSW);
    metrics->iBorderWidth = 1;
    metrics->iScrollWidth = metrics->iScrollHeight = 17;
    metrics->iCaptionWidth = metrics->iCaptionHeight = 22;
    metrics->iSmCaptionWidth = metrics->iSmCaptionHeight = 22;
    metrics->iMenuWidth = metrics->iMenuHeight = 19;
    metrics->lfCaptionFont = metrics->lfSmCaptionFont = metrics->lfMenuFont = metrics->lfStatusFont =
        metrics->lfMessageFont = DefaultGuiFont();
    return TRUE;
}

// Returns the number of faces the file added, or 0 on failure. FR_PRIVATE must be the whole of
// flags: combined with another flag it is refused.
int AddFontResourceExW(const char16_t* path, DWORD flags, void* reserved)
{
    int faces = 0;
    if (!path || !*path || flags != FR_PRIVATE || reserved)
        return 0;
    return Platform::AddPrivateFontFile(System::ToUTF8String(path), faces) ? faces : 0;
}

// Accepts the same arguments as adding does, so a call that was refused there is refused here too.
BOOL RemoveFontResourceExW(const char16_t* path, DWORD flags, void* reserved)
{
    if (!path || !*path || flags != FR_PRIVATE || reserved)
        return FALSE;
    return Platform::RemovePrivateFontFile(System::ToUTF8String(path)) ? TRUE : FALSE;
}

} // namespace Orlo::Win32
