// A Windows bitmap file as skins bring it in, through the window system's image loader into a
// DIB section, then premultiplied or made opaque (the loader reads files only).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "graphics/cairo_bitmap.h"

using namespace Orlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::LoadThroughFile(data, size, ".bmp", [](const char* path) {
        bool alpha = false;
        Graphics::CBitmapAdapter bitmap(Graphics::LoadBitmapFile(path, &alpha));
    });
    return 0;
}
