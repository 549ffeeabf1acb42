// An SVG document as skins bring it in: read from text, then drawn into a bitmap at a scale that
// fits it in 64 x 64 pixels (or at 1 when it is smaller), as widgets fit their pictures.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/drawing_values.h"
#include "graphics/svg_image.h"

using namespace Orlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::CInput input(data, size);
    const uint8_t color = input.TakeByte();
    const std::string text = input.TakeRest();
    const std::unique_ptr<Graphics::IConstSVGImage> image(
        Graphics::CreateSVGImageFromText(text.c_str(), Core::CColor(color, uint8_t(~color), 0x80)));
    if (!image)
        return 0;
    const double side = std::max(image->GetWidth(), image->GetHeight());
    const double scale = side > 64.0 ? 64.0 / side : 1.0;
    bool transparent = false;
    Graphics::CBitmapAdapter bitmap(image->RenderToBitmap(scale, &transparent));
    return 0;
}
