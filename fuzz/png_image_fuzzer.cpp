// A PNG file as skins bring it in, through libpng into a bitmap (the loader reads files only).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "graphics/cairo_bitmap.h"

using namespace Orlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::LoadThroughFile(data, size, ".png", [](const char* path) {
        bool transparent = false;
        Graphics::CBitmapAdapter bitmap(Graphics::LoadPNGFile(path, &transparent));
    });
    return 0;
}
