/*
 * Builds cursor files in memory, byte by byte, for tests that load them. Small little-endian
 * writers carry the rest: images are wrapped into a .cur directory, and whole .cur files become
 * the frames of a RIFF animation. Values are written as given and not checked against each other,
 * so a caller can also make inconsistent files on purpose.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Windows cursor files for the tests: .cur directories of DIB or PNG images and .ani animations.
namespace Orlo::Win32::TestFiles {

// Writes the low 16 bits, low byte first, and drops the rest.
inline void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The sizes and hot spot go into the directory entry, while the data carries its own size; the two
// may disagree.
struct CursorImage
{
    int width;
    int height;
    int hotX;
    int hotY;
    std::vector<uint8_t> data; // a DIB (header, palette, colour rows, mask rows) or a PNG
};

inline std::vector<uint8_t> CursorFile(const std::vector<CursorImage>& images)
{
    std::vector<uint8_t> file;
    Put16(file, 0);
    // Type 2 marks cursors; 1 would be icons.
    Put16(file, 2);
    Put16(file, uint32_t(images.size()));
    // Image data starts after the 6-byte header and 16 bytes per entry: at 38 for two images. Each
    // entry then moves the offset on by its own size, so the data below must follow in the same
    // order.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const auto& image : images) {
        // One byte only: 256 becomes 0, which is how the format writes 256.
        file.push_back(uint8_t(image.width));
        file.push_back(uint8_t(image.height));
        file.push_back(0);
        file.push_back(0);
        // In a cursor's entry the hot spot takes the place of an icon's planes and bit count.
        Put16(file, uint32_t(image.hotX));
        Put16(file, uint32_t(image.hotY));
        Put32(file, uint32_t(image.data.size()));
        Put32(file, offset);
        offset += uint32_t(image.data.size());
    }
    for (const auto& image : images)
        file.insert(file.end(), image.data.begin(), image.data.end());
    return file;
}

inline std::vector<uint8_t> DibHeader(int width, int height, int bits, int heightFactor = 2)
{
    std::vector<uint8_t> dib;
    Put32(dib, 40);
    Put32(dib, uint32_t(width));
    // The header's height covers the colour rows and the mask rows together, so a 32-pixel image
    // says 64. A factor of 1 gives a height without that doubling.
    Put32(dib, uint32_t(height * heightFactor));
    Put16(dib, 1);
    Put16(dib, uint32_t(bits));
    // The last 24 of the 40 bytes; zero means uncompressed, with default sizes and colour counts.
    for (int i = 0; i < 6; ++i)
        Put32(dib, 0);
    return dib;
}

// A 32-bit DIB frame of size x size pixels.
inline CursorImage Square(int size)
{
    std::vector<uint8_t> dib = DibHeader(size, size, 32);
    // Four bytes per pixel, then one mask bit per pixel with rows padded to 4 bytes: for 32
    // pixels, 4096 + 32 * 4 = 4224 bytes after the header.
    dib.resize(dib.size() + size_t(size) * size_t(size) * 4 + size_t(size) * size_t((size + 31) / 32 * 4),
               0x80);
    return {size, size, 0, 0, dib};
}

// An animated cursor file: RIFF "ACON" with its header, optional rates and sequence, and frames.
inline std::vector<uint8_t> AnimatedFile(const std::vector<std::vector<uint8_t>>& frames, uint32_t steps,
                                         uint32_t flags, uint32_t rate, const std::vector<uint32_t>& rates,
                                         const std::vector<uint32_t>& sequence)
{
    const auto chunk = [](std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
        out.insert(out.end(), id, id + 4);
        // The size leaves out the filler byte that keeps the next chunk at an even offset.
        Put32(out, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2)
            out.push_back(0);
    };
    const auto list = [](const std::vector<uint32_t>& values) {
        std::vector<uint8_t> out;
        for (uint32_t v : values)
            Put32(out, v);
        return out;
    };
    std::vector<uint8_t> body{'A', 'C', 'O', 'N'};
    // Nine values of 4 bytes make the 36 in the first. The frame count lands at byte 24 of the
    // finished file. The rate is in sixtieths of a second.
    chunk(body, "anih", list({36, uint32_t(frames.size()), steps, 0, 0, 0, 0, rate, flags}));
    if (!rates.empty())
        chunk(body, "rate", list(rates));
    // The flags are not derived from this: a caller giving a sequence must also set flag 2, next
    // to flag 1 for frames that are cursor files.
    if (!sequence.empty())
        chunk(body, "seq ", list(sequence));
    std::vector<uint8_t> frameList{'f', 'r', 'a', 'm'};
    for (const auto& frame : frames)
        chunk(frameList, "icon", frame);
    chunk(body, "LIST", frameList);
    // The outer chunk is written last because its size is that of the finished body.
    std::vector<uint8_t> file;
    chunk(file, "RIFF", body);
    return file;
}

} // namespace Orlo::Win32::TestFiles
