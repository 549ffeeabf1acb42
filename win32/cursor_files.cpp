// Cursors from Windows .cur files (the directory of images, each a PNG or a DIB with its AND mask)
// and animated .ani files (a RIFF list of such files, their order and their display times).

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/memory_share.h"
#include "core/output_budget.h"
#include "core/utf_conversion.h"
#include "win32/gdi_objects.h"
#include "win32/window_driver.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

constexpr uint16_t kCursorType = 2;
constexpr int kDefaultSize = 32;
constexpr int kMaxSize = 256;
constexpr size_t kDirectoryEntry = 16;
// Handles of file cursors lie above the ids of the system cursors and are never reused.
constexpr uintptr_t kFirstFileCursor = 0x100000;

// Animated cursors: at most this many frames and steps; a jiffy is 1/60 s.
constexpr uint32_t kMaxFrames = 1024;
constexpr uint32_t kMaxSteps = 4096;

// One loaded cursor: a single frame, or the frames of an animation and its steps. Its pixels
// count in the memory share of the skin whose work loaded it until DestroyCursor.
struct CCursorEntry
{
    std::vector<std::shared_ptr<const CCursorImage>> frames;
    std::vector<std::pair<uint32_t, uint64_t>> steps; // frame, milliseconds; empty when still
    uint64_t period = 0;
    std::unique_ptr<Core::CMemoryCharge> charge = std::make_unique<Core::CMemoryCharge>();
};

struct CCursorTable
{
    std::mutex lock;
    std::map<uintptr_t, CCursorEntry> cursors;
    uintptr_t next = kFirstFileCursor;
};

CCursorTable& Cursors()
{
    static auto* table = new CCursorTable;
    return *table;
}

uint32_t Premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
}

struct CPngReader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length)
{
    auto* reader = static_cast<CPngReader*>(closure);
    if (length > reader->size - reader->at)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The size a PNG's header gives (its IHDR chunk comes first); false when there is none.
bool ReadPngSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height)
{
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    width = uint32_t(data[16]) << 24 | uint32_t(data[17]) << 16 | uint32_t(data[18]) << 8 | data[19];
    height = uint32_t(data[20]) << 24 | uint32_t(data[21]) << 16 | uint32_t(data[22]) << 8 | data[23];
    return true;
}

bool DecodePng(const uint8_t* data, size_t size, CCursorImage& image)
{
    CPngReader reader{data, size};
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    const bool ok = cairo_surface_status(png) == CAIRO_STATUS_SUCCESS &&
                    cairo_image_surface_get_format(png) != CAIRO_FORMAT_INVALID;
    if (ok) {
        cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(png),
                                                           cairo_image_surface_get_height(png));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, png, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(argb);
        image.width = cairo_image_surface_get_width(argb);
        image.height = cairo_image_surface_get_height(argb);
        image.argb.resize(size_t(image.width) * size_t(image.height));
        const int stride = cairo_image_surface_get_stride(argb);
        for (int y = 0; y < image.height; ++y)
            std::memcpy(&image.argb[size_t(y) * size_t(image.width)], cairo_image_surface_get_data(argb) + y * stride,
                        size_t(image.width) * 4);
        cairo_surface_destroy(argb);
    }
    cairo_surface_destroy(png);
    return ok && image.width > 0 && image.width <= kMaxSize && image.height > 0 && image.height <= kMaxSize;
}

// A DIB image: the colour (XOR) bitmap, then a one-bit AND mask, both bottom up; the header's
// height counts both.
bool DecodeDib(const uint8_t* data, size_t size, CCursorImage& image)
{
    if (size < 40 || Read32(data) < 40 || Read32(data) > size)
        return false;
    const int32_t width = int32_t(Read32(data + 4));
    const int32_t doubleHeight = int32_t(Read32(data + 8));
    const int bits = Read16(data + 14);
    const uint32_t compression = Read32(data + 16);
    uint32_t colours = Read32(data + 32);
    if (width <= 0 || width > kMaxSize || doubleHeight <= 0 || doubleHeight > 2 * kMaxSize || doubleHeight % 2 ||
        compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return false;
    const int height = doubleHeight / 2;
    if (bits <= 8 && (colours == 0 || colours > (1u << bits)))
        colours = 1u << bits;
    if (bits > 8)
        colours = 0;
    const size_t paletteAt = Read32(data);
    const size_t colourAt = paletteAt + colours * 4;
    const size_t colourStride = ((size_t(width) * size_t(bits) + 31) / 32) * 4;
    const size_t maskAt = colourAt + colourStride * size_t(height);
    const size_t maskStride = ((size_t(width) + 31) / 32) * 4;
    if (maskAt + maskStride * size_t(height) > size)
        return false;
    image.width = width;
    image.height = height;
    image.argb.assign(size_t(width) * size_t(height), 0);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + colourAt + colourStride * size_t(height - 1 - y);
        const uint8_t* mask = data + maskAt + maskStride * size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint32_t a = 255, r = 0, g = 0, b = 0;
            if (bits == 32) {
                b = row[x * 4];
                g = row[x * 4 + 1];
                r = row[x * 4 + 2];
                a = row[x * 4 + 3];
                anyAlpha = anyAlpha || a != 0;
            } else if (bits == 24) {
                b = row[x * 3];
                g = row[x * 3 + 1];
                r = row[x * 3 + 2];
            } else {
                const int perByte = 8 / bits;
                const int shift = (perByte - 1 - x % perByte) * bits;
                const uint32_t index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
                const uint8_t* entry = data + paletteAt + std::min(index, colours - 1) * 4;
                b = entry[0];
                g = entry[1];
                r = entry[2];
            }
            // Without alpha, the AND mask says what is transparent (screen-inverting pixels of
            // monochrome cursors are shown black).
            if (bits != 32 && ((mask[x / 8] >> (7 - x % 8)) & 1))
                a = 0;
            image.argb[size_t(y) * size_t(width) + size_t(x)] = Premultiplied(a, r, g, b);
        }
    }
    // A 32-bit image whose alpha is all zero is an old one that relies on its mask.
    if (bits == 32 && !anyAlpha) {
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = data + colourAt + colourStride * size_t(height - 1 - y);
            const uint8_t* mask = data + maskAt + maskStride * size_t(height - 1 - y);
            for (int x = 0; x < width; ++x) {
                const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
                image.argb[size_t(y) * size_t(width) + size_t(x)] =
                    Premultiplied(transparent ? 0 : 255, row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
            }
        }
    }
    return true;
}

} // namespace

namespace {

// The image of a .cur file nearest the size, as its directory and its header give it, before
// anything is decoded. Icon directories are taken too where asked (frames of animations).
struct CCursorPick
{
    const uint8_t* entry = nullptr;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    bool png = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t Bytes() const { return uint64_t(width) * height * 4; }
};

// False when the file is not a readable cursor or its image is larger than a cursor may be.
bool PickCursorImage(const uint8_t* file, size_t size, int width, int height, bool iconsToo, CCursorPick& pick)
{
    if (size < 6 || Read16(file) != 0 || (Read16(file + 2) != kCursorType && !(iconsToo && Read16(file + 2) == 1)))
        return false;
    const size_t count = Read16(file + 4);
    if (count == 0 || 6 + count * kDirectoryEntry > size)
        return false;
    const int wantWidth = width > 0 ? width : kDefaultSize, wantHeight = height > 0 ? height : kDefaultSize;
    size_t best = 0;
    int bestDistance = -1;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = file + 6 + i * kDirectoryEntry;
        const int w = entry[0] ? entry[0] : 256, h = entry[1] ? entry[1] : 256;
        const int distance = std::abs(w - wantWidth) + std::abs(h - wantHeight);
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    pick.entry = file + 6 + best * kDirectoryEntry;
    pick.bytes = Read32(pick.entry + 8);
    const size_t offset = Read32(pick.entry + 12);
    if (offset >= size || pick.bytes > size - offset || pick.bytes < 8)
        return false;
    pick.data = file + offset;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    pick.png = std::memcmp(pick.data, kPngSignature, 8) == 0;
    // A cursor file of a few hundred kilobytes may hold a PNG of 16384 x 16384 pixels, which took
    // a gigabyte and seconds to refuse when it was decoded first.
    if (pick.png) {
        if (!ReadPngSize(pick.data, pick.bytes, pick.width, pick.height))
            return false;
    } else if (pick.bytes >= 12) {
        pick.width = Read32(pick.data + 4);
        pick.height = Read32(pick.data + 8) / 2;
    }
    return pick.width > 0 && pick.width <= kMaxSize && pick.height > 0 && pick.height <= kMaxSize;
}

std::atomic<size_t> g_decodedCursorImages{0};

// Decodes a picked image; its pixels must have been charged already.
std::shared_ptr<const CCursorImage> DecodePickedImage(const CCursorPick& pick)
{
    ++g_decodedCursorImages;
    auto image = std::make_shared<CCursorImage>();
    const bool decoded = pick.png ? DecodePng(pick.data, pick.bytes, *image) : DecodeDib(pick.data, pick.bytes, *image);
    if (!decoded)
        return nullptr;
    image->hotX = std::min<int>(Read16(pick.entry + 4), image->width - 1);
    image->hotY = std::min<int>(Read16(pick.entry + 6), image->height - 1);
    return image;
}

bool IsChunk(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// A RIFF "ACON" file: "anih" (its header), optional "rate" and "seq " (per step), and a "LIST"
// of type "fram" whose "icon" chunks are the frames, each a .cur (or .ico) file.
bool DecodeAnimatedCursor(const std::vector<uint8_t>& file, int width, int height, CCursorEntry& cursor)
{
    if (file.size() < 12 || !IsChunk(&file[0], "RIFF") || !IsChunk(&file[8], "ACON"))
        return false;
    const size_t end = std::min<size_t>(file.size(), size_t(Read32(&file[4])) + 8);
    uint32_t frameCount = 0, stepCount = 0, rate = 0, flags = 0;
    bool header = false;
    std::vector<uint32_t> rates, sequence;
    const auto readList = [](const uint8_t* data, size_t size, uint32_t count, std::vector<uint32_t>& out) {
        out.clear();
        for (size_t i = 0; i < count && i * 4 + 4 <= size; ++i)
            out.push_back(Read32(data + i * 4));
    };
    std::vector<std::pair<const uint8_t*, size_t>> frameFiles;
    size_t at = 12;
    while (at + 8 <= end) {
        const uint8_t* chunk = &file[at];
        const size_t size = Read32(chunk + 4);
        if (size > end - at - 8)
            return false;
        const uint8_t* data = chunk + 8;
        if (IsChunk(chunk, "anih")) {
            if (size < 36)
                return false;
            frameCount = Read32(data + 4);
            stepCount = Read32(data + 8);
            rate = Read32(data + 28);
            flags = Read32(data + 32);
            header = true;
        } else if (IsChunk(chunk, "rate")) {
            readList(data, size, uint32_t(size / 4), rates);
        } else if (IsChunk(chunk, "seq ")) {
            readList(data, size, uint32_t(size / 4), sequence);
        } else if (IsChunk(chunk, "LIST") && size >= 4 && IsChunk(data, "fram")) {
            for (size_t in = 4; in + 8 <= size;) {
                const size_t frameSize = Read32(data + in + 4);
                if (frameSize > size - in - 8)
                    return false;
                if (IsChunk(data + in, "icon"))
                    frameFiles.emplace_back(data + in + 8, frameSize);
                in += 8 + frameSize + (frameSize & 1);
            }
        }
        at += 8 + size + (size & 1);
    }
    // Frames must be cursor files (raw bitmaps are not), and as many as the header says.
    if (!header || !(flags & 1) || frameCount == 0 || frameCount > kMaxFrames || frameFiles.size() < frameCount)
        return false;
    if (stepCount == 0 || !(flags & 2))
        stepCount = frameCount;
    if (stepCount > kMaxSteps || (!sequence.empty() && sequence.size() < stepCount) ||
        (!rates.empty() && rates.size() < stepCount))
        return false;
    // Every frame's pixels are counted from the headers before any is decoded: an animation of a
    // thousand frames past the share was decoded nearly whole before its refusal.
    std::vector<CCursorPick> picks(frameCount);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < frameCount; ++i) {
        if (!PickCursorImage(frameFiles[i].first, frameFiles[i].second, width, height, true, picks[i]))
            return false;
        bytes += picks[i].Bytes();
    }
    for (uint32_t i = 0; i < stepCount; ++i) {
        const uint32_t frame = (flags & 2) && !sequence.empty() ? sequence[i] : i;
        if (frame >= frameCount)
            return false;
        // A step of no time still shows for one jiffy.
        const uint64_t jiffies = std::max<uint64_t>(1, rates.empty() ? rate : rates[i]);
        const uint64_t milliseconds = std::max<uint64_t>(1, jiffies * 1000 / 60);
        cursor.steps.emplace_back(frame, milliseconds);
        cursor.period += milliseconds;
    }
    if (!cursor.charge->Take(bytes))
        return false;
    for (const CCursorPick& pick : picks) {
        auto image = DecodePickedImage(pick);
        if (!image)
            return false;
        cursor.frames.push_back(std::move(image));
    }
    return true;
}

} // namespace

HANDLE DecodeCursorFile(const std::vector<uint8_t>& file, int width, int height, const char* name)
{
    const std::string what = "cursor '" + CoreUtilities::ShortenQuoted(name ? name : "") + "'";
    CCursorEntry cursor;
    cursor.charge->Open(Core::GetThreadMemoryShare(), what.c_str());
    if (!DecodeAnimatedCursor(file, width, height, cursor)) {
        cursor.frames.clear();
        cursor.steps.clear();
        cursor.period = 0;
        cursor.charge->Give(cursor.charge->GetHeld());
        CCursorPick pick;
        if (!PickCursorImage(file.data(), file.size(), width, height, false, pick) ||
            !cursor.charge->Take(pick.Bytes()))
            return nullptr;
        auto image = DecodePickedImage(pick);
        if (!image)
            return nullptr;
        cursor.frames.push_back(std::move(image));
    }
    auto& table = Cursors();
    std::lock_guard lock(table.lock);
    const uintptr_t handle = table.next++;
    table.cursors.emplace(handle, std::move(cursor));
    return reinterpret_cast<HANDLE>(handle);
}

std::shared_ptr<const CCursorImage> FindCursorFrame(HCURSOR cursor, uint64_t elapsed, int& frame, int64_t& untilNext)
{
    frame = 0;
    untilNext = -1;
    auto& table = Cursors();
    std::lock_guard lock(table.lock);
    auto found = table.cursors.find(uintptr_t(cursor));
    if (found == table.cursors.end())
        return nullptr;
    const CCursorEntry& entry = found->second;
    if (entry.steps.empty())
        return entry.frames.front();
    uint64_t at = elapsed % entry.period;
    for (const auto& [index, milliseconds] : entry.steps) {
        if (at < milliseconds) {
            frame = int(index);
            untilNext = int64_t(milliseconds - at);
            return entry.frames[index];
        }
        at -= milliseconds;
    }
    return entry.frames.front(); // not reached: the steps fill the period
}

bool DestroyFileCursor(HCURSOR cursor)
{
    CCursorEntry gone;
    {
        auto& table = Cursors();
        std::lock_guard lock(table.lock);
        auto found = table.cursors.find(uintptr_t(cursor));
        if (found == table.cursors.end())
            return false;
        gone = std::move(found->second);
        table.cursors.erase(found);
    }
    // The display's cursors made of its frames go with them: a later picture may take their place.
    for (const auto& frame : gone.frames)
        Backend().ForgetCursorImage(uintptr_t(frame.get()));
    return true;
}

size_t CountDecodedCursorImages()
{
    return g_decodedCursorImages;
}

size_t CountFileCursors()
{
    auto& table = Cursors();
    std::lock_guard lock(table.lock);
    return table.cursors.size();
}

std::shared_ptr<const CCursorImage> FindCursorImage(HCURSOR cursor)
{
    int frame = 0;
    int64_t untilNext = 0;
    return FindCursorFrame(cursor, 0, frame, untilNext);
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

HCURSOR LoadCursorFromFileA(const char* path)
{
    return static_cast<HCURSOR>(LoadImageA(nullptr, path, IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
}

HCURSOR LoadCursorFromFileW(const char16_t* path)
{
    return path ? LoadCursorFromFileA(System::ToUTF8String(path).c_str()) : nullptr;
}

BOOL DestroyCursor(HCURSOR cursor)
{
    return Detail::DestroyFileCursor(cursor) ? TRUE : FALSE;
}

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

size_t CountFileCursors()
{
    return Detail::CountFileCursors();
}

size_t CountDecodedCursorImages()
{
    return Detail::CountDecodedCursorImages();
}

bool GetCursorImage(HCURSOR cursor, int& width, int& height, POINT& hotSpot, std::vector<uint32_t>& argb)
{
    auto image = Detail::FindCursorImage(cursor);
    if (!image)
        return false;
    width = image->width;
    height = image->height;
    hotSpot = {image->hotX, image->hotY};
    argb = image->argb;
    return true;
}

} // namespace Orlo::Win32::Testing
