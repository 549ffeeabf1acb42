// LoadImage for .bmp files: uncompressed Windows bitmaps become top-down DIB sections. Cursor
// files are decoded by the window code.

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bounded_file.h"
#include "core/utf_conversion.h"
#include "win32/gdi.h"
#include "win32/gdi_objects.h"
#include "win32/image_budget.h"

namespace Orlo::Win32::Detail {

namespace {

// 1 GiB. The file is read into memory as a whole, so its size is checked against this before the
// buffer grows.
constexpr size_t kMaxFileBytes = size_t(1) << 30;

} // namespace

// Puts the little-endian value together byte by byte, so p needs no alignment: 28 00 00 00 (hex)
// gives 40. Each byte is widened before the shift, since a set top bit shifted by 24 would not fit
// a signed int. Callers check that the bytes exist.
uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// An empty file counts as a failure, as does a short read. After false the contents of bytes are
// of no use: it may already have been resized.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    // Regular files only: a FIFO named as a picture would block its reader.
    std::unique_ptr<FILE, int (*)(FILE*)> file(CoreUtilities::OpenRegularFile(path), std::fclose);
    if (!file)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file.get());
    // ftell reports failure as -1, which the first test catches before the cast to size_t would
    // turn it into a huge size.
    if (size <= 0 || size_t(size) > kMaxFileBytes || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return false;
    bytes.resize(size_t(size));
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using Detail::Read16;
using Detail::Read32;
using Detail::ReadWholeFile;

namespace {

// The compression value with which the file brings its own three channel masks.
constexpr DWORD kBitFields = 3;

// Position of the lowest set bit and the width of a channel mask, for BI_BITFIELDS pixels.
void MaskShape(uint32_t mask, int& shift, int& bits)
{
    shift = 0;
    bits = 0;
    // A zero mask has no lowest bit, so the loop below would never end. For 0x07E0 the result is
    // shift 5 and bits 6.
    if (!mask)
        return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

// Scales a channel of any width to 0..255, rounded to the nearest. With five bits, 16 becomes (16
// * 255 + 15) / 31 = 132, and 31 becomes 255. An absent channel gives 0, which also avoids
// dividing by zero.
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    int shift = 0;
    int bits = 0;
    MaskShape(mask, shift, bits);
    if (!bits)
        return 0;
    const uint32_t value = (pixel & mask) >> shift;
    // Shifting a 32-bit one by 32 is undefined, so a mask of full width gets its maximum directly.
    // The product below is 64 bits wide for the same range.
    const uint32_t max = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return uint8_t((uint64_t(value) * 255 + max / 2) / max);
}

// Checks header, masks, palette and pixel range against the file's size before a bitmap is made,
// so the row loop can read without further checks. Null for whatever it does not accept.
HBITMAP DecodeBitmap(const std::vector<uint8_t>& file)
{
    // The 14-byte file header and the 40-byte info header: the fixed fields read below lie within
    // these 54 bytes.
    if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M')
        return nullptr;
    const uint8_t* info = file.data() + 14;
    const uint32_t headerSize = Read32(info);
    const uint32_t offset = Read32(file.data() + 10);
    // A header may be longer than 40 bytes, as later versions are; its size is widened before
    // adding, so that a huge value cannot wrap around and pass.
    if (headerSize < 40 || 14 + size_t(headerSize) > file.size())
        return nullptr;
    const int32_t width = int32_t(Read32(info + 4));
    const int32_t rawHeight = int32_t(Read32(info + 8));
    const int depth = Read16(info + 14);
    const uint32_t compression = Read32(info + 16);
    uint32_t colours = Read32(info + 32);
    // The limits on both sides also make -rawHeight below representable.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > 65535 || rawHeight > 65535 ||
        rawHeight < -65535)
        return nullptr;
    // The sign of the height tells the row order: negative means that the top row comes first in
    // the file.
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    if (compression != BI_RGB && !(compression == kBitFields && (depth == 16 || depth == 32)))
        return nullptr;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return nullptr;

    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (depth == 32)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (compression == kBitFields) {
        // The masks follow a 40-byte header directly, while a header of 52 bytes or more contains
        // them from its byte 40 on. Both cases come to file position 54.
        const size_t at = 14 + (headerSize >= 52 ? 40 : headerSize);
        if (at + 12 > file.size())
            return nullptr;
        for (int i = 0; i < 3; ++i)
            masks[i] = Read32(file.data() + at + 4 * size_t(i));
    }

    // Palettes: 4-bit pixels widen to 8-bit ones.
    std::vector<RGBQUAD> palette;
    if (depth <= 8) {
        // Zero stands for a full palette, 16 entries at 4 bits. A larger count is cut to the same
        // number, so the palette cannot outgrow the 256 entries of infoBlock.
        if (colours == 0 || colours > (1u << depth))
            colours = 1u << depth;
        const size_t at = 14 + headerSize;
        if (at + 4 * size_t(colours) > file.size())
            return nullptr;
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* q = file.data() + at + 4 * i;
            // File entries are blue, green, red and a reserved byte, the order of RGBQUAD; the
            // reserved byte is cleared.
            palette.push_back({q[0], q[1], q[2], 0});
        }
    }
    const int outDepth = depth == 4 ? 8 : depth;

    // Rows in the file are padded to 4 bytes: 10 pixels of 24 bits take 30 bytes and occupy 32.
    const size_t stride = ((size_t(width) * size_t(depth) + 31) / 32) * 4;
    // offset is compared first, so that the subtraction cannot wrap below zero.
    if (offset > file.size() || stride * size_t(height) > file.size() - offset)
        return nullptr;

    std::vector<uint8_t> infoBlock(sizeof(BITMAPINFO) + 256 * sizeof(RGBQUAD), 0);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(infoBlock.data());
    bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi->bmiHeader.biWidth = width;
    // A negative height asks for a top-down section, so row y starts at y * outStride whichever
    // order the file has.
    bmi->bmiHeader.biHeight = -height;
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = WORD(outDepth);
    bmi->bmiHeader.biCompression = BI_RGB;
    bmi->bmiHeader.biClrUsed = DWORD(palette.size());
    if (!palette.empty())
        std::memcpy(bmi->bmiColors, palette.data(), palette.size() * sizeof(RGBQUAD));
    // Asked before the section is created, so a refused size allocates no pixels.
    if (!TakeDecodedImage(uint64_t(width), uint64_t(height)))
        return nullptr;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    auto object = Detail::FindBitmap(bitmap);
    // The file's stride does not fit the target: 10 pixels of 4 bits take 8 bytes in the file, but
    // at least 10 once widened.
    const int outStride = object->GetStride();
    auto* out = static_cast<uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        // In a bottom-up file of height 3, y = 0 reads row 2.
        const uint8_t* row = file.data() + offset + stride * size_t(topDown ? y : height - 1 - y);
        uint8_t* target = out + size_t(y) * size_t(outStride);
        switch (depth) {
        // Only set bits are written, so the clear ones rely on the section starting out zeroed.
        case 1:
            // Files store the first pixel in the highest bit; our 1-bit DIBs in the lowest.
            for (int x = 0; x < width; ++x)
                if ((row[x >> 3] >> (7 - (x & 7))) & 1)
                    target[x >> 3] |= uint8_t(1u << (x & 7));
            break;
        case 4:
            // The left pixel is in the high half of the byte: 0x3A gives the indices 3 and 10.
            for (int x = 0; x < width; ++x)
                target[x] = uint8_t((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
            break;
        case 16:
            // Custom masks such as 5-6-5 go through 8-bit channels and WritePixel, which puts them
            // in the bitmap's own layout. Without masks the file's words are copied as they are.
            if (compression == kBitFields) {
                for (int x = 0; x < width; ++x) {
                    const uint32_t p = Read16(row + 2 * x);
                    object->WritePixel(x, y, RGB(Channel(p, masks[0]), Channel(p, masks[1]), Channel(p, masks[2])));
                }
            } else {
                std::memcpy(target, row, size_t(width) * 2);
            }
            break;
        case 32:
            if (compression == kBitFields) {
                for (int x = 0; x < width; ++x) {
                    const uint32_t p = Read32(row + 4 * x);
                    // Moves the colours to red, green and blue from bit 16 down, and carries the
                    // top byte over unscaled.
                    const uint32_t v = uint32_t(Channel(p, masks[0])) << 16 | uint32_t(Channel(p, masks[1])) << 8 |
                                       Channel(p, masks[2]) | (p & 0xFF000000u);
                    std::memcpy(target + 4 * x, &v, 4);
                }
            } else {
                std::memcpy(target, row, size_t(width) * 4);
            }
            break;
        default: // 8 and 24 bits keep their layout
            // Copies the pixels without the file's row padding, which the target need not share.
            std::memcpy(target, row, size_t(width) * size_t(depth / 8));
            break;
        }
    }
    return bitmap;
}

} // namespace

// Loads from files only: a call without LR_LOADFROMFILE gives null. The requested size reaches
// just the cursor decoder, with 0 for both sides under LR_DEFAULTSIZE; a bitmap keeps the size in
// its file.
HANDLE LoadImageA(HINSTANCE, const char* name, UINT type, int width, int height, UINT flags)
{
    if (!name || (type != IMAGE_BITMAP && type != IMAGE_CURSOR) || !(flags & LR_LOADFROMFILE))
        return nullptr;
    std::vector<uint8_t> file;
    if (!ReadWholeFile(name, file))
        return nullptr;
    if (type == IMAGE_CURSOR)
        return Detail::DecodeCursorFile(file, (flags & LR_DEFAULTSIZE) ? 0 : width,
                                        (flags & LR_DEFAULTSIZE) ? 0 : height, name);
    return DecodeBitmap(file);
}

HANDLE LoadImageW(HINSTANCE instance, const char16_t* name, UINT type, int width, int height, UINT flags)
{
    // Tested before the conversion, which needs a string; LoadImageA's own null test would come
    // too late.
    if (!name)
        return nullptr;
    return LoadImageA(instance, System::ToUTF8String(name).c_str(), type, width, height, flags);
}

} // namespace Orlo::Win32
